/*
 * Formats a dictated text with a language model and decides what the user gets when that fails.
 * ModelFormatter::formatOrFallback picks the body and the text to send and wraps request in a Send
 * function; formatWith calls that function, has the outcome judged and may ask once more through
 * lightPass. request completes the prompt and goes to the OpenAI-compatible service or the
 * on-device model. A run shares one trace ID and one cancellation. The prompt-building steps also
 * serve the prewarmed session, so they must give the same text for the same settings.
 */
#include "tebrin/Dictation/Formatting/Formatter.h"

#include "Platform/PreferencesStore.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Formatting/AppleIntelligenceNotice.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/FormatPrompts.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/FormatPromptPreset.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace varnoli {
namespace {

size_t formatterCharacters(const std::string& text) { return SplitText(text).size(); }

// A null cancellation stands for a run that cannot be cancelled.
bool isCancelled(const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    return cancellation && cancellation->isCancelled();
}

bool holdsPunctuationMark(const std::string& text) {
    // Full-width and ASCII marks both count, wherever they stand: the point in "3.5" is enough for
    // a text to hold a mark.
    static const RuleText::CharacterSet marks{"。", "、", "，", ",", "．", ".", "？", "?", "！", "!"};
    const SplitText split(text);
    for (std::string_view c : split.written())
        if (marks.contains(c)) return true;
    return false;
}

std::string withoutWhiteSpace(const std::string& text) {
    const SplitText split(text);
    std::string result;
    for (std::string_view c : split.written())
        if (!RuleText::isWhiteSpace(c)) result += c;
    return result;
}

// The answer between the transcript tags the model repeated, if it did.
std::string withoutFrameTags(const std::string& answer) {
    // The cut runs from the first opening tag to the last closing one, so words the model wrote
    // around the frame go too. Either tag may be missing; without both, the answer is only
    // trimmed.
    std::string text = trimmed(answer);
    if (auto open = text.find(TranscriptFrame::open); open != std::string::npos)
        text = text.substr(open + std::string_view(TranscriptFrame::open).size());
    if (auto close = text.rfind(TranscriptFrame::close); close != std::string::npos) text = text.substr(0, close);
    return trimmed(text);
}

// Settings are checked in the order they depend on each other, as the keychain item is derived
// from the base URL. A gap ends in Misconfigured before anything is sent, and formatWith then
// shows the message as its warning.
Formatter::Request askOpenAI(const std::string& text, const Config& config, const std::string& prompt,
                             const std::string& language, const std::string& traceID,
                             const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    auto misconfigured = [](const std::string& message) {
        appLog().log(LogLevel::warn, message);
        return Formatter::Misconfigured{message};
    };
    const std::string base = trimmed(config.openaiBaseURL);
    if (base.empty()) return misconfigured("format_backend is 'openai' but openai_base_url is empty");
    const std::string model = trimmed(config.openaiModel);
    if (model.empty()) return misconfigured("format_backend is 'openai' but openai_model is empty");
    const OpenAIProviders::KeyItem item = OpenAIProviders::keyItem(base);
    const auto key = Keychain::read(item.service, item.lookupAccount());
    // A service on this computer may run without a key; the client then gets an empty one.
    // Elsewhere a missing and an empty key are treated alike.
    if ((!key || key->empty()) && !OpenAIProviders::isOnThisComputer(base))
        return misconfigured("no API key in the keychain (service '" + item.service + "')");
    OpenAIClient client{base,
                        key.value_or(""),
                        model,
                        config.maxTokens,
                        prompt,
                        config.openaiTimeoutSeconds,
                        traceID,
                        config.openaiThinking == "off",
                        config.openaiReasoningEffort,
                        std::nullopt,
                        cancellation};
    // The transcript is framed here, for this backend only, so the tags are also taken out of the
    // answer here, before it is judged against the unframed text.
    FormatOutcome outcome = client.format(TranscriptFrame::framed(text, language));
    if (const std::string* formatted = outcome.formattedText()) return FormatOutcome::formatted(withoutFrameTags(*formatted));
    return outcome;
}

}  // namespace

