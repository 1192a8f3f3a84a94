#include "tebrin/History/HistoryLine.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/RowArena.h"

#include <simdjson.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>

namespace varnoli::HistoryLine {
namespace {

namespace od = simdjson::ondemand;

// ---- writing

bool needsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\' || byte == '/'; }

// Every character escaped or replaced one at a time: for a text that is not valid UTF-8.
void appendStringSlowly(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    int32_t length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        unsigned char byte = static_cast<unsigned char>(text[size_t(i)]);
        if (byte >= 0x80) {
            int32_t start = i;
            UChar32 c;
            U8_NEXT(text.data(), i, length, c);
            if (c < 0) out += "\uFFFD";
            else out.append(text.data() + start, size_t(i - start));
            continue;
        }
        ++i;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                out += char(byte);
            }
        }
    }
}

// Eight bytes at a time: a row is written whole at every change of the history.
constexpr uint64_t ones = 0x0101010101010101ULL, highBits = 0x8080808080808080ULL;

uint64_t zeroBytes(uint64_t word) { return (word - ones) & ~word & highBits; }

// The high bit of each byte of `word` that needs an escape. A marked byte can also mark a later
// one, never an earlier one, so the lowest mark is always right.
uint64_t escapeBytes(uint64_t word) {
    uint64_t control = (word - ones * 0x20) & ~word & highBits;
    return control | zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\')) | zeroBytes(word ^ (ones * '/'));
}

// The index of the first byte from `from` on that needs an escape, or the text's size.
size_t nextEscape(std::string_view text, size_t from) {
    size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (uint64_t marks = escapeBytes(word)) return i + size_t(std::countr_zero(marks)) / 8;
    }
    while (i < text.size() && !needsEscape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

bool isAscii(std::string_view text) {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & highBits) == 0;
}

