#pragma once
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The bundled whisper.cpp library (libwhisper.so.1 and its ggml libraries in the program's folder of
// helpers), opened on the first load with the dynamic loader. Only the version this program was
// built against is used: its parameter blocks are the ones the header we compile with describes,
// passed by value and set by field name. One model at a time, used from one thread at a time.
class WhisperEngine {
public:
    // `frameworks`: the folder of the libraries; none: the program's folder of helpers.
    explicit WhisperEngine(std::optional<std::filesystem::path> frameworks);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // Loads the model; the caller frees a loaded one first. A file that fails the model check is
    // a `model` error whose message says why.
    std::optional<ResidentWhisperError> load(const std::string& model);
    void unload();

    // One run as whisper-cli makes it with the same options (five beams, best of five, its
    // thresholds): the segments' texts, each followed by a line feed, as whisper-cli writes them into
    // its transcript. A language the library does not know is a `library` error, as whisper-cli
    // refuses it; a model that knows English alone hears English, as in whisper-cli.
    struct Run {
        std::string language;
        std::optional<std::string> prompt;
        std::optional<std::string> vadModel;
        std::optional<int> vadSpeechPadMs;
        int threads = 1;
        std::optional<int> audioContext;  // the encoder's window in frames; none: the whole
    };
    WhisperHearing transcribe(const std::vector<float>& samples, const Run& run, const WhisperAbortFlag& abort);

    struct Symbols;

private:
    std::unique_ptr<Symbols> symbols_;  // the library's functions, once looked up
    void* context_ = nullptr;           // the loaded model
    std::filesystem::path frameworks_;
};

}  // namespace varnoli
