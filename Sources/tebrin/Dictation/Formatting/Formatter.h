#pragma once
#include <memory>
#include <optional>
#include <string>

namespace varnoli {
struct Config;
namespace Transcriber {
class Cancellation;
}

// Formatting a transcript with a language model, as a dictation run asks for it: the warm-up of
// the on-device model before recognition, and the formatting itself, which never fails (it falls
// back to its input and says why).
class Formatter {
public:
    struct Result {
        std::string text;
        std::optional<std::string> warning;  // for the log and the service's warning callback
        std::optional<std::string> flash;    // shown to the user
    };

    virtual ~Formatter() = default;
    // The exact instruction text of the first formatting request.
    virtual std::string firstRequestPrompt(const std::string& systemPrompt, const Config& config) = 0;
    // Prepares the on-device model with that instruction; a short note of what it did, none when
    // the model is unavailable.
    virtual std::optional<std::string> rewarm(const std::string& firstRequestPrompt) = 0;
    virtual Result formatOrFallback(const std::string& text, const Config& config, const std::string& systemPrompt,
                                    bool translating, const std::shared_ptr<Transcriber::Cancellation>& cancellation) = 0;
};

// This build formats nothing: the text comes back as spoken, with a warning and the "formatting
// skipped" flash so that the user is not told it was formatted.
class FormatterStandIn final : public Formatter {
public:
    std::string firstRequestPrompt(const std::string& systemPrompt, const Config&) override { return systemPrompt; }
    std::optional<std::string> rewarm(const std::string&) override { return std::nullopt; }
    Result formatOrFallback(const std::string& text, const Config&, const std::string&, bool,
                            const std::shared_ptr<Transcriber::Cancellation>&) override;
};

}  // namespace varnoli
