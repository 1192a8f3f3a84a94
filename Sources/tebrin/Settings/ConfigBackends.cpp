#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {
namespace {

// The platform speech recogniser needs a newer system than this desktop offers, so "apple"
// recognition is served by whisper here.
constexpr bool platformRecogniserAvailable = false;

std::string platformRecogniserOrWhisper() { return platformRecogniserAvailable ? "apple" : "whisper"; }

}  // namespace

std::string Config::resolveRecognitionBackend(const Config& config) {
    const std::string& backend = config.recognitionBackend;
    if (backend == "auto") return ModelStore::hasUsableWhisperModel(config) ? "whisper" : platformRecogniserOrWhisper();
    if (backend == "apple") return platformRecogniserOrWhisper();
    return backend;
}

std::string Config::resolveBackend(std::string_view formatBackend) {
    if (formatBackend != "auto") return std::string(formatBackend);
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
    return output.empty() ? trimmed(config.spokenLanguage) : output;
}

}  // namespace varnoli
