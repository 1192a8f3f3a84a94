#pragma once
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/StoredRow.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line form of a history row in history.jsonl: one compact JSON object and a line feed.
namespace varnoli::HistoryLine {

// Appends the row's line, line feed included, to `out`: fields in declaration order, absent
// optionals left out, "/" escaped as "\/", other characters outside ASCII written as they are
// (an invalid UTF-8 sequence becomes U+FFFD), doubles written with a fraction or exponent.
// A recording length that is not a finite number cannot be JSON: the line is written without
// that field and the log gets a WARN line.
void encode(const ClipEntry& row, std::string& out);
std::string encoded(const ClipEntry& row);

// Reads lines back. Keeps one parser, so reuse a reader for many lines.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The row of one line (without its line feed), or none when the line is not a row: not a
    // JSON object, a required field ("kind", "tsms", "cid", "owner") missing or of the wrong
    // type, an optional field present with the wrong type, or a value nested deeper than any JSON
    // from outside may be (BoundedJson::maxDepth). Unknown keys are ignored; a row without a uid
    // gets a fresh one. A recording length beyond the range of a double is left
    // out with a WARN line.
    std::optional<ClipEntry> decode(std::string_view line);

private:
    friend class Lines;
    // `line` followed by readable padding, `capacity` bytes from its start in all.
    bool decodePadded(std::string_view line, size_t capacity, ClipEntry& row);
    struct State;
    std::unique_ptr<State> state_;
};

struct DecodedFile {
    std::vector<StoredRow> rows;  // the lines that are rows, in file order
    // The non-empty lines that are not rows, in file order, each followed by a line feed: one
    // text, so that a file of millions of broken lines takes no more memory than its bytes.
    std::string failed;
    size_t failedCount = 0;
    // Calls `each` with every line of `failed`, without its line feed.
    template <class Each>
    void forEachFailed(Each each) const {
        for (size_t start = 0; start < failed.size();) {
            size_t end = failed.find('\n', start);
            each(std::string_view(failed).substr(start, end - start));
            start = end + 1;
        }
    }
};
// Splits the file's text at line feeds, skips empty lines and decodes the rest.
DecodedFile decodeFile(std::string_view text);
// The largest history.jsonl that is read: ten thousand rows of a hundred kilobytes each, and as
// many pinned rows again. A larger file is refused as unreadable.
inline constexpr int64_t maxFileBytes = int64_t(2) << 30;
// Reads a whole regular file and decodes it, a window of its text at a time; none when the
// file cannot be opened or read, is no regular file, is larger than `maxFileBytes` or is not
// valid UTF-8, and then `failure`, when given, says which as it follows the file's path in a
// sentence ("is not a regular file").
std::optional<DecodedFile> readFile(const std::filesystem::path& path, std::string* failure = nullptr);

}  // namespace varnoli::HistoryLine
