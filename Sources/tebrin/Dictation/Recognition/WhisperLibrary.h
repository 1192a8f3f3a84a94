#pragma once
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"

#include <filesystem>
#include <memory>

namespace varnoli {

// The bundled whisper.cpp library (libwhisper.so.1 and its ggml libraries in the program's folder of
// helpers), opened on the first load with the dynamic loader. Only the version this program was
// built against is used: its parameter blocks are the ones the header we compile with describes,
// passed by value and set by field name. Runs only on the resident whisper's queue.
class WhisperLibrary final : public ResidentWhisperBackend {
public:
    // `frameworks`: the folder of the libraries; none: the program's folder of helpers.
    explicit WhisperLibrary(std::optional<std::filesystem::path> frameworks);
    ~WhisperLibrary() override;

    std::optional<ResidentWhisperError> load(const std::string& model) override;
    WhisperHearing transcribe(const std::vector<float>& samples, const std::optional<std::string>& vadModel,
                              std::optional<int> speechPadMs, const WhisperAbortFlag& abort) override;
    void unload() override;

    struct Symbols;

private:
    std::unique_ptr<Symbols> symbols_;  // the library's functions, once looked up
    void* context_ = nullptr;           // the loaded model
    std::filesystem::path frameworks_;
};

}  // namespace varnoli
