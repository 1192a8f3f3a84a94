#pragma once
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"
#include "tebrin/Dictation/Recognition/WhisperEngine.h"

#include <filesystem>
#include <optional>

namespace varnoli {

// The question recheck's in-process whisper: the bundled library, asked in Japanese with the
// recheck's prompt. Runs only on the resident whisper's queue.
class WhisperLibrary final : public ResidentWhisperBackend {
public:
    // `frameworks`: the folder of the libraries; none: the program's folder of helpers.
    explicit WhisperLibrary(std::optional<std::filesystem::path> frameworks) : engine_(std::move(frameworks)) {}

    std::optional<ResidentWhisperError> load(const std::string& model) override { return engine_.load(model); }
    WhisperHearing transcribe(const std::vector<float>& samples, const std::optional<std::string>& vadModel,
                              std::optional<int> speechPadMs, const WhisperAbortFlag& abort) override;
    void unload() override { engine_.unload(); }

private:
    WhisperEngine engine_;
};

}  // namespace varnoli
