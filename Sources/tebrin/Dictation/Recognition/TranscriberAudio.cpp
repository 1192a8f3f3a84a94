#include "tebrin/Dictation/Recognition/Transcriber.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>

// How long a recording is, read from its WAV header, and the recognition time that buys.
namespace varnoli::Transcriber {

namespace {

// A WAV file names few chunks before its samples; more than this is not a recording.
constexpr int maximumChunks = 64;

uint32_t little32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

std::optional<double> audioDuration(std::istream& wav) {
    std::array<unsigned char, 12> riff{};
    if (!wav.read(reinterpret_cast<char*>(riff.data()), riff.size())) return std::nullopt;
    if (std::string_view(reinterpret_cast<char*>(riff.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<char*>(riff.data()) + 8, 4) != "WAVE")
        return std::nullopt;
    wav.seekg(0, std::ios::end);
    const std::streamoff fileSize = wav.tellg();
    std::streamoff at = 12;
    uint32_t sampleRate = 0, blockAlign = 0;
    for (int chunk = 0; chunk < maximumChunks && at + 8 <= fileSize; ++chunk) {
        std::array<unsigned char, 24> head{};
        wav.clear();
        wav.seekg(at);
        const auto available = std::min<std::streamoff>(fileSize - at, std::streamoff(head.size()));
        if (!wav.read(reinterpret_cast<char*>(head.data()), available)) return std::nullopt;
        const std::string_view id(reinterpret_cast<char*>(head.data()), 4);
        const uint32_t size = little32(head.data() + 4);
        if (id == "fmt " && size >= 16 && available >= 24) {
            sampleRate = little32(head.data() + 12);
            blockAlign = uint32_t(head[20]) | uint32_t(head[21]) << 8;
        } else if (id == "data") {
            if (sampleRate == 0 || blockAlign == 0) return std::nullopt;
            // A header whose size was never filled in (or overstates it) counts what the file holds.
            const uint64_t bytes = std::min<uint64_t>(size, uint64_t(fileSize - at - 8));
            const uint64_t frames = bytes / blockAlign;
            if (frames == 0) return std::nullopt;
            return double(frames) / double(sampleRate);
        }
        at += 8 + std::streamoff(size) + (size & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

std::optional<double> audioDuration(const std::filesystem::path& wav) {
    // Opened without waiting and read only as a regular file: a pipe named as the recording
    // would otherwise hold the dictation before whisper-cli is even started.
    int fd = ::open(wav.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);  // closes fd
    std::istream file(&buffer);
    return audioDuration(file);
}

double deadline(std::optional<double> duration) { return duration ? std::max(4 * *duration, 60.0) : 120.0; }

double deadline(const std::filesystem::path& wav) { return deadline(audioDuration(wav)); }

}  // namespace varnoli::Transcriber
