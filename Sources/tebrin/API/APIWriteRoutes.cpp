// The routes that change the clipboard or the history: POST /v1/clipboard, pinning, deleting.
#include "Platform/BoundedJson.h"
#include "Platform/Clock.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/APIText.h"
#include "tebrin/API/MCPOutcomes.h"
#include "tebrin/Popup/PasteAction.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MachineIdentity.h"


#include <cmath>
#include <memory>

namespace varnoli {
namespace {

using json = nlohmann::json;

// Gives the second half of a sentence: writeResponse puts it after "entry <uid> is still in the
// history but", so each reason must read on from there and end without a full stop.
std::string contentGoneReason(const PasteAction::Failure& failure) {
    switch (failure.kind) {
    case PasteAction::Failure::Kind::imageDataMissing: return "its stored image data is gone";
    case PasteAction::Failure::Kind::ephemeralRemote:
        return "it is a remote-desktop staging placeholder, usable only for the paste made right after the copy";
    case PasteAction::Failure::Kind::filesMissing:
        return "no file is left at any of its recorded paths (" + failure.name + ")";
    }
    return {};
}

}  // namespace

// Checks only the shape of the body. Permission is tested later, in clipboardCopyObject, so a
// malformed body is answered with 400 even while writing is switched off.
APIServer::Response APIServer::clipboardWrite(const Request& request) {
    json body = BoundedJson::parse(request.body);
    if (body.is_discarded() || !body.is_object())
        return Response::error(400, "bad_request", "request body is not a JSON object");
    std::optional<std::string> uid, text;
    // An empty or non-string uid counts as not sent, so {"uid": "", "text": "a"} writes the text.
    if (auto it = body.find("uid"); it != body.end() && it->is_string() && !it->get<std::string>().empty())
        uid = it->get<std::string>();
    // Unlike an empty uid, an empty text counts as sent: {"text": ""} passes both checks below.
    if (auto it = body.find("text"); it != body.end() && it->is_string()) text = it->get<std::string>();
    if (uid && text) return Response::error(400, "bad_request", "send either \"uid\" or \"text\", not both");
    if (!uid && !text)
        return Response::error(400, "bad_request", "send either a \"uid\" naming a history entry or a \"text\" to write");
    return writeResponse(clipboardCopyObject(uid, text), uid.value_or(""));
}

// At least one of the two must be set. With a uid the text is ignored; without one, `*text` is
// read for the reply, which needs a value. The checks run from permission to lookup, consent and
// saving, and only then is the main thread asked to write.
MCPWriteOutcome APIServer::clipboardCopyObject(const std::optional<std::string>& uid,
                                               const std::optional<std::string>& text) {
    // Tested before the lookup, so the refusal does not tell whether the uid exists. The false
    // selects the "write_disabled" message rather than the one for deleting.
    if (!settings().apiAllowWrite) return MCPWriteOutcome::disabled(false);
    ClipEntry row;
    if (uid) {
        auto found = lookUp(*uid);
        if (!found) return MCPWriteOutcome::notFound();
        // copyConsent gets the row as well as the uid, and whatever outcome it returns ends the
        // call before the clipboard is touched.
        if (auto refusal = copyConsent(*found, *uid)) return *refusal;
        row = std::move(*found);
    } else {
        // A sent text has no row yet, so one is built here. Its new uid is not part of the reply,
        // which gives only the kind and the length.
        row.kind = std::string(ContentID::kindText);
        // Rounded to the nearest whole number, not cut: a clock value of 12.3456 gives 12346.
        row.tsms = int64_t(std::llround(clock_.now() * 1000));
        row.cid = ContentID::text(text.value_or(""));
        row.owner = MachineIdentity::owner();
        row.text = text.value_or("");
        row.uid = newUUID();
    }
    // The copy becomes a history row; while the history cannot be saved that row would be lost
    // at the next start, so nothing goes on the clipboard until a write succeeds again.
    if (Unsaved unsaved = history_.retrySave()) return MCPWriteOutcome::notSaved(*unsaved, false);
    Pasteboard* pasteboard = options_.pasteboard;
    if (!pasteboard) return MCPWriteOutcome::appBusy();
    const std::filesystem::path blobs = options_.blobsDir.empty() ? Paths::blobsDir() : options_.blobsDir;
    // The job holds its own copies of the row and the path, so it does not depend on this
    // function's locals. The pasteboard is held by pointer and must outlive the job.
    std::function<std::optional<PasteAction::Failure>()> work = [row, pasteboard, blobs] {
        return PasteAction::copyOnlyWithoutAlert(row, *pasteboard, blobs);
    };
    // Two optionals are nested here. An empty outer one means the main thread gave no answer in
    // time; a filled outer one holds either a failure or, when the inner one is empty, a completed
    // write.
    auto written = onMainThread<std::optional<PasteAction::Failure>>(std::chrono::seconds(5), work);
    if (!written) return MCPWriteOutcome::appBusy();
    if (*written) return MCPWriteOutcome::contentGone(contentGoneReason(**written));
    json object{{"copied", true}, {"kind", row.kind}};
    // The length counts grapheme clusters, not bytes: an "e" followed by a combining accent is 1,
    // though it takes three bytes in UTF-8.
    if (uid) object["uid"] = *uid;
    else object["text_length"] = APIText::characterCount(*text);
    return MCPWriteOutcome::success(std::move(object));
}

// The uid serves only to find the row; the change itself is made by the row's cid.
MCPWriteOutcome APIServer::historyPinObject(const std::string& uid, bool pinned) {
    if (!settings().apiAllowWrite) return MCPWriteOutcome::disabled(false);
    auto row = lookUp(uid);
    if (!row) return MCPWriteOutcome::notFound();
    // One job on the history's queue: a row already in the wanted state stays as it is.
    Unsaved unsaved;
    auto result = history_.setPinned(row->cid, pinned, &unsaved);
    // The lookup and the change are separate steps, so the row may have gone in between. No
    // result, or a state other than the wanted one, is answered like an unknown uid.
    if (!result || *result != pinned) return MCPWriteOutcome::notFound();
    // The true says that the change already stands in memory although saving failed, unlike in
    // clipboardCopyObject, which stops before changing anything.
    if (unsaved) return MCPWriteOutcome::notSaved(*unsaved, true);
    return MCPWriteOutcome::success({{"uid", uid}, {"pinned", pinned}});
}

// Deleting has its own setting, and apiAllowWrite is not consulted: entries can be deletable while
// copying and pinning are switched off, and the other way round.
MCPWriteOutcome APIServer::historyDeleteObject(const std::string& uid) {
    if (!settings().apiAllowDelete) return MCPWriteOutcome::disabled(true);
    auto row = lookUp(uid);
    if (!row) return MCPWriteOutcome::notFound();
    Unsaved unsaved;
    // False is treated as a row that went after the lookup, so of two requests deleting one entry,
    // the later can get 404.
    if (!history_.remove(*row, &unsaved)) return MCPWriteOutcome::notFound();
    if (unsaved) return MCPWriteOutcome::notSaved(*unsaved, true);
    return MCPWriteOutcome::success({{"uid", uid}, {"deleted", true}});
}

// The uid is used only in the texts for contentGone and notFound; other outcomes ignore it, so a
// caller without one may pass an empty string.
APIServer::Response APIServer::writeResponse(const MCPWriteOutcome& outcome, const std::string& uid) {
    switch (outcome.kind) {
    case MCPWriteOutcome::Case::success: return Response::json(outcome.object, 200);
    case MCPWriteOutcome::Case::disabled:
        if (outcome.deleting)
            return Response::error(403, "delete_disabled",
                                   "Deleting clipboard history entries through Varnoli's local API is switched off in "
                                   "the user's settings, and it is off by default.");
        return Response::error(403, "write_disabled",
                               "Varnoli's local API is allowed to read the clipboard history but not to change it; "
                               "writing is switched off in the user's settings.");
    case MCPWriteOutcome::Case::contentGone:
        return Response::error(409, "content_gone", "entry " + uid + " is still in the history but " + outcome.text);
    case MCPWriteOutcome::Case::refused: return Response::error(422, "refused", outcome.text);
    case MCPWriteOutcome::Case::notFound: return Response::error(404, "not_found", "no history entry with uid " + uid);
    case MCPWriteOutcome::Case::appBusy:
        // The 5 seconds named here repeat the wait given to onMainThread in clipboardCopyObject;
        // change both together.
        return Response::error(503, "app_busy",
                               "the app's main thread did not accept the clipboard write within 5 seconds; nothing "
                               "was written");
    case MCPWriteOutcome::Case::notSaved: {
        // The client must learn whether repeating the request makes sense: a pin or deletion has
        // already taken effect in memory, while a copy has not happened.
        const std::string tail = outcome.changeKept
                                     ? "; the change is kept in memory and saved with the next write that succeeds"
                                     : "; nothing was written";
        if (outcome.storageFull)
            return Response::error(507, "storage_full",
                                   "the storage is full (" + outcome.text + "), so the history could not be saved" + tail);
        return Response::error(500, "not_saved", "the history could not be saved (" + outcome.text + ")" + tail);
    }
    }
    // Reached only if the kind matches no case above, so that such a value still gets a response.
    return Response::error(500, "internal_error", "unknown outcome");
}

}  // namespace varnoli
