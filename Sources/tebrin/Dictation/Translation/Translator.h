#pragma once
#include "tebrin/Dictation/Common/FormatOutcome.h"
#include "tebrin/Dictation/Common/FormatReason.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace varnoli {
struct Config;
namespace Transcriber {
class Cancellation;
}

// What translation on this computer answered: the translated text, or why there is none.
struct TranslationOutcome {
    struct Translated {
        std::string text;
    };
    struct Failed {
        std::string detail;
    };
    std::variant<Translated, Failed> value;
};

// Translating a dictation into the output language. It never fails: on failure the text comes
// back untranslated with the reason.
class Translator {
public:
    struct Result {
        std::string text;
        std::optional<FormatReason> failure;  // why the text is untranslated
        std::optional<std::string> flash;
    };
    using Using = std::function<TranslationOutcome(const std::string& text, const std::string& source,
                                                   const std::string& target)>;
    using NeedsDownload = std::function<bool(const std::string& source, const std::string& target)>;

    virtual ~Translator() = default;
    // The model's reply without one pair of quotation marks wrapped around the whole of it (logged),
    // unless the transcript itself was quoted; otherwise the reply unchanged.
    static std::string unquoted(const std::string& reply, const std::string& original);
    virtual Result translateOrFallback(const std::string& text, const Config& config,
                                       const std::shared_ptr<Transcriber::Cancellation>& cancellation) = 0;

    // One translation: the pair checks, the service (or `use`), and the cleaning and guard of the
    // reply. Blocks while the service works; never on the main thread.
    static Result translateOrFallback(const std::string& text, const Config& config,
                                      const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                      const Using& use, const NeedsDownload& needsDownload);
    static Result interpret(const FormatOutcome& reply, const std::string& fallingBackTo);
    // The reply without a leading "Here is the translation:" line, or the reply unchanged.
    static std::string withoutPreamble(const std::string& reply, const std::string& original);
};

// The translator the dictation run uses: the on-device model on this computer.
class SystemTranslator final : public Translator {
public:
    Result translateOrFallback(const std::string& text, const Config& config,
                               const std::shared_ptr<Transcriber::Cancellation>& cancellation) override;
};

// Whether a reply is a translation of the transcript at all.
namespace TranslationGuard {
// Why the translation is refused; none when it is acceptable.
std::optional<FormatReason> rejection(const std::string& original, const std::string& translated);
}

}  // namespace varnoli
