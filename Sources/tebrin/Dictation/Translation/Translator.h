#pragma once
#include "tebrin/Dictation/Formatting/FormatReason.h"

#include <memory>
#include <optional>
#include <string>

namespace varnoli {
struct Config;
namespace Transcriber {
class Cancellation;
}

// Translating a dictation into the output language. It never fails: on failure the text comes
// back untranslated with the reason.
class Translator {
public:
    struct Result {
        std::string text;
        std::optional<FormatReason> failure;  // why the text is untranslated
        std::optional<std::string> flash;
    };

    virtual ~Translator() = default;
    virtual Result translateOrFallback(const std::string& text, const Config& config,
                                       const std::shared_ptr<Transcriber::Cancellation>& cancellation) = 0;
};

// This build translates nothing: the text comes back untranslated, and says so.
class TranslatorStandIn final : public Translator {
public:
    Result translateOrFallback(const std::string& text, const Config&,
                               const std::shared_ptr<Transcriber::Cancellation>&) override;
};

}  // namespace varnoli
