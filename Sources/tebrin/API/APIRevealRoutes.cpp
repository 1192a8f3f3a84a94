// Disclosing a masked row: the reveal route, the consent question and its one-at-a-time rule.
#include "Platform/Clock.h"
#include "TebrinAPI/API/RevealGate.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/MCPOutcomes.h"
#include "tebrin/API/RevealPrompt.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace varnoli {
namespace {

using json = nlohmann::json;

// Short date and short time in the current locale.
std::string shortDateTime(int64_t tsms) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    // ICU gives null when it can't build a format; the summary then shows an empty time instead of
    // failing.
    if (!format) return {};
    icu::UnicodeString text;
    // UDate counts milliseconds since the Unix epoch as a double, so `tsms` goes in unscaled.
    format->format(UDate(double(tsms)), text);
    std::string utf8;
    return text.toUTF8String(utf8);
}

}  // namespace

// Looks the row up, asks the user if it is masked, then looks it up again before answering. The
// call blocks while the prompt is open, so it must not be made with `stateLock_` held:
// `askToReveal` takes that lock itself.
MCPRevealOutcome APIServer::historyRevealObject(const std::string& uid) {
    using Case = MCPRevealOutcome::Case;
    auto row = lookUp(uid);
    if (!row) return {Case::notFound, {}, false};
    // A row that is not secret is returned in full without a prompt, and with `disclosed` false,
    // since nothing masked was given out.
    if (!secretKind(*row)) return {Case::success, entryObject(*row, true, true), false};
    if (auto refusal = askToReveal(uid, revealSummary(*row), RevealPrompt::Kind::reveal)) {
        switch (*refusal) {
        case RevealRefusal::denied: return {Case::denied, {}, false};
        case RevealRefusal::timedOut: return {Case::timedOut, {}, false};
        case RevealRefusal::inProgress: return {Case::inProgress, {}, false};
        }
    }
    // The answer reflects the row after the wait, not the one the user was asked about.
    auto now = lookUp(uid);
    if (!now) return {Case::notFound, {}, false};
    // The uid can stay while the content under it changes; consent given for the old content must
    // not release the new one.
    if (now->cid != row->cid) return {Case::entryChanged, {}, false};
    // The pass is tied to this uid and this cid, and stamped with the uptime rather than the wall
    // clock.
    if (now->kind == "image") revealGate_->issuePass(uid, now->cid, clock_.uptime());
    return {Case::success, entryObject(*now, true, true), true};
}

// An empty result means the user agreed; a value says why not. Reveal and copy both come through
// here, so they share one pending prompt and one record of denials.
std::optional<APIServer::RevealRefusal> APIServer::askToReveal(const std::string& uid, const std::string& summary,
                                                               RevealPrompt::Kind kind) {
    // A recent denial, noted by `recordDeny` below, refuses the same uid without showing another
    // prompt, whichever of the two kinds it came from.
    if (revealGate_->isDenyCooling(uid, clock_.uptime())) return RevealRefusal::denied;
    {
        // The lock covers only the test and the set of the flag. Held across the prompt it would
        // stall the serve loop, which takes the same lock on each pass. The flag belongs to the
        // server, not to a uid: while entry A is being asked about, a request for entry B gets
        // `inProgress` at once.
        std::lock_guard guard(stateLock_);
        if (revealPending_) return RevealRefusal::inProgress;
        revealPending_ = true;
    }
    // With no prompt installed the answer counts as timed out, so a masked row is never released
    // without a question.
    RevealPrompt::Answer answer = options_.revealPrompt
                                      ? options_.revealPrompt->ask(kind, summary, std::chrono::seconds(60))
                                      : RevealPrompt::Answer::timedOut;
    std::optional<RevealRefusal> refusal;
    if (answer == RevealPrompt::Answer::denied) {
        // Only an explicit no starts the cooling period; after a timeout the same entry may be
        // asked about again straight away.
        revealGate_->recordDeny(uid, clock_.uptime());
        refusal = RevealRefusal::denied;
    } else if (answer == RevealPrompt::Answer::timedOut) {
        refusal = RevealRefusal::timedOut;
    }
    std::lock_guard guard(stateLock_);
    // Must be reached after every prompt, or each later request would be told that one is still
    // waiting.
    revealPending_ = false;
    return refusal;
}