bool Formatter::safeEditsOnly() {
    // The variable is read once per process, so changing it later has no effect. Only the exact
    // value "0" turns the mode off; unset, empty or "false" leaves it on.
    static const bool on = [] {
        const char* value = std::getenv("TEBRIN_SAFE_EDITS_ONLY");
        return !(value && std::string_view(value) == "0");
    }();
    return on;
}

// The guard reasons after which formatWith repeats the request whatever the text's length. They
// are compared as whole keys, so a key renamed in the guard has to be renamed here as well.
const std::set<std::string, std::less<>>& Formatter::replyReasonKeys() {
    static const std::set<std::string, std::less<>> keys{
        "dictation.driftGuard.formatLength", "dictation.driftGuard.formatAnswered", "dictation.driftGuard.formatOverlap",
        "dictation.driftGuard.formatComposedReply", "dictation.driftGuard.shortFormatReplaced"};
    return keys;
}

// Safe edits apply to Japanese on the on-device model with a prompt that asks for no rewording.
// Translation and the misreading fix are left out because both need words to change.
bool Formatter::usesSafeEditsOnly(const std::string& systemPrompt, const Config& config, const std::string& language,
                                  bool translating) {
    if (!safeEditsOnly() || translating || config.formatFixMisreadings) return false;
    if (resolveBackend(config.formatBackend) != "apple" || RuleText::primaryLanguage(language) != "ja") return false;
    // A blank prompt counts as the standard one, in line with sendsAppleBody, which replaces it
    // with the filler-only body.
    if (trimmed(systemPrompt).empty()) return true;
    const std::string preset = FormatPromptPreset::resolve(systemPrompt, language);
    return preset == "standard" || preset == "filler_only";
}

// Two separate signs of a formatting without effect. The first is a transcript of at least 30
// characters without marks that came back with at most its white space changed: 40 such characters
// count, 29 do not.
bool Formatter::formattingDidNothing(const std::string& transcript, const std::string& formatted) {
    if (withoutWhiteSpace(transcript) == withoutWhiteSpace(formatted) && formatterCharacters(transcript) >= 30 &&
        !holdsPunctuationMark(transcript))
        return true;
    // The second sign looks at the result alone: 60 characters or more without a single mark count
    // even if the model changed words.
    return formatterCharacters(formatted) >= 60 && !holdsPunctuationMark(formatted);
}

std::string Formatter::standardPrompt(const std::string& language) {
    return DefaultResources::shippedText(DefaultResources::promptTexts(), DefaultResources::promptGeneric(), language);
}

std::string Formatter::fillerOnlyPrompt(const std::string& language) {
    return DefaultResources::shippedText(DefaultResources::promptFillerOnlyTexts(),
                                         DefaultResources::promptFillerOnlyGeneric(), language);
}

// The backend must already be resolved: "auto" would give false here. The filler-only preset is
// not tested for, as its prompt is passed on as it is.
bool Formatter::sendsAppleBody(const std::string& systemPrompt, const std::string& backend, const std::string& language) {
    if (backend != "apple" || RuleText::primaryLanguage(language) != "ja") return false;
    return trimmed(systemPrompt).empty() || FormatPromptPreset::resolve(systemPrompt, language) == "standard";
}

std::string Formatter::bodyToSend(const std::string& systemPrompt, const Config& config, const std::string& language) {
    if (!sendsAppleBody(systemPrompt, resolveBackend(config.formatBackend), language)) return systemPrompt;
    std::string body = fillerOnlyPrompt(language);
    appLog().log(LogLevel::info, "on-device model: standard preset sent as the filler-only body (" +
                                     std::to_string(formatterCharacters(systemPrompt)) + " → " +
                                     std::to_string(formatterCharacters(body)) + " chars)");
    return body;
}

