#include "tebrin/Dictation/Recognition/EncoderWindow.h"

#include "Platform/WavFile.h"
#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::EncoderWindow {

namespace {

// whisper.cpp's model files open with "ggml" (little-endian), then the vocabulary's size and the
// audio context.
constexpr uint32_t ggmlMagic = 0x67676d6c;
// Speech is within this of the loudest frame; quieter frames are the room.
constexpr double speechBelowPeak = 0.0316;  // -30 dB
// Quieter than this is silence whatever the loudest frame (-60 dBFS).
constexpr double silenceLevel = 0.001;

}  // namespace

std::optional<int> audioContext(double speechSeconds, const std::string& language, double clipSeconds, int modelWindow) {
    if (!(clipSeconds >= 0 && clipSeconds <= longestClip) || lowercasedASCII(trimmed(language)) == "auto") return std::nullopt;
    // Speech of unknown length lasts the whole clip.
    const double speech = std::isnan(speechSeconds) ? clipSeconds : std::clamp(speechSeconds, 0.0, clipSeconds);
    const int frames = int(std::ceil(speech * framesPerSecond)) + marginFrames;
    const int window = std::max((frames + 7) / 8 * 8, floorFrames);
    if (window >= std::min(modelWindow, fullWindow)) return std::nullopt;
    return window;
}

double speechEnd(const std::vector<float>& samples, int sampleRate) {
    const size_t frame = size_t(std::max(sampleRate / framesPerSecond, 1));
    std::vector<double> levels;
    for (size_t start = 0; start < samples.size(); start += frame) {
        const size_t end = std::min(start + frame, samples.size());
        double energy = 0;
        for (size_t i = start; i < end; ++i) energy += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(energy / double(end - start)));
    }
    const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    const double threshold = std::max(loudest * speechBelowPeak, silenceLevel);
    for (size_t i = levels.size(); i-- > 0;)
        if (levels[i] >= threshold) return double(std::min((i + 1) * frame, samples.size())) / sampleRate;
    return 0;
}

std::optional<int> modelWindow(const std::filesystem::path& model) {
    // Non-blocking and regular files only: a pipe in the model's place cannot hold the dictation.
    const int fd = ::open(model.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info{};
    int32_t header[3] = {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    if (!read || uint32_t(header[0]) != ggmlMagic || header[2] <= 0) return std::nullopt;
    return header[2];
}

std::optional<int> forRecording(const std::filesystem::path& wav, const std::string& language,
                                const std::filesystem::path& model) {
    const std::optional<WavFile> file = WavFile::open(wav);
    if (!file || !file->format().isPCM16() || file->format().channels != 1) return std::nullopt;
    const double clip = file->duration();
    // Only a clip that may get a smaller window is read whole.
    if (!audioContext(clip, language, clip)) return std::nullopt;
    const std::optional<int> own = modelWindow(model);
    const std::optional<std::vector<float>> samples = file->floatSamples();
    if (!own || !samples) return std::nullopt;
    return audioContext(speechEnd(*samples, int(file->format().sampleRate)), language, clip, *own);
}

}  // namespace varnoli::EncoderWindow
