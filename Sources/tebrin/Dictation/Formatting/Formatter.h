#pragma once
#include "tebrin/Dictation/Common/FormatOutcome.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace varnoli {
struct Config;
namespace Transcriber {
class Cancellation;
}

// Formatting a transcript with a language model, as a dictation run asks for it: the warm-up of
// the on-device model before recognition, and the formatting itself, which never fails (it falls
// back to its input and says why). The static operations are the formatter's steps: which text and
// prompt are sent, the judge of an answer and the lighter second request.
class Formatter {
public:
    struct Result {
        std::string text;
        std::optional<std::string> warning;  // for the log and the service's warning callback
        std::optional<std::string> flash;    // shown to the user
        // Why the text is as spoken when the user was told so before (the on-device model's notice
        // is said once): no pill says it again, but the file command prints it.
        std::optional<std::string> quietWarning = {};
    };
    // What the request step gives: a backend's answer, or why no backend could be asked.
    struct Misconfigured {
        std::string message;
    };
    using Request = std::variant<FormatOutcome, Misconfigured>;
    // (text, config, system prompt, built-in prompt, prompt name) -> the answer.
    using Send = std::function<Request(const std::string&, const Config&, const std::string&, const std::string&,
                                       const std::string&)>;
    // The judge's result, and the reason a formatted answer was discarded.
    struct Judged {
        Result result;
        std::optional<FormatReason> drift;
    };

    virtual ~Formatter() = default;
    // The exact instruction text of the first formatting request.
    virtual std::string firstRequestPrompt(const std::string& systemPrompt, const Config& config) = 0;
    // Prepares the on-device model with that instruction; a short note of what it did, none when
    // the model is unavailable.
    virtual std::optional<std::string> rewarm(const std::string& firstRequestPrompt) = 0;
    virtual Result formatOrFallback(const std::string& text, const Config& config, const std::string& systemPrompt,
                                    bool translating, const std::shared_ptr<Transcriber::Cancellation>& cancellation) = 0;

    // The steps from the text to send on, with the language code, trace id, safe-edits flag and the
    // request step decided by the caller.
    static Result formatWith(const std::string& text, const Config& config, const std::string& systemPrompt,
                             const std::string& language, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                             const std::string& traceID, bool safeEditsOnly, const Send& send);
    // The request step of the running program: the configured backend asked with the full prompt.
    static Request request(const std::string& text, const Config& config, const std::string& systemPrompt,
                           const std::string& builtIn, const std::string& name, const std::string& traceID,
                           const std::shared_ptr<Transcriber::Cancellation>& cancellation);

    // TEBRIN_SAFE_EDITS_ONLY is anything but "0" (read once).
    static bool safeEditsOnly();
    static bool usesSafeEditsOnly(const std::string& systemPrompt, const Config& config, const std::string& language,
                                  bool translating);
    // The five drift reasons that mean the model replied to the dictation instead of formatting it.
    static const std::set<std::string, std::less<>>& replyReasonKeys();
    // The drift of a formatted text from the transcript: for Japanese the whole judgement (pauses,
    // vague amounts, the harmless differences), for other languages the main check.
    static std::optional<FormatReason> drift(const std::string& transcript, const std::string& formatted,
                                             bool allowingMisreadingFixes, bool allowingSpokenPunctuation,
                                             const std::string& language);
    static bool formattingDidNothing(const std::string& transcript, const std::string& formatted);

    // Which prompt body and which transcript text a request carries.
    static bool sendsAppleBody(const std::string& systemPrompt, const std::string& backend, const std::string& language);
    static std::string bodyToSend(const std::string& systemPrompt, const Config& config, const std::string& language);
    static std::string textToSend(const std::string& transcript, const Config& config, const std::string& language);
    // The built-in prompt in place of an empty one (logged).
    static std::string resolvePrompt(const std::string& prompt, const std::string& builtIn, const std::string& name);
    // The whole system prompt: resolved, then the misreading, spoken-punctuation and punctuation blocks.
    static std::string requestPrompt(const std::string& body, const std::string& builtIn, const std::string& name,
                                     const Config& config, const std::string& language);
    static std::string standardPrompt(const std::string& language);
    static std::string fillerOnlyPrompt(const std::string& language);

    static Judged judge(const FormatOutcome& outcome, const std::string& fallingBackTo, bool allowingMisreadingFixes,
                        bool allowingSpokenPunctuation, const std::string& language, bool safeEditsOnly);
    // Without a code fence or a JSON string the model wrapped its answer in.
    static std::string unwrapped(const std::string& raw, const std::string& original);
    static std::optional<Result> lightPass(const std::string& transcript, const Config& config,
                                           const std::string& systemPrompt, const std::string& language,
                                           const std::string& trigger, bool whateverTheLength, bool safeEditsOnly,
                                           const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                           const Send& send);
};

// The formatter of the running program: the on-device model or an OpenAI-compatible service, as
// the settings say.
class ModelFormatter final : public Formatter {
public:
    std::string firstRequestPrompt(const std::string& systemPrompt, const Config& config) override;
    std::optional<std::string> rewarm(const std::string& firstRequestPrompt) override;
    Result formatOrFallback(const std::string& text, const Config& config, const std::string& systemPrompt,
                            bool translating, const std::shared_ptr<Transcriber::Cancellation>& cancellation) override;
};

}  // namespace varnoli
