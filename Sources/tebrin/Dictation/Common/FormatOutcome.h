#pragma once
#include "tebrin/Dictation/Common/FormatReason.h"

#include <string>
#include <variant>

namespace varnoli {

// The answer of one formatting backend: the model's text, or why the transcript stays (a loud
// fallback also carries a short text the user is shown at once).
struct FormatOutcome {
    struct Formatted {
        std::string text;
    };
    struct Fallback {
        FormatReason reason;
    };
    struct FallbackLoud {
        FormatReason reason;
        std::string flash;
    };
    std::variant<Formatted, Fallback, FallbackLoud> value;

    static FormatOutcome formatted(std::string text) { return {Formatted{std::move(text)}}; }
    static FormatOutcome fallback(FormatReason reason) { return {Fallback{std::move(reason)}}; }
    static FormatOutcome fallbackLoud(FormatReason reason, std::string flash) {
        return {FallbackLoud{std::move(reason), std::move(flash)}};
    }
    const std::string* formattedText() const {
        const auto* f = std::get_if<Formatted>(&value);
        return f ? &f->text : nullptr;
    }
};

}  // namespace varnoli
