#include "tebrin/Dictation/Recognition/RecognitionBackend.h"

#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

std::string resolveRecognitionBackend(const Config& config) {
    // Whether the system has the recogniser does not change while the process runs.
    static const bool available = makeSystemSpeechRecognizer()->isAvailable();
    return resolveRecognitionBackend(config, available);
}

std::string resolveRecognitionBackend(const Config& config, bool platformRecogniserAvailable) {
    // Without the platform's recogniser, "apple" recognition is served by whisper.
    const std::string platformOrWhisper = platformRecogniserAvailable ? "apple" : "whisper";
    const std::string& backend = config.recognitionBackend;
    if (backend == "auto") return ModelStore::hasUsableWhisperModel(config) ? "whisper" : platformOrWhisper;
    if (backend == "apple") return platformOrWhisper;
    return backend;
}

}  // namespace varnoli
