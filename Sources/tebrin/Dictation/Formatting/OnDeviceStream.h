#pragma once
#include "tebrin/Dictation/Formatting/OnDeviceBudget.h"

#include <optional>
#include <string>

namespace varnoli {

// The streamed answer of the runtime's chat endpoint (server-sent events: "data: {json}" lines,
// the last "data: [DONE]"), put together: the answer's text, why it ended, the runtime's timings,
// or the error it sent instead.
struct OnDeviceStream {
    std::string text;
    std::optional<std::string> finishReason;
    std::optional<OnDeviceBudget::Timings> timings;
    std::optional<std::string> error;

    static OnDeviceStream read(const std::string& body);
    // The answer as the non-streamed endpoint would have sent it, for the OpenAI answer's reader.
    std::string asCompletionBody() const;
};

}  // namespace varnoli