// A valid UTF-8 text (the common case) is copied in runs between the characters that need an
// escape; any other goes character by character.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    if (!isAscii(text) && !simdjson::validate_utf8(text.data(), text.size())) {
        appendStringSlowly(out, text);
        out += '"';
        return;
    }
    size_t start = 0;
    for (size_t i = nextEscape(text, 0); i < text.size(); i = nextEscape(text, start)) {
        out.append(text.data() + start, i - start);
        appendStringSlowly(out, text.substr(i, 1));
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
    out += '"';
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The shortest text that reads back as the same double, with a fraction or an exponent so that
// it never looks like an integer.
void appendDouble(std::string& out, double value) {
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, size_t(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Writes `"key":` with the right separator.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    void key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;  // field names need no escaping
        out_ += "\":";
    }
    void string(std::string_view name, std::string_view value) {
        key(name);
        appendString(out_, value);
    }
    void string(std::string_view name, const std::optional<std::string>& value) {
        if (value) string(name, std::string_view(*value));
    }
    void string(std::string_view name, const std::optional<SharedText>& value) {
        if (value) string(name, std::string_view(value->str()));
    }
    void integer(std::string_view name, int64_t value) {
        key(name);
        appendInteger(out_, value);
    }
    void integer(std::string_view name, const std::optional<int64_t>& value) {
        if (value) integer(name, *value);
    }
    void end() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

void appendFileElement(std::string& out, const ClipEntry::FileElement& element) {
    ObjectWriter object(out);
    object.string("name", std::string_view(element.name));
    object.integer("bytes", element.bytes);
    object.string("sha256", element.sha256);
    object.string("path", element.path);
    object.end();
}

void appendPin(std::string& out, const ClipEntry::Pin& pin) {
    ObjectWriter object(out);
    object.integer("order", pin.order);
    object.string("displayName", pin.displayName);
    object.string("key", pin.key);
    object.integer("rev", pin.rev);
    object.string("by", pin.by);
    object.string("pos", pin.pos);
    object.end();
}

void warnNonFinite(const ClipEntry& row, std::string_view field, std::string_view what) {
    appLog().log(LogLevel::warn, "history: row " + row.uid + ": " + std::string(field) +
                                     " is not a finite number; " + std::string(what));
}

void appendSeconds(ObjectWriter& object, std::string& out, const ClipEntry& row, std::string_view name,
                   const std::optional<double>& value) {
    if (!value) return;
    if (!std::isfinite(*value)) {
        warnNonFinite(row, name, "the row is written without it");
        return;
    }
    object.key(name);
    appendDouble(out, *value);
}

// ---- reading

// A field's value: fine (set or absent), or of the wrong type, which fails the whole line.
enum class Read { ok, wrong };

// A string into a std::string, exactly as long as the text (assigning would round the room up),
// or into a text kept inside the row.
constexpr auto readString = [](od::value& value, auto& out) {
    std::string_view text;
    if (value.get_string().get(text)) return Read::wrong;
    out = std::remove_cvref_t<decltype(out)>(text);
    return Read::ok;
};

// The texts that most rows repeat, as the last row read had them: a row with the same text
// shares that copy.
struct Repeated {
    SharedText kind, owner, app, bundleId;
};

// A text that rows repeat, shared with the last row that had it.
auto readRepeated(SharedText& last) {
    return [&last](od::value& value, SharedText& out) {
        std::string_view text;
        if (value.get_string().get(text)) return Read::wrong;
        if (last != text) last = SharedText(text);
        out = last;
        return Read::ok;
    };
}

// An integer field: a JSON integer, or a number with no fraction, within the 64-bit range.
Read readInteger(od::value& value, int64_t& out) {
    od::number number;
    if (value.get_number().get(number)) return Read::wrong;
    switch (number.get_number_type()) {
    case od::number_type::signed_integer:
        out = number.get_int64();
        return Read::ok;
    case od::number_type::unsigned_integer:
        return Read::wrong;  // at least 2^63
    case od::number_type::floating_point_number: {
        double d = number.get_double();
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit) return Read::wrong;
        out = int64_t(d);
        return Read::ok;
    }
    }
    return Read::wrong;
}

// Reads a value of a key this version does not know to its end, so that a damaged value fails the
// line as it would in any JSON parser (the on-demand parser would otherwise skip it unchecked).
// `level` is the value's nesting level, the row object being level 1: the walk recurses once per
// level, so a value that nests deeper than any other JSON read from outside fails the line.
Read consumeUnknown(od::value& value, int level) {
    od::json_type type;
    if (value.type().get(type)) return Read::wrong;
    switch (type) {
    case od::json_type::array: {
        od::array array;
        if (level > BoundedJson::maxDepth || value.get_array().get(array)) return Read::wrong;
        for (auto element : array) {
            od::value item;
            if (element.get(item) || consumeUnknown(item, level + 1) == Read::wrong) return Read::wrong;
        }
        return Read::ok;
    }
    case od::json_type::object: {
        od::object object;
        if (level > BoundedJson::maxDepth || value.get_object().get(object)) return Read::wrong;
        for (auto field : object) {
            std::string_view key;
            od::value item;
            if (field.unescaped_key().get(key) || field.value().get(item) ||
                consumeUnknown(item, level + 1) == Read::wrong)
                return Read::wrong;
        }
        return Read::ok;
    }
    case od::json_type::number: {
        od::number number;
        return value.get_number().get(number) ? Read::wrong : Read::ok;
    }
    case od::json_type::string: {
        std::string_view text;
        return value.get_string().get(text) ? Read::wrong : Read::ok;
    }
    case od::json_type::boolean: {
        bool flag;
        return value.get_bool().get(flag) ? Read::wrong : Read::ok;
    }
    case od::json_type::null: {
        bool null = false;
        return value.is_null().get(null) || !null ? Read::wrong : Read::ok;
    }
    }
    return Read::wrong;
}

bool isNull(od::value& value) {
    od::json_type type;
    return !value.type().get(type) && type == od::json_type::null;
}

// `Optional` is a std::optional or a Boxed field.
template <typename Optional, typename ReadValue>
Read readOptional(od::value& value, Optional& out, ReadValue read) {
    if (isNull(value)) {
        out.reset();
        return Read::ok;
    }
    typename Optional::value_type result{};
    if (read(value, result) == Read::wrong) return Read::wrong;
    out = std::move(result);
    return Read::ok;
}

Read readBool(od::value& value, bool& out) { return value.get_bool().get(out) ? Read::wrong : Read::ok; }

// A recording length: any JSON number. One that does not fit a double (1e400) is left out.
template <typename Optional>
Read readSeconds(od::value& value, Optional& out, bool& nonFinite) {
    od::json_type type;
    if (value.type().get(type)) return Read::wrong;
    if (type == od::json_type::null) {
        out.reset();
        return Read::ok;
    }
    if (type != od::json_type::number) return Read::wrong;
    double d = 0;
    if (value.get_double().get(d) || !std::isfinite(d)) {
        out.reset();
        nonFinite = true;
        return Read::ok;
    }
    out = d;
    return Read::ok;
}

Read readStringList(od::value& value, std::vector<std::string>& out) {
    od::array array;
    if (value.get_array().get(array)) return Read::wrong;
    for (auto element : array) {
        od::value item;
        std::string text;
        if (element.get(item) || readString(item, text) == Read::wrong) return Read::wrong;
        out.push_back(std::move(text));
    }
    return Read::ok;
}

// True when `key` is `name`: a comparison of a length known here, which the compiler makes in
// place of a call (a row's dozen keys are compared at every line).
template <size_t N>
bool is(std::string_view key, const char (&name)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

Read readFileElement(od::value& value, ClipEntry::FileElement& element) {
    od::object object;
    if (value.get_object().get(object)) return Read::wrong;
    bool haveName = false;
    for (auto field : object) {
        std::string_view key;
        od::value item;
        if (field.unescaped_key().get(key) || field.value().get(item)) return Read::wrong;
        Read read = Read::ok;
        if (is(key, "name")) {
            read = isNull(item) ? Read::wrong : readString(item, element.name);
            haveName = true;
        } else if (is(key, "bytes")) read = readOptional(item, element.bytes, readInteger);
        else if (is(key, "sha256")) read = readOptional(item, element.sha256, readString);
        else if (is(key, "path")) read = readOptional(item, element.path, readString);
        else read = consumeUnknown(item, 4);  // row, "files", element, member
        if (read == Read::wrong) return Read::wrong;
    }
    return haveName ? Read::ok : Read::wrong;
}

Read readFiles(od::value& value, std::vector<ClipEntry::FileElement>& out) {
    od::array array;
    if (value.get_array().get(array)) return Read::wrong;
    for (auto element : array) {
        od::value item;
        ClipEntry::FileElement file;
        if (element.get(item) || readFileElement(item, file) == Read::wrong) return Read::wrong;
        out.push_back(std::move(file));
    }
    return Read::ok;
}

Read readPin(od::value& value, ClipEntry::Pin& pin) {
    od::object object;
    if (value.get_object().get(object)) return Read::wrong;
    bool haveOrder = false;
    for (auto field : object) {
        std::string_view key;
        od::value item;
        if (field.unescaped_key().get(key) || field.value().get(item)) return Read::wrong;
        Read read = Read::ok;
        if (is(key, "order")) {
            read = isNull(item) ? Read::wrong : readInteger(item, pin.order);
            haveOrder = true;
        } else if (is(key, "displayName")) read = readOptional(item, pin.displayName, readString);
        else if (is(key, "key")) read = readOptional(item, pin.key, readString);
        else if (is(key, "rev")) read = readOptional(item, pin.rev, readInteger);
        else if (is(key, "by")) read = readOptional(item, pin.by, readString);
        else if (is(key, "pos")) read = readOptional(item, pin.pos, readString);
        else read = consumeUnknown(item, 3);  // row, "pin", member
        if (read == Read::wrong) return Read::wrong;
    }
    return haveOrder ? Read::ok : Read::wrong;
}

// The lines of `text`, a last one without a line feed counted: memchr finds each feed many bytes
// at a time (counting byte by byte took a twentieth of a fresh process's read of the file).
size_t lineCount(std::string_view text) {
    size_t lines = 1;
    for (const char *at = text.data(), *end = at + text.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))); ++at)
        ++lines;
    return lines;
}

