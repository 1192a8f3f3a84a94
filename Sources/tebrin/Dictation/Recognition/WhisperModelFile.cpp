#include "tebrin/Dictation/Recognition/WhisperModelFile.h"

#include "tebrin/Foundations/L10n.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnoli::WhisperModelFile {
namespace {

constexpr uint32_t ggmlMagic = 0x67676d6c;  // "ggml", little-endian

// The bounds of the format. whisper.cpp places its special tokens (end of text, the languages, the
// timestamps) at fixed numbers after the text tokens: English-only models have 51864 tokens,
// multilingual ones 51865, large-v3 and its turbo 51866 (one more language); any other count puts
// those tokens outside the decoder's logits. The audio window is 30 s (1500 encoder frames) and the
// decoder's context 448 tokens in every model; the largest models are 1280 wide with 32 layers, 128
// mel bands, and the filters weigh the 201 bins of whisper's 400-point FFT. The decoder's context
// holds its start (up to four tokens), the text before (half the context) and what it writes: a
// context too short for these makes whisper write past its cache (a text context of 2 crashed it).
constexpr int32_t fewestTokens = 51864, mostTokens = 51866;
constexpr int32_t maxAudioContext = 1500, minTextContext = 32, maxTextContext = 448;
constexpr int32_t maxState = 4096, maxLayers = 64, maxMels = 256;
constexpr int32_t fftBins = 201;
constexpr uint32_t maxTokenBytes = 1024;  // whisper's tokens are short byte strings
constexpr int32_t maxDimensions = 4, maxTensorName = 255;

// Elements per block and bytes per block of the tensor types whisper.cpp writes and reads.
struct TypeSize {
    int64_t block = 0, bytes = 0;
    bool known() const { return block > 0; }
};
constexpr int32_t typeF32 = 0, typeF16 = 1;

TypeSize typeSize(int32_t type) {
    switch (type) {
    case typeF32: return {1, 4};
    case typeF16: return {1, 2};
    case 2: return {32, 18};    // Q4_0
    case 3: return {32, 20};    // Q4_1
    case 6: return {32, 22};    // Q5_0
    case 7: return {32, 24};    // Q5_1
    case 8: return {32, 34};    // Q8_0
    case 10: return {256, 84};  // Q2_K
    case 11: return {256, 110}; // Q3_K
    case 12: return {256, 144}; // Q4_K
    case 13: return {256, 176}; // Q5_K
    case 14: return {256, 210}; // Q6_K
    case 30: return {1, 2};     // BF16
    default: return {};
    }
}

// The tensor type of the weight matrices for the header's file type (its thousands are the
// quantization version); none for a file type whisper.cpp does not load. The loader stops the
// process on one it does not know.
std::optional<int32_t> weightType(int32_t ftype) {
    if (ftype < 0) return std::nullopt;
    switch (ftype % 1000) {
    case 0: return typeF32;
    case 1: return typeF16;
    case 2: return 2;
    case 3: return 3;
    case 7: return 8;
    case 8: return 6;
    case 9: return 7;
    case 10: return 10;
    case 11: return 11;
    case 12: return 12;
    case 13: return 13;
    case 14: return 14;
    case 24: return 30;
    default: return std::nullopt;
    }
}

struct Bad {
    Refusal refusal;
};

[[noreturn]] void damaged(std::string detail) { throw Bad{{Problem::damaged, std::move(detail)}}; }

std::string number(int64_t value) { return std::to_string(value); }

class Cursor {
public:
    Cursor(int64_t size, const ReadAt& read) : size_(size), read_(read) {}
    int64_t position() const { return position_; }
    int64_t remaining() const { return size_ - position_; }

