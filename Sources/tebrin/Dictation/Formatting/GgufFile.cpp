#include "tebrin/Dictation/Formatting/GgufFile.h"

#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::GgufFile {
namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr uint32_t stringType = 8, arrayType = 9;
constexpr size_t maxTensorName = 63;  // the runtime's names hold 64 bytes with the terminator
constexpr uint32_t maxDimensions = 4;

// Block size and bytes per block of each tensor type the runtime reads; a zero block is a type it
// no longer knows.
struct TypeSize {
    int64_t block = 0, bytes = 0;
};
TypeSize typeSize(uint32_t type) {
    static constexpr std::array<TypeSize, 43> table = {{
        {1, 4},     {1, 2},     {32, 18},  {32, 20},  {0, 0},    {0, 0},    {32, 22},   {32, 24},  {32, 34},
        {32, 36},   {256, 84},  {256, 110}, {256, 144}, {256, 176}, {256, 210}, {256, 292}, {256, 66}, {256, 74},
        {256, 98},  {256, 50},  {32, 18},  {256, 110}, {256, 82}, {256, 136}, {1, 1},     {1, 2},    {1, 4},
        {1, 8},     {1, 8},     {256, 56}, {1, 2},     {0, 0},    {0, 0},    {0, 0},     {256, 54}, {256, 66},
        {0, 0},     {0, 0},     {0, 0},    {32, 17},  {64, 36},  {128, 18}, {64, 18},
    }};
    return type < table.size() ? table[type] : TypeSize{};
}

// Bytes of one scalar metadata value; 0 for strings, arrays and unknown types.
int64_t scalarBytes(uint32_t type) {
    switch (type) {
    case 0: case 1: case 7: return 1;
    case 2: case 3: return 2;
    case 4: case 5: case 6: return 4;
    case 10: case 11: case 12: return 8;
    default: return 0;
    }
}

struct BadHeader {
    Problem problem;
};

class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }

    template <class T>
    T read() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    std::string_view string() {
        const auto length = read<uint64_t>();
        need(length);
        std::string_view text = bytes_.substr(position_, size_t(length));
        position_ += size_t(length);
        return text;
    }
    void skip(uint64_t count) {
        need(count);
        position_ += size_t(count);
    }

private:
    void need(uint64_t count) const {
        if (count > remaining()) throw BadHeader{Problem::truncated};
    }
    std::string_view bytes_;
    size_t position_ = 0;
};

void refuse() { throw BadHeader{Problem::notGguf}; }

int64_t checkedProduct(int64_t a, int64_t b) {
    if (a != 0 && b > int64Max / a) refuse();
    return a * b;
}

int64_t padded(int64_t value, int64_t alignment) {
    if (value > int64Max - alignment) refuse();
    return (value + alignment - 1) / alignment * alignment;
}

// One metadata value; arrays hold scalars or strings, never further arrays. An array's element
// count, else 0.
uint64_t skipValue(Cursor& cursor, uint32_t type) {
    if (type == stringType) {
        cursor.string();
        return 0;
    }
    if (type == arrayType) {
        const auto elementType = cursor.read<uint32_t>();
        const auto count = cursor.read<uint64_t>();
        if (elementType == stringType) {
            for (uint64_t i = 0; i < count; ++i) cursor.string();  // ends at the bytes' end at the latest
            return count;
        }
        const int64_t size = scalarBytes(elementType);
        if (size == 0) refuse();
        if (count > cursor.remaining() / uint64_t(size)) throw BadHeader{Problem::truncated};
        cursor.skip(count * uint64_t(size));
        return count;
    }
    const int64_t size = scalarBytes(type);
    if (size == 0) refuse();
    cursor.skip(uint64_t(size));
    return 0;
}

// An unsigned or signed integer value of at most `most`; 0 for another type or a larger value.
int64_t integerValue(Cursor& cursor, uint32_t type, int64_t most) {
    int64_t value = 0;
    switch (type) {
    case 4: value = cursor.read<uint32_t>(); break;
    case 5: value = cursor.read<int32_t>(); break;
    case 10: value = int64_t(std::min<uint64_t>(cursor.read<uint64_t>(), uint64_t(int64Max))); break;
    case 11: value = cursor.read<int64_t>(); break;
    default: skipValue(cursor, type); return 0;
    }
    return value > 0 && value <= most ? value : 0;
}

// The field of the shape a key states ("llama.block_count": the layers), of any architecture.
int64_t* shapeField(Layout& layout, std::string_view key) {
    const std::pair<std::string_view, int64_t*> fields[] = {
        {".block_count", &layout.layers},           {".embedding_length", &layout.width},
        {".attention.head_count", &layout.heads},   {".attention.head_count_kv", &layout.kvHeads},
        {".attention.key_length", &layout.headWidth}};
    for (const auto& [suffix, field] : fields)
        if (key.ends_with(suffix)) return field;
    return nullptr;
}

