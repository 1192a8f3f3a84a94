#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Platform/WavFile.h"

#include <algorithm>

// How long a recording is, read from its WAV header, and the recognition time that buys.
namespace varnoli::Transcriber {

std::optional<double> audioDuration(const std::filesystem::path& wav) {
    auto file = WavFile::open(wav);
    if (!file) return std::nullopt;
    return file->duration();
}

double deadline(std::optional<double> duration) { return duration ? std::max(4 * *duration, 60.0) : 120.0; }

double deadline(const std::filesystem::path& wav) { return deadline(audioDuration(wav)); }

}  // namespace varnoli::Transcriber
