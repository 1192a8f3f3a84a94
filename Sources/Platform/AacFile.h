#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace varnoli {

// A failed read or write of a sound file; what() is the reason, for the log and an alert.
struct SoundFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An MPEG-4 file of AAC sound (.m4a), read as the float samples of its first channel, piece by
// piece. Only a regular file is read, a link in its place is not followed, and only the MPEG-4
// container and the AAC decoder take part (a file names no other file that would be opened).
// FFmpeg's libraries are opened by the first file (linux/FfmpegAacFile.cpp).
class AacFileReader {
public:
    static constexpr uint64_t maximumBytes = uint64_t(1) << 30;
    // Rates outside these are not those of a recording.
    static constexpr int minimumRate = 8000, maximumRate = 48000;

    // Throws SoundFileError for anything but such a file, or when the libraries cannot be opened.
    static std::unique_ptr<AacFileReader> open(const std::filesystem::path& path);
    virtual ~AacFileReader() = default;

    virtual int sampleRate() const = 0;
    // The length in frames that the file declares; 0 when it declares none.
    virtual uint64_t frames() const = 0;
    // Up to `count` further samples, never past the declared length; fewer only at the end, none
    // after it. Throws SoundFileError for a damaged file.
    virtual std::vector<float> read(size_t count) = 0;
};

// Writes a new MPEG-4 file of mono AAC. The file is created with `mode`, never over an existing
// file or through a link; one that was not finished is incomplete, and its caller removes it.
class AacFileWriter {
public:
    // Throws SoundFileError when the file cannot be created or the encoder cannot be opened.
    static std::unique_ptr<AacFileWriter> create(const std::filesystem::path& path, int sampleRate, int bitRate,
                                                 mode_t mode);
    virtual ~AacFileWriter() = default;

    virtual void write(const float* samples, size_t count) = 0;
    // Encodes what is left, completes the file and flushes it to the disk. Throws SoundFileError.
    virtual void finish() = 0;
};

}  // namespace varnoli
