#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace varnoli {
namespace {

constexpr int64_t MiB = int64_t(1) << 20;

// whisper.cpp's own sizes, measured with its whisper-cli on models of every real shape: its
// caches hold positions in blocks of 256, in 16-bit floats; with more than one decoder the
// self-attention cache is made for the decoders and two more.
constexpr int64_t beams = 5, mostThreads = 8;
constexpr int64_t cacheBlock = 256, cacheElement = 2;
// What the process takes whatever the model: the program, its libraries and allocator (measured
// 430 MiB with whisper-cli), and each thread's stack (9 MiB).
constexpr int64_t beyondTheModel = 352 * MiB, perThread = 10 * MiB;
constexpr int64_t perAudioSecond = int64_t(256) << 10;  // the samples, as read and as floats, and the spectrogram
constexpr double longestRecording = 3600;

int64_t padded(int64_t value) { return (value + cacheBlock - 1) / cacheBlock * cacheBlock; }

// large-v3's shape: what a file whose header cannot be read is taken for.
WhisperModelFile::Layout largest() {
    WhisperModelFile::Layout l;
    l.vocabulary = 51866;
    l.audioContext = 1500;
    l.textContext = 448;
    l.audioState = l.textState = 1280;
    l.audioHeads = l.textHeads = 20;
    l.audioLayers = l.textLayers = 32;
    l.mels = 128;
    return l;
}

}  // namespace

int64_t modelMemoryLimit(const WhisperModelFile::Layout& l, int64_t fileBytes, std::optional<double> audioSeconds) {
    const int64_t width = l.textState, audio = padded(l.audioContext), text = padded(l.textContext);
    const int64_t selfCache = 2 * int64_t(l.textLayers) * width * text * cacheElement * (beams + 2);
    const int64_t crossCache = 2 * int64_t(l.textLayers) * width * audio * cacheElement;
    const int64_t padCache = 2 * int64_t(l.audioState) * audio * cacheElement;
    // The compute buffers, as whisper reserves them for a whole window: the convolutions, the
    // encoder, the cross-attention and the decoder (a step of the whole text context, its scores
    // over the vocabulary); then the scores it keeps.
    const int64_t convolutions = 16 * audio * l.audioState + 32 * int64_t(l.audioContext) * l.mels;
    const int64_t encoder = 28 * audio * l.audioState + 2 * MiB;
    const int64_t cross = 4 * audio * width + 2 * MiB;
    const int64_t scores = int64_t(l.textContext) * l.vocabulary * 4;
    const int64_t decoder = scores + 20 * int64_t(l.textContext) * width + 2 * MiB;
    const double seconds = std::clamp(audioSeconds.value_or(longestRecording), 0.0, 1e6);
    const int64_t need = std::max<int64_t>(fileBytes, 0) + selfCache + crossCache + padCache + convolutions + encoder + cross +
                         decoder + scores + beyondTheModel + mostThreads * perThread + int64_t(std::ceil(seconds)) * perAudioSecond;
    return need + need / 8 + 128 * MiB;
}

std::optional<int64_t> modelMemoryLimit(const std::filesystem::path& model, std::optional<double> audioSeconds) {
    std::error_code error;
    const auto size = std::filesystem::file_size(model, error);
    if (error) return std::nullopt;
    const int64_t bytes = int64_t(std::min<uintmax_t>(size, uintmax_t(1) << 50));
    return modelMemoryLimit(WhisperModelFile::shapeOf(model).value_or(largest()), bytes, audioSeconds);
}

}  // namespace varnoli
