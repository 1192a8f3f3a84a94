#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

// Writes a 16 kHz mono 16-bit WAV file as the samples arrive: the 44-byte header first, its sizes
// filled in when the file is closed. The file is created owner-only and never over an existing one.
class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // The error's text when the file cannot be created.
    std::optional<std::string> open(const std::filesystem::path& path, int sampleRate);
    std::optional<std::string> append(const int16_t* samples, size_t count);
    int64_t frames() const { return frames_; }
    // Completes the header; the error's text when that fails.
    std::optional<std::string> close();

private:
    int fd_ = -1;
    int sampleRate_ = 16000;
    int64_t frames_ = 0;
};

}  // namespace varnoli
