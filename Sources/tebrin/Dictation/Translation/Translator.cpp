#include "tebrin/Dictation/Translation/Translator.h"

#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Formatting/ReplyQuotes.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <array>
#include <chrono>
#include <cmath>
#include <utility>

namespace varnoli {
namespace {

FormatReason translationReason(const char* key, const std::vector<FormatArg>& args = {}) {
    return FormatReason{L10n::english(key, args), L10n::localized(key, args), std::string(key)};
}

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> splitAtLineFeeds(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::string joinedLines(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
    std::string joined;
    for (auto line = begin; line != end; ++line) joined += (line == begin ? "" : "\n") + *line;
    return joined;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Translator::Result Translator::translateOrFallback(const std::string& text, const Config& config,
                                                   const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                                   const Using& use, const NeedsDownload& needsDownload) {
    const std::string source = config.spokenLanguage;
    const std::string target = Config::resolvedOutputLanguage(config);
    const char* refusal = nullptr;
    if (SystemTranslationClient::isSameLanguage(source, target)) refusal = "dictation.error.translation.sameLanguage";
    else if (needsDownload ? needsDownload(source, target)
                           : TranslationLanguages::cached(source, target) == TranslationLanguages::Status::needsDownload)
        refusal = "dictation.error.translation.notInstalled";
    if (refusal) {
        FormatReason reason = translationReason(refusal);
        appLog().log(LogLevel::warn, "translation skipped: " + reason.logged);
        return {text, std::move(reason), std::nullopt};
    }
    const std::string id = newUppercaseUUID();
    const double started = uptimeSeconds();
    appLog().log(LogLevel::info, "dictation-latency id=" + id + " stage=translating event=start backend=system " +
                                     "input_chars=" + std::to_string(TranscriberText::characterCount(text)));
    const TranslationOutcome outcome =
        use ? use(text, source, target) : SystemTranslationClient::translate(text, source, target, cancellation);
    const auto* failed = std::get_if<TranslationOutcome::Failed>(&outcome.value);
    const long elapsed = std::lround((uptimeSeconds() - started) * 1000);
    appLog().log(LogLevel::info, "dictation-latency id=" + id + " stage=translating event=end " +
                                     "elapsed_ms=" + std::to_string(elapsed) +
                                     " outcome=" + (failed ? "failed" : "translated"));
    if (failed) {
        appLog().log(LogLevel::error, "system translation failed: " + failed->detail);
        return {text, translationReason("dictation.error.translation.failed", {failed->detail}), std::nullopt};
    }
    return interpret(FormatOutcome::formatted(std::get<TranslationOutcome::Translated>(outcome.value).text), text);
}

Translator::Result Translator::interpret(const FormatOutcome& reply, const std::string& fallingBackTo) {
    if (const auto* quiet = std::get_if<FormatOutcome::Fallback>(&reply.value)) {
        appLog().log(LogLevel::warn, "translation skipped: " + quiet->reason.logged);
        return {fallingBackTo, quiet->reason, std::nullopt};
    }
    if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&reply.value)) {
        appLog().log(LogLevel::error, "translation skipped: " + loud->reason.logged);
        return {fallingBackTo, loud->reason, loud->flash};
    }
    const std::string cleaned = unquoted(withoutPreamble(*reply.formattedText(), fallingBackTo), fallingBackTo);
    if (auto reason = TranslationGuard::rejection(fallingBackTo, cleaned)) {
        appLog().log(LogLevel::warn, "translation discarded: " + reason->logged);
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "discarded=" + quotedText(cleaned));
        return {fallingBackTo, std::move(reason), std::nullopt};
    }
    return {cleaned, std::nullopt, std::nullopt};
}

std::string Translator::withoutPreamble(const std::string& reply, const std::string& original) {
    // A dictation with paragraphs of its own: a blank line in the reply proves nothing.
    if (trimmed(original).find("\n\n") != std::string::npos) return reply;
    const std::vector<std::string> lines = splitAtLineFeeds(reply);
    auto blank = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return trimmedBlanks(line).empty(); });
    if (blank == lines.end()) return reply;
    const std::string head = trimmed(joinedLines(lines.begin(), blank));
    const std::string rest = trimmed(joinedLines(blank + 1, lines.end()));
    if (rest.empty() || head.empty() || TranscriberText::characterCount(head) > 80 ||
        !(endsWith(head, ":") || endsWith(head, "\uFF1A")))
        return reply;
    appLog().log(LogLevel::warn, "dropped a preamble line from the translation");
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "preamble=" + quotedText(head));
    return rest;
}

std::string Translator::unquoted(const std::string& reply, const std::string& original) {
    return ReplyQuotes::unquoted(reply, original);
}

Translator::Result SystemTranslator::translateOrFallback(const std::string& text, const Config& config,
                                                         const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    return Translator::translateOrFallback(text, config, cancellation, {}, {});
}

}  // namespace varnoli
