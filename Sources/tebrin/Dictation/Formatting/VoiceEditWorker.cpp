#include "tebrin/Dictation/Formatting/VoiceEditWorker.h"

#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/FormatPrompts.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>

namespace varnoli::VoiceEdit {
namespace {

constexpr size_t answerFloor = 120;

std::string count(const std::string& text) { return std::to_string(InsertionText::characterCount(text)); }

void logInfo(const std::string& line) { appLog().log(LogLevel::info, line); }
void logWarn(const std::string& line) { appLog().log(LogLevel::warn, line); }

Outcome answered(const std::string& answer, const std::string& selection) {
    if (trimmed(answer) == trimmed(selection)) return {Outcome::Kind::unchanged, answer, std::nullopt};
    return {Outcome::Kind::typeAnswer, answer, std::nullopt};
}

Outcome failure(std::optional<std::string> message = std::nullopt) {
    return {Outcome::Kind::failed, "", std::move(message)};
}

// The outcome of one reply, or none to ask again (with `previous` or `dropped` set).
std::optional<Outcome> judgeReply(const Job& job, const std::string& reply, bool second, Readings& readings,
                                  std::optional<std::string>& previous, std::optional<std::string>& dropped) {
    const std::string& selection = job.target.selection;
    const std::optional<std::string> reading = tagged("reading", reply);
    if (reading)
        logDebug([&] {
            return "voice edit: read as " + quotedText(*reading) + ", candidates " +
                   quotedText(tagged("candidates", reply).value_or(""));
        });
    const std::optional<std::string> a = answer(reply);
    const size_t longest = std::max<size_t>(InsertionText::characterCount(selection), InsertionText::characterCount(job.instruction));
    if (!a || size_t(InsertionText::characterCount(*a)) > std::max(4 * longest, answerFloor)) {
        logWarn("voice edit: answer discarded — " + count(reply) + " chars for " + count(selection) + " selected and a " +
                count(job.instruction) + "-char instruction");
        return failure();
    }
    if (const std::optional<std::string> reason = brokenAnswer(*a, job.instruction, selection)) {
        logWarn("voice edit: answer discarded — " + *reason);
        return failure("dictation.voiceEdit.spilled");
    }
    const std::optional<std::string> kept = containment(*a, job.context, selection);
    if (!kept) {
        logWarn("voice edit: the answer rewrote the text around the selection (" + count(*a) + " chars for " +
                count(selection) + " selected) — not typed");
        return failure("dictation.voiceEdit.spilled");
    }
    if (*kept != *a)
        logInfo("voice edit: the answer repeated the text around the selection — trimmed " + count(*a) + " -> " +
                count(*kept) + " chars");
    const std::string& text = *kept;
    const std::string said = comparable(text), selected = comparable(selection);
    if (reading && said != selected) {
        const std::string original = job.original ? trimmed(*job.original) : "";
        const std::string word = original.empty() ? trimmed(selection) : original;
        if (isShortenedReading(*reading, word, readings)) {
            if (second) return Outcome{Outcome::Kind::misheard, "", std::nullopt};
            logInfo("voice edit: the reading was much shorter than the word's — asking once more");
            logDebug([&] {
                return "voice edit: short reading " + quotedText(*reading) + " for " + quotedText(word) + ", answer " +
                       quotedText(text);
            });
            dropped = *reading;
            return std::nullopt;
        }
    }
    if (reading && !said.empty()) {
        const std::vector<std::string> ruled = ruledOut(selection, job.rejected);
        const bool isRuledOut = std::any_of(ruled.begin(), ruled.end(), [&](const std::string& w) { return comparable(w) == said; });
        if (isRuledOut) {
            const bool turnedDownBefore = std::any_of(job.rejected.begin(), job.rejected.end(),
                                                      [&](const std::string& w) { return comparable(w) != selected; });
            if (said != selected || turnedDownBefore || second) return Outcome{Outcome::Kind::noOtherWord, "", std::nullopt};
            logInfo("voice edit: the answer was the selected word — asking once more");
            logDebug([&] { return "voice edit: ruled-out answer " + quotedText(text); });
            previous = text;
            return std::nullopt;
        }
    }
    return answered(text, selection);
}

}  // namespace

std::string baseLanguage(const Config& config) { return RuleText::primaryLanguage(config.spokenLanguage); }

std::string requestPrompt(const Config& config) {
    const std::string language = baseLanguage(config);
    std::string prompt = Formatter::resolvePrompt(systemPrompt(), systemPrompt(), "voice edit");
    prompt = MisreadingFix::prompt(prompt, config.formatFixMisreadings, language);
    return SpokenPunctuation::prompt(prompt, config.spokenPunctuation, language);
}

Outcome decide(const Job& job, const std::vector<DictionaryEntry>& entries, Readings& readings, const Ask& ask) {
    const std::string& selection = job.target.selection;
    if (const std::optional<DictionaryAnswer> found = dictionaryAnswer(job.instruction, selection, entries, job.rejected)) {
        logInfo(std::string("voice edit: answered without the model — ") +
                (found->kind == DictionaryAnswer::Kind::spelledWord ? "the instruction is a dictionary or Latin-letter word"
                                                                   : "the selection is a misreading in the dictionary"));
        return answered(found->text, selection);
    }
    const std::vector<std::string> literal = literalWords(job.instruction, entries);
    if (!literal.empty())
        logInfo("voice edit: " + std::to_string(literal.size()) + " word(s) of the instruction keep their spelling");
    const std::string prompt = requestPrompt(job.routed);
    std::optional<std::string> previous, dropped;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const MessageParts parts{job.instruction, selection, job.context, job.rejected, previous,
                                 job.original,    dropped,   literal};
        const Asked asked = ask(message(parts, readings), prompt);
        if (!asked.outcome) return {Outcome::Kind::misconfigured, "", asked.misconfigured};
        const std::string* reply = asked.outcome->formattedText();
        if (!reply) {
            const FormatReason* reason = nullptr;
            if (const auto* quiet = std::get_if<FormatOutcome::Fallback>(&asked.outcome->value)) reason = &quiet->reason;
            if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&asked.outcome->value)) reason = &loud->reason;
            logWarn("voice edit: the model did not answer — " + (reason ? reason->logged : std::string()));
            return failure();
        }
        if (std::optional<Outcome> outcome = judgeReply(job, *reply, attempt == 1, readings, previous, dropped)) return *outcome;
    }
    return failure();  // not reached: the second attempt always decides
}