struct Required {
    bool kind = false, tsms = false, cid = false, owner = false;
};

// One field of the row; marks the required ones it saw.
Read readField(std::string_view key, od::value& item, ClipEntry& row, Required& seen, Repeated& repeated,
               bool& audioNonFinite, bool& spokenNonFinite) {
    auto required = [&](bool& flag, auto read, auto& target) {
        flag = true;
        return isNull(item) ? Read::wrong : read(item, target);
    };
    switch (key.size() ? key[0] : '\0') {
    case 'k': if (is(key, "kind")) return required(seen.kind, readRepeated(repeated.kind), row.kind); break;
    case 't':
        if (is(key, "tsms")) return required(seen.tsms, readInteger, row.tsms);
        if (is(key, "text")) return readOptional(item, row.text, readString);
        if (is(key, "types")) return readOptional(item, row.types, readStringList);
        break;
    case 'c':
        if (is(key, "cid")) return required(seen.cid, readString, row.cid);
        if (is(key, "copyCount")) return readOptional(item, row.copyCount, readInteger);
        break;
    case 'o':
        if (is(key, "owner")) return required(seen.owner, readRepeated(repeated.owner), row.owner);
        if (is(key, "ocrText")) return readOptional(item, row.ocrText, readString);
        break;
    case 's':
        if (is(key, "size")) return readOptional(item, row.size, readInteger);
        if (is(key, "spokenSeconds")) return readSeconds(item, row.spokenSeconds, spokenNonFinite);
        break;
    case 'f':
        if (is(key, "files")) return readOptional(item, row.files, readFiles);
        if (is(key, "firstTsms")) return readOptional(item, row.firstTsms, readInteger);
        break;
    case 'w': if (is(key, "width")) return readOptional(item, row.width, readInteger); break;
    case 'h': if (is(key, "height")) return readOptional(item, row.height, readInteger); break;
    case 'p': if (is(key, "pin")) return readOptional(item, row.pin, readPin); break;
    case 'a':
        if (is(key, "app")) return readOptional(item, row.app, readRepeated(repeated.app));
        if (is(key, "audio")) return readOptional(item, row.audio, readString);
        if (is(key, "audioSeconds")) return readSeconds(item, row.audioSeconds, audioNonFinite);
        break;
    case 'b': if (is(key, "bundleId")) return readOptional(item, row.bundleId, readRepeated(repeated.bundleId)); break;
    case 'e': if (is(key, "ephemeral")) return readOptional(item, row.ephemeral, readBool); break;
    case 'u':
        if (is(key, "uid")) {
            row.uid.clear();  // a null or empty one gets a fresh one
            return isNull(item) ? Read::ok : readString(item, row.uid);
        }
        break;
    }
    return consumeUnknown(item, 2);  // a key this version does not know
}

}  // namespace