// What this returns takes the transcript's place from here on: formatWith is given only this text,
// so the judging and the marks-only result refer to it and not to the words with their fillers.
std::string Formatter::textToSend(const std::string& transcript, const Config& config, const std::string& language) {
    if (resolveBackend(config.formatBackend) != "apple" || RuleText::primaryLanguage(language) != "ja")
        return transcript;
    std::string stripped = SpokenFillers::ruleStripped(transcript);
    if (stripped != transcript)
        appLog().log(LogLevel::info, "on-device model: fillers removed by rule (" + std::to_string(formatterCharacters(transcript)) + " → " +
                                         std::to_string(formatterCharacters(stripped)) + " chars)");
    return stripped;
}

std::string Formatter::resolvePrompt(const std::string& prompt, const std::string& builtIn, const std::string& name) {
    // Trimming serves the test only; a prompt that is not blank is returned with its edges
    // untouched.
    if (!trimmed(prompt).empty()) return prompt;
    appLog().log(LogLevel::warn, name + " is empty — using the built-in default system prompt (an empty system prompt "
                                        "would make the model answer the dictation instead of processing it)");
    return builtIn;
}

std::string Formatter::requestPrompt(const std::string& body, const std::string& builtIn, const std::string& name,
                                     const Config& config, const std::string& language) {
    // The blank test must come before the blocks: once one is appended, an empty prompt is no
    // longer blank and the built-in text would never be used. The punctuation reminder is always
    // added, and last.
    std::string prompt = resolvePrompt(body, builtIn, name);
    prompt = MisreadingFix::prompt(prompt, config.formatFixMisreadings, language);
    prompt = SpokenPunctuation::prompt(prompt, config.spokenPunctuation, language);
    return PunctuationReminder::prompt(prompt, true, language);
}

Formatter::Request Formatter::request(const std::string& text, const Config& config, const std::string& systemPrompt,
                                      const std::string& builtIn, const std::string& name, const std::string& traceID,
                                      const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    const std::string language = RuleText::primaryLanguage(config.spokenLanguage);
    const std::string prompt = requestPrompt(systemPrompt, builtIn, name, config, language);
    // Any backend text other than "openai", an unknown one included, ends at the on-device model,
    // which gets the bare text without the transcript frame.
    if (resolveBackend(config.formatBackend) == "openai")
        return askOpenAI(text, config, prompt, language, traceID, cancellation);
    return AppleModelClient{prompt, 10}.format(text, cancellation);
}