Asked askService(const Config& routed, const std::string& message, const std::string& systemPrompt,
                 const std::shared_ptr<Transcriber::Cancellation>& quitting) {
    if (resolveBackend(routed.formatBackend) != "openai")
        return {AppleModelClient{systemPrompt, 10}.format(message, quitting), ""};
    auto misconfigured = [](const std::string& sentence) {
        logWarn(sentence);
        return Asked{std::nullopt, sentence};
    };
    const std::string base = trimmed(routed.openaiBaseURL);
    if (base.empty()) return misconfigured("format_backend is 'openai' but openai_base_url is empty");
    const std::string model = trimmed(routed.openaiModel);
    if (model.empty()) return misconfigured("format_backend is 'openai' but openai_model is empty");
    // The key kept for this endpoint: the public APIs' own items, any other server's for its host alone.
    const OpenAIProviders::KeyItem item = OpenAIProviders::keyItem(base);
    const std::optional<std::string> key = Keychain::read(item.service, item.account);
    if ((!key || key->empty()) && !OpenAIProviders::isOnThisComputer(base))
        return misconfigured("no API key in the keychain (service '" + item.service + "')");
    const OpenAIClient client{base,
                              key.value_or(""),
                              model,
                              routed.maxTokens,
                              systemPrompt,
                              routed.openaiTimeoutSeconds,
                              newUUID(),
                              routed.openaiThinking == "off",
                              routed.openaiReasoningEffort,
                              std::string("voice_edit"),
                              quitting};
    return {client.format(message), ""};
}

}  // namespace varnoli::VoiceEdit