void encode(const ClipEntry& row, std::string& out) {
    ObjectWriter object(out);
    object.string("kind", std::string_view(row.kind));
    object.integer("tsms", row.tsms);
    object.string("cid", std::string_view(row.cid));
    object.string("owner", std::string_view(row.owner.str()));
    object.string("text", row.text);
    object.integer("size", row.size);
    if (row.files) {
        object.key("files");
        out += '[';
        for (size_t i = 0; i < row.files->size(); ++i) {
            if (i > 0) out += ',';
            appendFileElement(out, (*row.files)[i]);
        }
        out += ']';
    }
    if (row.types) {
        object.key("types");
        out += '[';
        for (size_t i = 0; i < row.types->size(); ++i) {
            if (i > 0) out += ',';
            appendString(out, (*row.types)[i]);
        }
        out += ']';
    }
    object.integer("width", row.width);
    object.integer("height", row.height);
    object.string("ocrText", row.ocrText);
    if (row.pin) {
        object.key("pin");
        appendPin(out, *row.pin);
    }
    object.string("app", row.app);
    object.string("bundleId", row.bundleId);
    object.integer("firstTsms", row.firstTsms);
    object.integer("copyCount", row.copyCount);
    if (row.ephemeral) {
        object.key("ephemeral");
        out += *row.ephemeral ? "true" : "false";
    }
    object.string("audio", row.audio);
    appendSeconds(object, out, row, "audioSeconds", row.audioSeconds);
    appendSeconds(object, out, row, "spokenSeconds", row.spokenSeconds);
    object.string("uid", std::string_view(row.uid));
    object.end();
    out += '\n';
}

