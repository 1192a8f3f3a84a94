#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The sample format a WAV file declares in its "fmt " chunk.
struct WavFormat {
    uint16_t encoding = 0;       // the format tag: 1 is integer PCM
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;     // bytes of one frame
    uint16_t bitsPerSample = 0;
    std::string chunk;           // the chunk's body as the file holds it, written again into a copy
    // 16-bit integer PCM whose frames are what the header says they are.
    bool isPCM16() const { return encoding == 1 && bitsPerSample == 16 && channels > 0 && blockAlign == 2 * channels; }
};

// One WAV file, recordings and sounds alike: its RIFF chunks are walked with every size checked
// against what the file holds, the "fmt " chunk read and the "data" chunk found; frames are read on
// demand, so a long recording is never read whole unless asked for. A data size that was never
// filled in, or that overstates the file, counts the frames the file really holds.
class WavFile {
public:
    // Opened without waiting (a pipe named as the file cannot hold the reader) and read only when
    // it is a regular file; none when it is not a WAV file with frames.
    static std::optional<WavFile> open(const std::filesystem::path& path);
    // The same for a file already in memory.
    static std::optional<WavFile> parse(std::string bytes);

    const WavFormat& format() const { return format_; }
    uint64_t frames() const { return frames_; }
    // The length in seconds.
    double duration() const { return double(frames_) / double(format_.sampleRate); }
    // The raw bytes of `count` frames from `first`, both clamped to the file; none when a read fails.
    std::optional<std::string> readFrames(uint64_t first, uint64_t count) const;
    // The 16-bit PCM frames from `first` on, as floats in [-1, 1), channels interleaved; none unless
    // the file is 16-bit PCM.
    std::optional<std::vector<float>> floatSamples(uint64_t first = 0) const;

    // A whole file in `format` holding the frames' bytes.
    static std::string encode(const WavFormat& format, std::string_view frameBytes);

    struct Source;  // the open file or the bytes in memory

private:
    WavFile() = default;
    static std::optional<WavFile> walk(std::shared_ptr<const Source> source);
    std::shared_ptr<const Source> source_;
    WavFormat format_;
    uint64_t dataOffset_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace varnoli