Layout parse(std::string_view bytes) {
    Cursor cursor(bytes);
    if (bytes.size() < 4) {
        if (std::string_view("GGUF").starts_with(bytes)) throw BadHeader{Problem::truncated};
        refuse();
    }
    if (bytes.substr(0, 4) != "GGUF") refuse();
    cursor.skip(4);
    Layout layout;
    layout.version = cursor.read<uint32_t>();
    if (layout.version < 2 || layout.version > 3) refuse();
    const auto tensors = cursor.read<uint64_t>();
    const auto keys = cursor.read<uint64_t>();
    if (tensors > uint64_t(int64Max) || keys > uint64_t(int64Max)) refuse();
    layout.tensorCount = int64_t(tensors);

    int64_t alignment = 32;
    for (uint64_t i = 0; i < keys; ++i) {  // each pass takes bytes: the loop ends at the bytes' end
        const std::string_view key = cursor.string();
        const auto type = cursor.read<uint32_t>();
        if (key == "general.alignment") {
            if (type != 4) refuse();
            const auto value = cursor.read<uint32_t>();
            if (value == 0 || (value & (value - 1)) != 0) refuse();
            alignment = value;
            continue;
        }
        if (int64_t* field = shapeField(layout, key)) {
            *field = integerValue(cursor, type, int64_t(1) << 20);
            continue;
        }
        const uint64_t elements = skipValue(cursor, type);
        if (key == "tokenizer.ggml.tokens") layout.vocabulary = int64_t(std::min<uint64_t>(elements, uint64_t(1) << 24));
    }

    int64_t total = 0, required = 0;
    for (uint64_t i = 0; i < tensors; ++i) {
        if (cursor.string().size() > maxTensorName) refuse();
        const auto dimensions = cursor.read<uint32_t>();
        if (dimensions > maxDimensions) refuse();
        std::array<int64_t, maxDimensions> extent{1, 1, 1, 1};
        for (uint32_t d = 0; d < dimensions; ++d) {
            extent[d] = cursor.read<int64_t>();
            if (extent[d] < 0) refuse();
        }
        const TypeSize size = typeSize(cursor.read<uint32_t>());
        if (size.block == 0 || extent[0] % size.block != 0) refuse();
        int64_t bytesOfTensor = checkedProduct(extent[0] / size.block, size.bytes);
        for (uint32_t d = 1; d < maxDimensions; ++d) bytesOfTensor = checkedProduct(bytesOfTensor, extent[d]);
        const auto offset = cursor.read<uint64_t>();
        if (offset != uint64_t(total)) refuse();  // the runtime wants the tensors packed in order
        if (bytesOfTensor > int64Max - total) refuse();
        required = total + bytesOfTensor;
        total = padded(required, alignment);
    }
    layout.dataStart = tensors > 0 ? padded(int64_t(cursor.position()), alignment) : int64_t(cursor.position());
    if (total > int64Max - layout.dataStart) refuse();
    layout.requiredBytes = layout.dataStart + required;
    layout.completeBytes = layout.dataStart + total;
    return layout;
}

std::string fileName(const std::filesystem::path& path) { return path.filename().string(); }

// Up to `count` bytes from the file's start; short only at its end.
std::optional<std::string> readStart(int fd, size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// The header is read in two steps: most models' fit the first, a large vocabulary the second.
constexpr std::array<size_t, 2> headerReads = {size_t(4) << 20, size_t(96) << 20};

}  // namespace

std::variant<Layout, Problem> readHeader(std::string_view bytes) {
    try {
        return parse(bytes);
    } catch (const BadHeader& bad) {
        return bad.problem;
    }
}

namespace {

// The header of the open file of `fileBytes`; none when a read failed (errno says why).
std::optional<std::variant<Layout, Problem>> headerOf(int fd, int64_t fileBytes) {
    std::variant<Layout, Problem> header = Problem::truncated;
    for (size_t count : headerReads) {
        const auto bytes = readStart(fd, count);
        if (!bytes) return std::nullopt;
        header = readHeader(*bytes);
        if (!std::holds_alternative<Problem>(header) || std::get<Problem>(header) != Problem::truncated) break;
        if (int64_t(bytes->size()) >= fileBytes) break;  // the whole file was read
    }
    return header;
}

}  // namespace

std::optional<Layout> layoutOf(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info{};
    std::optional<std::variant<Layout, Problem>> header;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) header = headerOf(fd, info.st_size);
    ::close(fd);
    if (!header || !std::holds_alternative<Layout>(*header)) return std::nullopt;
    return std::get<Layout>(*header);
}

std::optional<std::string> problem(const std::filesystem::path& path) {
    const std::string name = fileName(path);
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return L10n::localized("dictation.model.file.unreadable", {name, std::string(std::strerror(errno))});
    if (!S_ISREG(info.st_mode)) return L10n::localized("dictation.model.file.notRegular", {name});
    // Non-blocking: a file swapped for a pipe after the look above still cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return L10n::localized("dictation.model.file.unreadable", {name, std::string(std::strerror(errno))});
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return L10n::localized("dictation.model.file.notRegular", {name});
    const int64_t fileBytes = info.st_size;
    const std::optional<std::variant<Layout, Problem>> header = headerOf(fd, fileBytes);
    if (!header) return L10n::localized("dictation.model.file.unreadable", {name, std::string(std::strerror(errno))});
    const auto* layout = std::get_if<Layout>(&*header);
    if (!layout) return L10n::localized("dictation.model.file.notGGUF", {name});
    // A short file is an unfinished download; a longer one than the header accounts for is not this
    // model (a sparse tail the runtime would page in for nothing).
    if (fileBytes < layout->requiredBytes || fileBytes > layout->completeBytes)
        return L10n::localized("dictation.model.file.incomplete",
                               {name, ModelStore::sizeLabel(fileBytes), ModelStore::sizeLabel(layout->completeBytes)});
    return std::nullopt;
}

}  // namespace varnoli::GgufFile