std::string encoded(const ClipEntry& row) {
    std::string out;
    encode(row, out);
    return out;
}

struct Reader::State {
    od::parser parser;
    std::string buffer;  // a padded copy of a line that came without padding
    Repeated repeated;

    // Fills `row` (a fresh row) from `line`, which must be followed by at least SIMDJSON_PADDING
    // readable bytes; false when the line is not a row.
    bool decodePadded(std::string_view line, size_t capacity, ClipEntry& row) {
        od::document document;
        if (parser.iterate(simdjson::padded_string_view(line.data(), line.size(), capacity)).get(document))
            return false;
        od::object object;
        if (document.get_object().get(object)) return false;
        Required seen;
        bool audioNonFinite = false, spokenNonFinite = false;
        for (auto field : object) {
            std::string_view key;
            od::value item;
            if (field.unescaped_key().get(key) || field.value().get(item)) return false;
            if (readField(key, item, row, seen, repeated, audioNonFinite, spokenNonFinite) == Read::wrong)
                return false;
        }
        // Past the object the iterator must be at the end: anything else is trailing content.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return false;
        if (!seen.kind || !seen.tsms || !seen.cid || !seen.owner) return false;
        if (row.uid.empty()) row.uid = newUUID();
        if (audioNonFinite) warnNonFinite(row, "audioSeconds", "it is left out");
        if (spokenNonFinite) warnNonFinite(row, "spokenSeconds", "it is left out");
        return true;
    }
};

Reader::Reader() : state_(std::make_unique<State>()) {}
bool Reader::decodePadded(std::string_view line, size_t capacity, ClipEntry& row) {
    return state_->decodePadded(line, capacity, row);
}
Reader::~Reader() = default;

std::optional<ClipEntry> Reader::decode(std::string_view line) {
    state_->buffer.assign(line);
    state_->buffer.append(simdjson::SIMDJSON_PADDING, ' ');
    ClipEntry row;
    if (!state_->decodePadded(std::string_view(state_->buffer.data(), line.size()), state_->buffer.size(), row))
        return std::nullopt;
    return row;
}

// Decodes lines, each straight into the row the store keeps, so that no row is moved or copied.
class Lines {
public:
    // Room for about `rows` rows; more are made as they come.
    explicit Lines(size_t rows) : counted_(rows), arena_(rows) { result_.rows.reserve(rows); }

    // The lines of `text`, whose bytes are readable up to `capacity` from its start.
    void decode(std::string_view text, size_t capacity) {
        const size_t lines = lineCount(text);
        if (result_.rows.size() + result_.failedCount + lines > counted_) {
            arena_.expect(result_.rows.size() + result_.failedCount + lines - counted_);
            counted_ = result_.rows.size() + result_.failedCount + lines;
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty()) {
                if (!row_) row_ = arena_.make();
                if (reader_.decodePadded(line, capacity - start, *row_)) {
                    result_.rows.emplace_back(std::move(row_));
                } else {
                    *row_ = ClipEntry();
                    result_.failed.append(line).push_back('\n');
                    ++result_.failedCount;
                }
            }
            start = end + 1;
        }
    }

    DecodedFile take() { return std::move(result_); }

