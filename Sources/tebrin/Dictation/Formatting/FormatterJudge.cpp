// The formatting judge: what of a model's answer is inserted, decided locally; and the light pass,
// a second, smaller request when the first answer was discarded or did nothing.
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/ReplyQuotes.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/DriftGuard.h"
#include "tebrin/Dictation/Formatting/SafeEditLayer.h"
#include "tebrin/Dictation/Formatting/SentenceKeep.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Dictation/Rules/WrappingQuote.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

namespace varnoli {
namespace {

// Counts SplitText units, the same measure lightPass compares with 30, so the tag in a log line
// can be checked against that limit.
std::string charsTag(const std::string& text) { return "[" + std::to_string(SplitText(text).size()) + " chars]"; }

void debugQuoted(const std::string& label, const std::string& text) {
    // The level is tested first, so dictated text is quoted and written here only when debug
    // logging is on.
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, label + quotedText(text));
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// Used by both judge and lightPass, so the first answer and the lighter one face the same check.
// An empty result means the formatted text is acceptable.
std::optional<FormatReason> Formatter::drift(const std::string& transcript, const std::string& formatted,
                                             bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                             const std::string& language) {
    // Japanese returns here, so the wrapping-quote allowance below applies to other languages
    // only.
    if (DriftGuard::LanguageLayer(language).code == "ja")
        return SafeEditLayer::judgement(transcript, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language);
    std::string source = transcript;
    // Quotes around the whole transcript are removed for the comparison only when the answer lost
    // them, so dropping the outer pair does not count as drift. With “See you soon” spoken and See
    // you soon answered, the two sides compare equal; if both are still wrapped, they are compared
    // as they stand.
    if (auto unwrapped = WrappingQuote::unwrapped(transcript); unwrapped && !WrappingQuote::unwrapped(formatted))
        source = *unwrapped;
    return DriftGuard::rejectionOf(source, formatted, allowingMisreadingFixes, allowingSpokenPunctuation, language);
}

// The fence goes first and the JSON string second, so a quoted string inside a fence loses both.
// When neither is found, raw comes back exactly as given, outer whitespace included.
std::string Formatter::unwrapped(const std::string& raw, const std::string& original) {
    std::string answer = trimmed(raw);
    bool changed = false;
    if (auto body = AppleModelClient::fenceBody(answer, original)) {
        answer = *body;
        changed = true;
    }
    // A double quote anywhere in the original turns this step off, since the answer's quotes may
    // then belong to the dictation. The size test keeps an answer of one lone quote from matching
    // as both its front and its back.
    if (original.find('"') == std::string::npos && answer.size() >= 2 && answer.front() == '"' && answer.back() == '"') {
        // With false as the last argument, bad JSON gives a discarded value instead of an
        // exception. An answer like "Yes" and "no" starts and ends with a quote but is not one
        // JSON string, so it stays untouched.
        const nlohmann::json decoded = nlohmann::json::parse(answer, nullptr, false);
        // A string that is empty after trimming is not taken, so the answer keeps its quotes
        // rather than becoming empty text.
        if (decoded.is_string())
            if (std::string text = trimmed(decoded.get<std::string>()); !text.empty()) {
                answer = std::move(text);
                changed = true;
            }
    }
    if (!changed) return raw;
    appLog().log(LogLevel::warn, "dropped the code fence or JSON string the model wrapped its answer in");
    return answer;
}

// The drift member is filled only when an answer arrived and was discarded. It stays empty when
// the backend gave no answer and when some sentences could be kept, so a caller can tell these
// cases apart.
Formatter::Judged Formatter::judge(const FormatOutcome& outcome, const std::string& fallingBackTo,
                                   bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                   const std::string& language, bool safeEditsOnly) {
    const std::string& fb = fallingBackTo;
    // Without an answer the transcript is returned as it came, with no cleanup. This kind of
    // fallback leaves only a warning; the loud one below also carries a flash for the user.
    if (const auto* quiet = std::get_if<FormatOutcome::Fallback>(&outcome.value)) {
        appLog().log(LogLevel::warn, "formatting skipped: " + quiet->reason.logged);
        return {{fb, quiet->reason.logged, std::nullopt}, std::nullopt};
    }
    if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) {
        appLog().log(LogLevel::error, "formatting skipped: " + loud->reason.logged);
        return {{fb, loud->reason.logged, loud->flash}, std::nullopt};
    }
    // Both fallback cases have returned by now, which is what makes dereferencing formattedText()
    // valid.
    std::string t = ReplyQuotes::unquoted(unwrapped(*outcome.formattedText(), fb), fb);
    // Must run before the drift check, so that the text being judged is the same text that is
    // later returned.
    if (allowingSpokenPunctuation) {
        auto restored = SpokenPunctuation::restoringNamedMarks(t, fb);
        if (restored.restored >= 1) {
            appLog().log(LogLevel::info, "spoken punctuation: " + std::to_string(restored.restored) +
                                             " mark name(s) the formatting half made into a mark put back as said");
            t = std::move(restored.text);
        }
    }
    const auto reason = drift(fb, t, allowingMisreadingFixes, allowingSpokenPunctuation, language);
    if (!reason) {
        if (!safeEditsOnly) return {{t, std::nullopt, std::nullopt}, std::nullopt};
        // In safe-edits mode even an accepted answer is not inserted directly: the layer gets the
        // cleaned transcript as its base and the answer as the proposal.
        return {{SafeEditLayer::accepted(FallbackCleanup::cleaned(fb, language), t, allowingMisreadingFixes,
                                         allowingSpokenPunctuation, language, true),
                 std::nullopt, std::nullopt},
                std::nullopt};
    }
    const std::string discarded = "formatting discarded: " + reason->logged + " " + charsTag(fb);
    // This branch returns before SentenceKeep, so in safe-edits mode no sentence is taken over
    // that way.
    if (safeEditsOnly) {
        appLog().log(LogLevel::warn, discarded);
        appLog().log(LogLevel::info, "sentence keep: skipped (safe edits only)");
        debugQuoted("discarded=", t);
        // Here the cleanup runs on the transcript before the layer sees it; in the ordinary mode
        // at the end, the layer gets the raw transcript and the cleanup runs on its result.
        std::string text = SafeEditLayer::taken(FallbackCleanup::cleaned(fb, language), t, reason, allowingMisreadingFixes,
                                                allowingSpokenPunctuation, language, true, nullptr, "formatting discarded");
        return {{std::move(text), reason->logged, std::nullopt}, reason};
    }
    const SentenceKeep::Outcome kept =
        SentenceKeep::attempt(fb, t, reason, allowingMisreadingFixes, allowingSpokenPunctuation, language);
    // With 5 pieces and 2 reverted, the log says 3 of 5 were kept. The result carries neither
    // warning nor drift, so it looks like a success to the caller.
    if (const auto* partly = std::get_if<SentenceKeep::Kept>(&kept)) {
        const size_t reverted = partly->reverted.size();
        appLog().log(LogLevel::info, "formatting kept " + std::to_string(size_t(partly->pieces) - reverted) + " of " +
                                         std::to_string(partly->pieces) + " sentences (reverted " +
                                         std::to_string(reverted) + ": " + joinedNames(partly->reverted) + ") " + charsTag(fb));
        debugQuoted("partly discarded=", t);
        return {{partly->text, std::nullopt, std::nullopt}, std::nullopt};
    }
    appLog().log(LogLevel::warn, discarded);
    // std::get throws unless the outcome holds Whole, so a further alternative would need its own
    // branch above.
    appLog().log(LogLevel::info, "sentence keep: whole transcript (" + std::get<SentenceKeep::Whole>(kept).why + ")");
    debugQuoted("discarded=", t);
    std::string text = FallbackCleanup::cleaned(SafeEditLayer::taken(fb, t, reason, allowingMisreadingFixes,
                                                                     allowingSpokenPunctuation, language, false, nullptr,
                                                                     "formatting discarded"),
                                                language);
    return {{std::move(text), reason->logged, std::nullopt}, reason};
}

// Returns a text only if the second answer passes the drift check and changes something; an empty
// result means this pass has nothing to offer.
std::optional<Formatter::Result> Formatter::lightPass(const std::string& transcript, const Config& config,
                                                      const std::string& systemPrompt, const std::string& language,
                                                      const std::string& trigger, bool whateverTheLength, bool safeEditsOnly,
                                                      const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                                      const Send& send) {
    const std::string tag = charsTag(transcript);
    // 29 units are skipped and 30 go on, unless the caller asks for the pass at any length.
    if (!whateverTheLength && SplitText(transcript).size() < 30) {
        appLog().log(LogLevel::info, trigger + " → light pass skipped (under 30 chars) " + tag);
        return std::nullopt;
    }
    const std::string light = fillerOnlyPrompt(language);
    // The same prompt would only repeat the first request. Trimming keeps outer whitespace from
    // hiding the match.
    if (trimmed(systemPrompt) == trimmed(light)) {
        appLog().log(LogLevel::info, trigger + " → light pass skipped (the prompt is already the light one) " + tag);
        return std::nullopt;
    }
    // Checked just before the request, so a cancelled run does not start another one. The pointer
    // may be null.
    if (cancellation && cancellation->isCancelled()) return std::nullopt;
    // Works on a copy, so the caller's settings stay as they are. Misreading fixes are off in the
    // request and also in the drift check and safe-edit call below; these three must agree.
    Config lighter = config;
    lighter.formatFixMisreadings = false;
    const Request asked = send(transcript, lighter, light, light, "the light-pass prompt");
    if (std::holds_alternative<Misconfigured>(asked)) return std::nullopt;
    const FormatOutcome& outcome = std::get<FormatOutcome>(asked);
    if (const auto* quiet = std::get_if<FormatOutcome::Fallback>(&outcome.value)) {
        appLog().log(LogLevel::warn, trigger + " → light pass failed: " + quiet->reason.logged + " " + tag);
        return std::nullopt;
    }
    if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) {
        appLog().log(LogLevel::warn, trigger + " → light pass failed: " + loud->reason.logged + " " + tag);
        return std::nullopt;
    }
    const std::string t = ReplyQuotes::unquoted(unwrapped(*outcome.formattedText(), transcript), transcript);
    // Unlike in judge, there is no rescue by sentence here: any drift rejects the whole answer.
    if (auto reason = drift(transcript, t, false, config.spokenPunctuation, language)) {
        appLog().log(LogLevel::warn, trigger + " → light pass rejected: " + reason->logged + " " + tag);
        debugQuoted("light pass discarded=", t);
        return std::nullopt;
    }
    if (formattingDidNothing(transcript, t)) {
        appLog().log(LogLevel::info, trigger + " → light pass unchanged " + tag);
        return std::nullopt;
    }
    appLog().log(LogLevel::info, trigger + " → light pass accepted " + tag);
    if (!safeEditsOnly) return Result{t, std::nullopt, std::nullopt};
    std::string layered = SafeEditLayer::accepted(FallbackCleanup::cleaned(transcript, language), t, false,
                                                  config.spokenPunctuation, language, true);
    // Compared with the raw transcript, not the cleaned one, so a text that differs through
    // cleanup alone is still returned.
    if (layered == transcript) return std::nullopt;
    return Result{std::move(layered), std::nullopt, std::nullopt};
}

}  // namespace varnoli