    int32_t i32(const std::string& what) {
        uint32_t value = u32(what);
        int32_t signedValue;
        std::memcpy(&signedValue, &value, sizeof value);
        return signedValue;
    }
    uint32_t u32(const std::string& what) {
        need(4, what);
        unsigned char bytes[4];
        if (!read_(position_, reinterpret_cast<char*>(bytes), 4)) unreadable();
        position_ += 4;
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    void skip(int64_t count, const std::string& what) {
        need(count, what);
        position_ += count;
    }

private:
    void need(int64_t count, const std::string& what) const {
        if (count < 0 || count > remaining()) damaged(what + " runs past the end of the file");
    }
    [[noreturn]] void unreadable() const {
        const int error = errno;
        if (error == 0) damaged("the file ends early at byte " + number(position_));
        throw Bad{{Problem::unreadable, std::string(std::strerror(error)) + " at byte " + number(position_)}};
    }
    int64_t size_;
    const ReadAt& read_;
    int64_t position_ = 0;
};

void require(bool holds, const std::string& detail) {
    if (!holds) damaged(detail);
}

// The weight tensors a model of this shape has, and what the loader allocates for them.
struct Weights {
    int64_t count = 0, bytes = 0;
    void add(TypeSize type, int64_t columns, int64_t rows, int64_t tensors = 1) {
        count += tensors;
        bytes += tensors * (columns / type.block * type.bytes * rows);
    }
};

// As the loader lays them out: the encoder's positions and convolutions, then per layer its
// attention and feed-forward blocks; the decoder's positions, token embedding and final norm,
// then per layer the same blocks and the cross-attention. Vectors are F32, the convolutions F16
// (F32 in an F32 model), the matrices of the weight type.
Weights weightsOf(const Layout& l, TypeSize weight, TypeSize convolution) {
    const TypeSize f32 = typeSize(typeF32);
    const int64_t s = l.audioState, t = l.textState;
    Weights w;
    w.add(f32, s, l.audioContext);
    w.add(convolution, 3, int64_t(l.mels) * s);
    w.add(convolution, 3, s * s);
    w.add(f32, 1, s, 2);  // the two convolutions' biases
    w.add(f32, s, 1, 2);  // the final norm
    auto block = [&](int64_t width) {
        w.add(f32, width, 1, 8);      // two norms, the query, value and output biases, the second projection's
        w.add(f32, 4 * width, 1);     // the first projection's bias
        w.add(weight, width, 4 * width);
        w.add(weight, 4 * width, width);
        w.add(weight, width, width, 4);  // query, key, value, output
    };
    for (int32_t i = 0; i < l.audioLayers; ++i) block(s);
    w.add(f32, t, l.textContext);
    w.add(weight, t, l.vocabulary);
    w.add(f32, t, 1, 2);
    for (int32_t i = 0; i < l.textLayers; ++i) {
        block(t);
        w.add(f32, t, 1, 5);          // cross-attention: its norm, the query, value and output biases
        w.add(weight, t, t, 4);
    }
    return w;
}

Layout readHeader(Cursor& cursor) {
    if (cursor.remaining() < 4 || cursor.u32("the magic") != ggmlMagic)
        throw Bad{{Problem::notWhisper, "not in whisper's ggml format (it does not begin with \"ggml\")"}};
    Layout l;
    for (int32_t* field : {&l.vocabulary, &l.audioContext, &l.audioState, &l.audioHeads, &l.audioLayers, &l.textContext,
                           &l.textState, &l.textHeads, &l.textLayers, &l.mels, &l.ftype})
        *field = cursor.i32("the header");
    require(l.vocabulary >= fewestTokens && l.vocabulary <= mostTokens,
            "the vocabulary of " + number(l.vocabulary) + " tokens is not whisper's (51864 to 51866)");
    require(l.audioContext >= 1 && l.audioContext <= maxAudioContext, "the audio context of " + number(l.audioContext) + " is out of bounds");
    require(l.textContext >= minTextContext && l.textContext <= maxTextContext, "the text context of " + number(l.textContext) + " is out of bounds");
    require(l.audioState >= 1 && l.audioState <= maxState && l.textState == l.audioState,
            "the widths " + number(l.audioState) + " and " + number(l.textState) + " are out of bounds or differ");
    for (const auto& [heads, layers, side] : {std::tuple{l.audioHeads, l.audioLayers, "encoder"}, std::tuple{l.textHeads, l.textLayers, "decoder"}}) {
        require(heads >= 1 && heads <= l.audioState && l.audioState % heads == 0,
                std::string("the ") + side + "'s " + number(heads) + " heads do not divide its width");
        require(layers >= 1 && layers <= maxLayers, std::string("the ") + side + "'s " + number(layers) + " layers are out of bounds");
    }
    require(l.mels >= 1 && l.mels <= maxMels, number(l.mels) + " mel bands are out of bounds");
    return l;
}

Layout read(Cursor& cursor) {
    Layout l = readHeader(cursor);
    const std::optional<int32_t> weightTypeId = weightType(l.ftype);
    require(weightTypeId.has_value(), "the file type " + number(l.ftype) + " is not one whisper.cpp loads");
    const TypeSize weight = typeSize(*weightTypeId);
    require(l.audioState % weight.block == 0, "the width " + number(l.audioState) + " is not whole blocks of the weights' type");

    const int32_t filterMels = cursor.i32("the mel filters"), filterBins = cursor.i32("the mel filters");
    require(filterMels == l.mels && filterBins == fftBins, "the mel filters are " + number(filterMels) + " by " +
                                                               number(filterBins) + ", not " + number(l.mels) + " by 201");
    cursor.skip(int64_t(filterMels) * filterBins * 4, "the mel filters");

    l.tokens = cursor.i32("the vocabulary");
    require(l.tokens >= 0 && l.tokens <= l.vocabulary, "the vocabulary lists " + number(l.tokens) + " tokens of " + number(l.vocabulary));
    for (int32_t i = 0; i < l.tokens; ++i) {
        const uint32_t length = cursor.u32("vocabulary entry " + number(i));
        require(length <= maxTokenBytes, "vocabulary entry " + number(i) + " is " + number(length) + " bytes long");
        cursor.skip(length, "vocabulary entry " + number(i));
    }

    const Weights expected = weightsOf(l, weight, *weightTypeId == typeF32 ? typeSize(typeF32) : typeSize(typeF16));
    l.tensorCount = expected.count;
    l.tensorBytes = expected.bytes;
    require(expected.bytes <= cursor.remaining(), "the model's shape needs " + number(expected.bytes) +
                                                      " bytes of weights, and the file holds " + number(cursor.remaining()) + " after its vocabulary");
    int64_t records = 0, data = 0;
    while (cursor.remaining() > 0) {
        const std::string record = "tensor record " + number(records);
        require(records < expected.count, "the file holds more than the model's " + number(expected.count) + " tensors");
        const int32_t dimensions = cursor.i32(record), nameBytes = cursor.i32(record), type = cursor.i32(record);
        require(dimensions >= 1 && dimensions <= maxDimensions, record + " has " + number(dimensions) + " dimensions");
        int64_t extent[maxDimensions] = {1, 1, 1, 1};
        int64_t elements = 1;
        for (int32_t d = 0; d < dimensions; ++d) {
            extent[d] = cursor.i32(record);
            require(extent[d] >= 1, record + " has an extent of " + number(extent[d]));
            elements *= extent[d];
            require(elements <= INT32_MAX, record + " has more elements than the loader counts");
        }
        require(nameBytes >= 1 && nameBytes <= maxTensorName, record + " has a name of " + number(nameBytes) + " bytes");
        cursor.skip(nameBytes, record + "'s name");
        const TypeSize size = typeSize(type);
        require(size.known() && extent[0] % size.block == 0, record + " is of type " + number(type) + ", which whisper.cpp does not read here");
        const int64_t bytes = extent[0] / size.block * size.bytes * extent[1] * extent[2] * extent[3];
        cursor.skip(bytes, record + "'s data");
        ++records;
        data += bytes;
    }
    require(records == expected.count, "the file holds " + number(records) + " tensors, where the model has " + number(expected.count));
    require(data == expected.bytes, "the tensors hold " + number(data) + " bytes, where the model's shape needs " + number(expected.bytes));
    return l;
}

// Reads of a file in place, through a small window: the vocabulary is read in order, and each
// tensor record's header is one read between the data that the check skips.
class FileWindow {
public:
    explicit FileWindow(int fd) : fd_(fd) {}
    bool read(int64_t offset, char* into, size_t count) {
        if (offset < start_ || offset + int64_t(count) > start_ + int64_t(bytes_.size())) {
            bytes_.assign(std::max(count, windowBytes), '\0');
            size_t got = 0;
            while (got < bytes_.size()) {
                const ssize_t n = ::pread(fd_, bytes_.data() + got, bytes_.size() - got, off_t(offset + int64_t(got)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                if (n == 0) break;
                got += size_t(n);
            }
            bytes_.resize(got);
            start_ = offset;
            if (got < count) {
                errno = 0;  // the file is shorter than it was
                return false;
            }
        }
        std::memcpy(into, bytes_.data() + (offset - start_), count);
        return true;
    }

private:
    static constexpr size_t windowBytes = 4096;
    int fd_;
    std::string bytes_;
    int64_t start_ = 0;
};

// The verdicts on the files checked lately, by the file's identity and last change: every
// dictation checks its model (and the preview's), and a model does not change between dictations.
// A file written since has another change time, or size, and is checked again.
class Verdicts {
public:
    using Key = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t>;
    static Key keyOf(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    }
    std::optional<std::optional<Refusal>> find(const Key& key) {
        std::lock_guard guard(lock_);
        for (const auto& [known, verdict] : known_)
            if (known == key) return verdict;
        return std::nullopt;
    }
    void keep(const Key& key, std::optional<Refusal> verdict) {
        std::lock_guard guard(lock_);
        if (known_.size() >= kept) known_.erase(known_.begin());
        known_.emplace_back(key, std::move(verdict));
    }

private:
    static constexpr size_t kept = 8;  // the model, the preview's, and a few the user tried
    std::mutex lock_;
    std::vector<std::pair<Key, std::optional<Refusal>>> known_;
};

Verdicts& verdicts() {
    static Verdicts shared;
    return shared;
}

}  // namespace

std::variant<Layout, Refusal> check(int64_t fileBytes, const ReadAt& read) {
    errno = 0;
    Cursor cursor(fileBytes, read);
    try {
        return WhisperModelFile::read(cursor);
    } catch (const Bad& bad) {
        return bad.refusal;
    }
}

std::variant<Layout, Refusal> check(std::string_view bytes) {
    return check(int64_t(bytes.size()), [bytes](int64_t offset, char* into, size_t count) {
        std::memcpy(into, bytes.data() + offset, count);  // the cursor reads only within the size
        return true;
    });
}

std::optional<FileRefusal> refusal(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    auto unreadable = [&](int error) {
        const std::string reason = std::strerror(error);
        return FileRefusal{L10n::localized("dictation.model.file.unreadable", {name, reason}), "cannot be read: " + reason};
    };
    auto notRegular = [&] { return FileRefusal{L10n::localized("dictation.model.file.notRegular", {name}), "is not a regular file"}; };
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return unreadable(errno);  // ELOOP: "Too many levels of symbolic links"
    if (!S_ISREG(info.st_mode)) return notRegular();
    // Non-blocking: a file swapped for a pipe after the look above still cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return notRegular();
    const Verdicts::Key key = Verdicts::keyOf(info);
    std::optional<std::optional<Refusal>> known = verdicts().find(key);
    if (!known) {
        FileWindow window(fd);
        const auto checked = check(info.st_size, [&window](int64_t offset, char* into, size_t count) { return window.read(offset, into, count); });
        const auto* refusedNow = std::get_if<Refusal>(&checked);
        if (refusedNow && refusedNow->problem == Problem::unreadable)
            return FileRefusal{L10n::localized("dictation.model.file.unreadable", {name, refusedNow->detail}), "cannot be read: " + refusedNow->detail};
        known = refusedNow ? std::optional(*refusedNow) : std::nullopt;
        verdicts().keep(key, *known);
    }
    const std::optional<Refusal>& refused = *known;
    if (!refused) return std::nullopt;
    if (refused->problem == Problem::notWhisper)
        return FileRefusal{L10n::localized("dictation.model.file.notWhisper", {name}), refused->detail};
    return FileRefusal{L10n::localized("dictation.model.file.damaged", {name}), refused->detail};
}

std::optional<Layout> shapeOf(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info{};
    char header[4 + 11 * 4];
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    if (!read) return std::nullopt;
    const ReadAt fromHeader = [&header](int64_t offset, char* into, size_t count) {
        std::memcpy(into, header + offset, count);
        return true;
    };
    Cursor cursor(sizeof header, fromHeader);
    try {
        return readHeader(cursor);
    } catch (const Bad&) {
        return std::nullopt;
    }
}

}  // namespace varnoli::WhisperModelFile