private:
    DecodedFile result_;
    size_t counted_;  // the lines the arena was told of
    RowArena arena_;
    Reader reader_;
    std::shared_ptr<ClipEntry> row_;
};

namespace {

// The processors this process may run on (taskset, a container's share), which can be fewer than
// the machine has.
size_t usableProcessors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return size_t(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A long file is read and decoded in parts, each a run of whole lines, by threads side by side
// (the history is read while the instance starts), no more than run at once; below a megabyte a
// thread costs more than it saves.
size_t partCount(off_t bytes) {
    constexpr off_t partBytes = off_t(1) << 20;
    constexpr size_t maxParts = 4;
    return std::clamp(size_t(bytes / partBytes), size_t(1), std::min(usableProcessors(), maxParts));
}

// Reads up to `size` bytes at `offset`; fewer when the file is shorter; none on a read error.
std::optional<size_t> readAt(int fd, char* into, size_t size, off_t offset) {
    size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::pread(fd, into + filled, size - filled, offset + off_t(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank meanwhile
        filled += size_t(n);
    }
    return filled;
}

// Where the parts begin and end: [0, just past a line feed near each even share, size].
std::optional<std::vector<off_t>> cutPoints(int fd, off_t size, size_t parts) {
    std::vector<off_t> points{0};
    char window[4096];
    for (size_t i = 1; i < parts; ++i) {
        off_t at = std::max(points.back(), off_t(size * off_t(i) / off_t(parts)));
        for (;;) {
            auto got = readAt(fd, window, sizeof window, at);
            if (!got) return std::nullopt;
            if (*got == 0) break;  // no line feed up to the end: the rest is one part
            if (auto* feed = static_cast<const char*>(std::memchr(window, '\n', *got))) {
                points.push_back(at + off_t(feed - window) + 1);
                break;
            }
            at += off_t(*got);
        }
    }
    if (points.back() < size) points.push_back(size);
    return points;
}

// A window of a part's bytes, with the parser's padding behind them, in memory mapped for it
// and filled in at once.
class PartBuffer {
public:
    explicit PartBuffer(size_t size)
        : size_(size + simdjson::SIMDJSON_PADDING), data_(static_cast<char*>(mapFilledIn(size_))) {}
    ~PartBuffer() {
        if (data_) ::munmap(data_, size_);
    }
    PartBuffer(const PartBuffer&) = delete;
    PartBuffer& operator=(const PartBuffer&) = delete;
    char* data() const { return data_; }
    size_t size() const { return size_ - simdjson::SIMDJSON_PADDING; }  // what it holds of the part
    size_t capacity() const { return size_; }

private:
    size_t size_;
    char* data_ = nullptr;
};

// The rows of a part of `partBytes` bytes, judged by its first whole lines.
size_t expectedRows(std::string_view firstLines, size_t partBytes) {
    if (firstLines.empty()) return 1;
    const size_t lines = lineCount(firstLines);
    return size_t(double(lines) * double(partBytes) / double(firstLines.size())) + 1;
}

// One part, a window at a time: fresh memory costs a fresh process about as much as decoding the
// rows it holds, so the part's bytes are read into one window used again and again rather than
// all at once. A window's whole lines are decoded and the start of the line it cut moves to the
// front for the next read; a line longer than the window makes the window grow to hold it. The
// parser refuses a line that is not UTF-8, so only the lines that are not rows are checked again
// (a cut never splits a character, as it follows a line feed).
std::optional<DecodedFile> readPart(int fd, off_t begin, off_t end) {
    constexpr size_t windowBytes = size_t(1) << 20;
    const size_t partBytes = size_t(end - begin);
    auto window = std::make_unique<PartBuffer>(std::min(partBytes, windowBytes));
    std::optional<Lines> lines;
    size_t kept = 0;  // the start of the line that the last window cut
    for (off_t at = begin;;) {
        if (!window->data()) return std::nullopt;
        const size_t want = std::min(window->size() - kept, size_t(end - at));
        auto filled = readAt(fd, window->data() + kept, want, at);
        if (!filled) return std::nullopt;
        at += off_t(*filled);
        const bool last = *filled < want || at == end;  // the part's end, or the file shrank meanwhile
        const std::string_view text(window->data(), kept + *filled);
        const size_t feed = text.rfind('\n');
        const size_t cut = last ? text.size() : feed == std::string_view::npos ? 0 : feed + 1;
        if (cut == 0 && !last) {  // one line fills the window
            auto larger = std::make_unique<PartBuffer>(window->size() * 2);
            if (larger->data()) std::memcpy(larger->data(), window->data(), text.size());
            window = std::move(larger);
            kept = text.size();
            continue;
        }
        if (!lines) lines.emplace(expectedRows(text.substr(0, cut), partBytes));
        lines->decode(text.substr(0, cut), window->capacity());
        kept = text.size() - cut;
        std::memmove(window->data(), window->data() + cut, kept);
        if (last) break;
    }
    DecodedFile part = lines->take();
    if (!simdjson::validate_utf8(part.failed.data(), part.failed.size())) return std::nullopt;
    return part;
}

std::optional<DecodedFile> readParts(int fd, off_t size) {
    auto points = cutPoints(fd, size, partCount(size));
    if (!points) return std::nullopt;
    std::vector<std::future<std::optional<DecodedFile>>> others;
    for (size_t i = 2; i < points->size(); ++i)
        others.push_back(std::async(std::launch::async, [fd, begin = (*points)[i - 1], end = (*points)[i]] {
            return readPart(fd, begin, end);
        }));
    auto result = readPart(fd, 0, points->size() > 1 ? (*points)[1] : 0);
    std::vector<std::optional<DecodedFile>> parts;
    size_t rows = result ? result->rows.size() : 0, failed = result ? result->failed.size() : 0;
    for (auto& other : others)
        if (auto& part = parts.emplace_back(other.get())) rows += part->rows.size(), failed += part->failed.size();
    if (!result || std::any_of(parts.begin(), parts.end(), [](const auto& part) { return !part; })) return std::nullopt;
    result->rows.reserve(rows);
    result->failed.reserve(failed);
    for (auto& part : parts) {
        std::move(part->rows.begin(), part->rows.end(), std::back_inserter(result->rows));
        result->failed += part->failed;
        result->failedCount += part->failedCount;
        part.reset();  // its lines are copied: they go at once, not with the last part
    }
    return result;
}

}  // namespace

DecodedFile decodeFile(std::string_view text) {
    // One padded copy of the whole text: every line then has readable bytes behind it.
    simdjson::padded_string padded(text);
    Lines lines(lineCount(text));
    lines.decode(std::string_view(padded.data(), padded.size()), padded.size() + simdjson::SIMDJSON_PADDING);
    return lines.take();
}

std::optional<DecodedFile> readFile(const std::filesystem::path& path, std::string* failure) {
    std::string why;
    std::optional<DecodedFile> decoded;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat status {};
    if (fd < 0) why = std::string("cannot be opened (") + std::strerror(errno) + ")";
    else if (::fstat(fd, &status) != 0) why = std::string("cannot be read (") + std::strerror(errno) + ")";
    else if (!S_ISREG(status.st_mode)) why = "is not a regular file";
    else if (status.st_size > maxFileBytes) why = "is larger than " + std::to_string(maxFileBytes) + " bytes";
    else if (!(decoded = readParts(fd, status.st_size))) why = "cannot be read as UTF-8 text";
    if (fd >= 0) ::close(fd);
    if (failure) *failure = std::move(why);
    return decoded;
}

}  // namespace varnoli::HistoryLine