// Both flags are false here, where the reveal itself passes true. An image also gets its app, if
// known, and its time, to help the user tell which one is meant.
std::string APIServer::revealSummary(const ClipEntry& row) {
    json object = entryObject(row, false, false);
    // A missing or non-string preview gives an empty text; `get` on another type would throw.
    std::string summary = object.contains("preview") && object["preview"].is_string() ? object["preview"].get<std::string>() : "";
    if (row.kind != "image") return summary;
    if (row.app && !row.app->empty()) summary += "\n" + L10n::localized("entry.meta.app", {row.app->str()});
    summary += "\n" + L10n::localized("entry.meta.last", {shortDateTime(row.tsms)});
    return summary;
}

APIServer::Response APIServer::historyReveal(const std::string& uid) {
    MCPRevealOutcome outcome = historyRevealObject(uid);
    switch (outcome.kind) {
    case MCPRevealOutcome::Case::success: {
        Response response = Response::json(std::move(outcome.object), 200);
        // Separates a masked row released by consent from a plain one for the audit; both answer
        // 200.
        response.auditDisclosed = outcome.disclosed;
        return response;
    }
    case MCPRevealOutcome::Case::notFound: return Response::error(404, "not_found", "no history entry with uid " + uid);
    case MCPRevealOutcome::Case::denied: return revealRefusal(RevealRefusal::denied, uid);
    case MCPRevealOutcome::Case::timedOut: return revealRefusal(RevealRefusal::timedOut, uid);
    case MCPRevealOutcome::Case::inProgress: return revealRefusal(RevealRefusal::inProgress, uid);
    case MCPRevealOutcome::Case::entryChanged: return entryChanged(uid);
    }
    return Response::error(500, "internal_error", "unknown outcome");
}

// A denial and a timeout share status 403, so a client tells them apart by the code; a prompt
// already open is 409, a conflict that passes once it is answered.
APIServer::Response APIServer::revealRefusal(RevealRefusal refusal, const std::string& uid) {
    switch (refusal) {
    case RevealRefusal::denied: return Response::error(403, "reveal_denied", "the user declined to reveal entry " + uid);
    case RevealRefusal::timedOut:
        return Response::error(403, "reveal_timeout",
                               "the reveal prompt for " + uid + " went unanswered for 60 seconds and was withdrawn");
    case RevealRefusal::inProgress:
        return Response::error(409, "reveal_in_progress", "another reveal prompt is already waiting for the user");
    }
    return Response::error(500, "internal_error", "unknown refusal");
}

// Whatever is put on the clipboard can be read back by anyone, so a masked row goes there only
// after the same consent as revealing it; the consent covers the row as the user saw it.
std::optional<MCPWriteOutcome> APIServer::copyConsent(const ClipEntry& row, const std::string& uid) {
    // An empty result lets the caller go on with the write; any value is the outcome to send back
    // instead.
    if (!secretKind(row)) return std::nullopt;
    if (auto refusal = askToReveal(uid, revealSummary(row), RevealPrompt::Kind::copy)) {
        switch (*refusal) {
        case RevealRefusal::denied:
            return MCPWriteOutcome::refused("the user declined to put redacted entry " + uid + " on the clipboard.");
        case RevealRefusal::timedOut:
            return MCPWriteOutcome::refused("the prompt to put redacted entry " + uid +
                                            " on the clipboard went unanswered for 60 seconds and was withdrawn.");
        case RevealRefusal::inProgress:
            return MCPWriteOutcome::refused("another reveal prompt is already waiting for the user.");
        }
    }
    // The wait may have lasted a minute, so the row is fetched again: it may be gone, or hold
    // other content than the `row` the caller passed in.
    auto now = lookUp(uid);
    if (!now) return MCPWriteOutcome::notFound();
    if (now->cid != row.cid)
        return MCPWriteOutcome::refused("entry " + uid + " changed while the prompt was awaiting approval; nothing was "
                                        "written. Fetch the entry again and retry.");
    return std::nullopt;
}

}  // namespace varnoli