Formatter::Result Formatter::formatWith(const std::string& text, const Config& config, const std::string& systemPrompt,
                                        const std::string& language,
                                        const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                        const std::string& traceID, bool safeEditsOnly, const Send& send) {
    // A text of marks alone has no words to format, so it is returned before the start line is
    // logged and without a model call.
    if (SpokenPunctuation::isMarksOnly(text)) {
        appLog().log(LogLevel::info, "formatting skipped: the text is marks only (" + std::to_string(formatterCharacters(text)) +
                                         " chars)");
        return {text, std::nullopt, std::nullopt};
    }
    const auto started = std::chrono::steady_clock::now();
    appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=formatting event=start backend=" +
                                     resolveBackend(config.formatBackend) +
                                     " input_chars=" + std::to_string(formatterCharacters(text)));
    // Living until formatWith returns, this also times the light pass, and it reads the cancelled
    // state at the end rather than at the start. It holds references, which the parameters
    // outlive.
    struct EndLine {
        const std::string& traceID;
        std::chrono::steady_clock::time_point started;
        const std::shared_ptr<Transcriber::Cancellation>& cancellation;
        ~EndLine() {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f",
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=formatting event=end elapsed_ms=" + ms +
                                             " cancelled=" + (isCancelled(cancellation) ? "true" : "false"));
        }
    } endLine{traceID, started, cancellation};

    const Request asked = send(text, config, systemPrompt, standardPrompt(language), "prompt.txt");
    if (const auto* misconfigured = std::get_if<Misconfigured>(&asked)) return {text, misconfigured->message, std::nullopt};
    // A reference into asked, so asked must stay alive and unchanged for the rest of the function.
    const FormatOutcome& outcome = std::get<FormatOutcome>(asked);
    const Judged judged = judge(outcome, text, config.formatFixMisreadings, config.spokenPunctuation, language, safeEditsOnly);
    if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) {
        const auto notice = AppleIntelligenceNotice::reasonOf(loud->reason);
        PreferencesStore* defaults = Config::resolvedDefaults().store;
        // Cancellation is tested before consume because consume uses up the one-time notice: a
        // cancelled dictation would otherwise spend it without the user seeing it. Without a
        // matching notice or a store, the ordinary warning stands.
        if (!notice || isCancelled(cancellation) || !defaults) return judged.result;
        const std::string raw = AppleIntelligenceNotice::rawValue(*notice);
        if (auto told = AppleIntelligenceNotice::consume(*notice, *defaults)) {
            appLog().log(LogLevel::info, "on-device model unavailable (" + raw + ") — said once");
            return {judged.result.text, judged.result.warning, *told};
        }
        // From the second time on, the warning moves from the second member to the last, so the
        // text is inserted without telling the user again while the reason is still kept.
        appLog().log(LogLevel::info, "on-device model unavailable (" + raw +
                                         ") — already said, inserted as spoken without a notice");
        return {judged.result.text, std::nullopt, std::nullopt, judged.result.warning};
    }
    if (!outcome.formattedText()) return judged.result;
    // Only an outcome with a formatted text gets this far. A warning then means that judging
    // refused that text; without one, a text that was accepted but shows no effect also earns a
    // second try.
    std::string trigger;
    if (judged.result.warning) trigger = "formatting discarded";
    else if (formattingDidNothing(text, judged.result.text)) trigger = "formatting unchanged";
    else return judged.result;
    // Without a drift, or with one that has no key, this is false and the text's length has its
    // say in the light pass.
    const bool whateverTheLength = judged.drift && judged.drift->key && replyReasonKeys().contains(*judged.drift->key);
    // The light pass may decline or fail and give nothing; the first result, with its warning if
    // it has one, is then kept.
    auto light = lightPass(text, config, systemPrompt, language, trigger, whateverTheLength, safeEditsOnly, cancellation, send);
    return light ? *light : judged.result;
}

std::string ModelFormatter::firstRequestPrompt(const std::string& systemPrompt, const Config& config) {
    return FormatPrewarm::firstRequestPrompt(systemPrompt, config);
}

std::optional<std::string> ModelFormatter::rewarm(const std::string& firstRequestPrompt) {
    return AppleModelClient::rewarm(firstRequestPrompt);
}

Formatter::Result ModelFormatter::formatOrFallback(const std::string& text, const Config& config,
                                                   const std::string& systemPrompt, bool translating,
                                                   const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    const std::string language = RuleText::primaryLanguage(config.spokenLanguage);
    const std::string traceID = newUUID();
    const bool safe = usesSafeEditsOnly(systemPrompt, config, language, translating);
    const std::string body = bodyToSend(systemPrompt, config, language);
    const std::string sent = textToSend(text, config, language);
    // The trace ID and the cancellation are copied into the function, while text, settings and
    // prompt stay parameters, so the light pass can send a different request through it and still
    // log under the same ID.
    Send send = [traceID, cancellation](const std::string& t, const Config& c, const std::string& prompt,
                                        const std::string& builtIn, const std::string& name) {
        return request(t, c, prompt, builtIn, name, traceID, cancellation);
    };
    return formatWith(sent, config, body, language, cancellation, traceID, safe, send);
}

}  // namespace varnoli
