/*
 * Turns the configured backend text into the one to use: "auto" becomes "apple", and any other
 * text comes back unchanged and unchecked.
 */
#include "tebrin/Dictation/Formatting/FormatBackend.h"

#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli {

std::string resolveBackend(std::string_view formatBackend) {
    if (formatBackend != "auto") return std::string(formatBackend);
    // Availability is read only to word the debug line. The result is "apple" even when the model
    // is unavailable, so callers must expect that case.
    if (appLog().debugEnabled()) {
        auto availability = AppleModelClient::availability();
        if (availability == AppleModelClient::Availability::available)
            appLog().log(LogLevel::debug, "format_backend auto -> apple");
        else
            appLog().log(LogLevel::debug, "format_backend auto -> apple, unavailable (" +
                                              AppleModelClient::reason(availability).logged + ")");
    }
    return "apple";
}

}  // namespace varnoli
