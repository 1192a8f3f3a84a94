/*
 * Turns the configured choices of recogniser, formatter and output language into the values to
 * use. The two "auto" settings end in a concrete name here, while other names pass through
 * unchecked, except that "apple" recognition depends on the platform. The one-argument recognition
 * overload finds out once whether the platform has a recogniser and leaves the decision to the
 * other.
 */
#include "Platform/SpeechRecognizer.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

std::string Config::resolveRecognitionBackend(const Config& config) {
    // Whether the system has the recogniser does not change while the process runs.
    static const bool available = makeSystemSpeechRecognizer()->isAvailable();
    return resolveRecognitionBackend(config, available);
}

std::string Config::resolveRecognitionBackend(const Config& config, bool platformRecogniserAvailable) {
    // Without the platform's recogniser, "apple" recognition is served by whisper.
    const std::string platformOrWhisper = platformRecogniserAvailable ? "apple" : "whisper";
    const std::string& backend = config.recognitionBackend;
    // A usable whisper model wins over the platform's recogniser. With neither, the answer is
    // still "whisper", so the result does not prove that a model is there.
    if (backend == "auto") return ModelStore::hasUsableWhisperModel(config) ? "whisper" : platformOrWhisper;
    if (backend == "apple") return platformOrWhisper;
    return backend;
}

std::string Config::resolveBackend(std::string_view formatBackend) {
    if (formatBackend != "auto") return std::string(formatBackend);
    // Availability is asked for the debug log alone; "auto" becomes "apple" whatever the answer.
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

std::string Config::resolvedOutputLanguage(const Config& config) {
    std::string output = trimmed(config.outputLanguage);
    // An output language of nothing but white space counts as unset. The result is empty when both
    // settings are blank.
    return output.empty() ? trimmed(config.spokenLanguage) : output;
}

}  // namespace varnoli
