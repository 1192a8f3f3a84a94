/*
 * Reads WAV data from an open file or from memory through one bounds-checked read call, and writes
 * WAV bytes back out. open() and parse() each build a source and pass it to walk(), which steps
 * from chunk to chunk until it has a format and then the samples. It keeps only the offset and
 * frame count of the samples; readFrames() and floatSamples() fetch them later from the same
 * source. That source is shared by copies of the object, and its descriptor closes with the last
 * of them.
 */
#include "Platform/WavFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {

struct WavFile::Source {
    int fd = -1;        // an open regular file, or -1 for bytes in memory
    std::string bytes;
    uint64_t size = 0;
    ~Source() {
        if (fd >= 0) ::close(fd);
    }
    // Exactly `length` bytes from `offset`; none when the file holds fewer or a read fails.
    std::optional<std::string> read(uint64_t offset, size_t length) const {
        // The offset is tested first so that the subtraction cannot wrap below zero.
        if (offset > size || length > size - offset) return std::nullopt;
        if (fd < 0) return bytes.substr(size_t(offset), length);
        std::string out(length, '\0');
        size_t done = 0;
        while (done < length) {
            // pread takes its own offset, so copies sharing the descriptor do not disturb one
            // another's position. It may return fewer bytes than asked, hence the loop.
            ssize_t n = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 means the file has become shorter than the size noted at opening.
            if (n <= 0) return std::nullopt;
            done += size_t(n);
        }
        return out;
    }
};

namespace {

// A WAV file names few chunks before its samples; more than this is not a recording.
constexpr int maximumChunks = 64;
// "fmt " holds 16 bytes, 18 or 40 with an extension; anything far larger is not a format.
constexpr uint32_t maximumFormatChunk = 256;

// Builds a little-endian number from its highest byte down: the bytes 80 3e give 0x3e80, which is
// 16000. The uint8_t cast keeps bytes above 0x7f from being sign-extended. The caller makes sure
// that `at + width` lies within the bytes.
uint32_t little(std::string_view bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

void put(std::string& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

std::optional<WavFormat> formatOf(std::string chunk) {
    if (chunk.size() < 16) return std::nullopt;
    WavFormat format;
    format.encoding = uint16_t(little(chunk, 0, 2));
    format.channels = uint16_t(little(chunk, 2, 2));
    format.sampleRate = little(chunk, 4, 4);
    format.blockAlign = uint16_t(little(chunk, 12, 2));
    format.bitsPerSample = uint16_t(little(chunk, 14, 2));
    // Moved last, since every field above is read out of it.
    format.chunk = std::move(chunk);
    return format;
}

}  // namespace

std::optional<WavFile> WavFile::walk(std::shared_ptr<const Source> source) {
    auto riff = source->read(0, 12);
    if (!riff || riff->compare(0, 4, "RIFF") != 0 || riff->compare(8, 4, "WAVE") != 0) return std::nullopt;
    std::optional<WavFormat> format;
    uint64_t at = 12;
    for (int chunk = 0; chunk < maximumChunks && at + 8 <= source->size; ++chunk) {
        auto head = source->read(at, 8);
        if (!head) return std::nullopt;
        const uint32_t size = little(*head, 4, 4);
        const uint64_t body = at + 8;
        if (head->compare(0, 4, "fmt ") == 0) {
            if (size > maximumFormatChunk) return std::nullopt;
            auto bytes = source->read(body, size);
            if (!bytes || !(format = formatOf(std::move(*bytes)))) return std::nullopt;
        } else if (head->compare(0, 4, "data") == 0) {
            // The format has to come before the samples. The block alignment divides the byte
            // count below and the sample rate divides in duration(), so zero is refused for both.
            if (!format || format->sampleRate == 0 || format->blockAlign == 0) return std::nullopt;
            WavFile file;
            file.format_ = std::move(*format);
            file.dataOffset_ = body;
            // The smaller of the declared size and what follows the header wins, and a partial
            // last frame is dropped. With 32,000 bytes left, a declared 0xffffffff and 2-byte
            // frames, this gives 16,000 frames. The loop condition keeps `body` within the file,
            // so the subtraction cannot wrap.
            file.frames_ = std::min<uint64_t>(size, source->size - body) / file.format_.blockAlign;
            if (file.frames_ == 0) return std::nullopt;
            file.source_ = std::move(source);
            return file;
        }
        // Summed in 64 bits, so a huge declared size moves past the end and ends the loop instead
        // of wrapping back. A chunk of 5 bytes advances by 6.
        at = body + uint64_t(size) + (size & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

std::optional<WavFile> WavFile::open(const std::filesystem::path& path) {
    auto source = std::make_shared<Source>();
    // O_NONBLOCK lets the open of a pipe return at once, and the fstat check then turns it away.
    // On that early return the source's destructor closes the descriptor.
    source->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status{};
    if (source->fd < 0 || ::fstat(source->fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    source->size = uint64_t(status.st_size);
    return walk(std::move(source));
}

std::optional<WavFile> WavFile::parse(std::string bytes) {
    auto source = std::make_shared<Source>();
    // Taken before the move, which leaves `bytes` unspecified.
    source->size = bytes.size();
    source->bytes = std::move(bytes);
    return walk(std::move(source));
}

std::optional<std::string> WavFile::readFrames(uint64_t first, uint64_t count) const {
    // Clamping `first` before `count` keeps `frames_ - first` from wrapping; a start past the end
    // yields an empty string, not a failure.
    first = std::min(first, frames_);
    count = std::min(count, frames_ - first);
    return source_->read(dataOffset_ + first * format_.blockAlign, size_t(count * format_.blockAlign));
}

std::optional<std::vector<float>> WavFile::floatSamples(uint64_t first) const {
    if (!format_.isPCM16()) return std::nullopt;
    // Asking for all frames is enough, as readFrames() cuts the count to what remains after
    // `first`.
    auto bytes = readFrames(first, frames_);
    if (!bytes) return std::nullopt;
    std::vector<float> samples(bytes->size() / 2);
    // The int16_t cast restores the sign: 0x8000 becomes -32768 and so -1.0, while the largest
    // value, 32767, stays just below 1.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int16_t(little(*bytes, 2 * i, 2))) / 32768.0f;
    return samples;
}

std::string WavFile::encode(const WavFormat& format, std::string_view frameBytes) {
    std::string out = "RIFF";
    const size_t padding = frameBytes.size() & 1;
    // The RIFF size counts everything after its own field. A 16-byte format and 32,000 sample
    // bytes give 4 + 8 + 16 + 8 + 32,000 = 32,036, in a file of 32,044 bytes. Padding counts here
    // but not in a chunk's own size field.
    put(out, uint32_t(4 + 8 + format.chunk.size() + (format.chunk.size() & 1) + 8 + frameBytes.size() + padding), 4);
    out += "WAVEfmt ";
    put(out, uint32_t(format.chunk.size()), 4);
    out += format.chunk;
    if (format.chunk.size() & 1) out.push_back('\0');
    out += "data";
    put(out, uint32_t(frameBytes.size()), 4);
    out.append(frameBytes);
    if (padding) out.push_back('\0');
    return out;
}

}  // namespace varnoli
