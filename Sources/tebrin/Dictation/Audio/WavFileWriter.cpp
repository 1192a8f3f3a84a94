/*
 * Streams samples into a WAV file whose length is not known until the end. Opening writes a header
 * for zero samples, appending adds the samples behind it and counts them, and closing overwrites
 * the header with the real sizes. The descriptor is the state all three share: it is negative
 * whenever no file is open.
 */
#include "tebrin/Dictation/Audio/WavFileWriter.h"

#include "tebrin/Dictation/Audio/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace varnoli {
namespace {

// One write may take fewer bytes than asked, so the loop advances by what was taken; a signal's
// interruption is simply tried again.
std::optional<std::string> writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return std::nullopt;
}

}  // namespace

WavFileWriter::~WavFileWriter() { close(); }

std::optional<std::string> WavFileWriter::open(const std::filesystem::path& path, int sampleRate) {
    close();
    // O_EXCL makes an existing path an error instead of truncating it.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return std::string(std::strerror(errno));
    sampleRate_ = sampleRate;
    frames_ = 0;
    const std::string header = Recorder::wavData({}, sampleRate);
    if (auto error = writeAll(fd_, header.data(), header.size())) {
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    return std::nullopt;
}

std::optional<std::string> WavFileWriter::append(const int16_t* samples, size_t count) {
    if (fd_ < 0) return std::string("the file is not open");
    std::string bytes(count * 2, '\0');
    // Stores each sample low byte first, whatever the machine's own order: -2 is 0xfffe and
    // becomes fe, ff.
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    if (auto error = writeAll(fd_, bytes.data(), bytes.size())) return error;
    frames_ += static_cast<int64_t>(count);
    return std::nullopt;
}

std::optional<std::string> WavFileWriter::close() {
    // A second close does nothing, so the destructor may follow an explicit one.
    if (fd_ < 0) return std::nullopt;
    // The header of the same samples, written over the provisional one.
    std::string header = Recorder::wavData({}, sampleRate_);
    // Two bytes per mono sample: 16000 frames give 32000 data bytes at offset 40 and 32036 at
    // offset 4, stored as 24 7d 00 00.
    const uint32_t dataBytes = static_cast<uint32_t>(frames_ * 2);
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<char>(((dataBytes + 36) >> (8 * i)) & 0xff);
        header[40 + i] = static_cast<char>((dataBytes >> (8 * i)) & 0xff);
    }
    std::optional<std::string> error;
    if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) error = std::strerror(errno);
    if (::close(fd_) != 0 && !error) error = std::strerror(errno);
    fd_ = -1;
    return error;
}

}  // namespace varnoli
