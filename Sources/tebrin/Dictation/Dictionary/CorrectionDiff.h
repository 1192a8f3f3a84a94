#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoli {
class Readings;
}

// The text logic of the correction watch: whether the user replaced exactly one word of a typed
// dictation, where the typed stretch lies now, and whether an edit has come to rest. Both texts
// are compared in normalisation form C, so a differently composed accent is no change.
namespace varnoli::CorrectionDiff {

struct Change {
    std::string old;          // the word as it was typed (the misheard spelling)
    std::string replacement;  // the word as the user corrected it
    bool operator==(const Change&) const = default;
};

enum class Rejection { unchanged, rewrite, insertionOrDeletion, severalChanges, notAWord };
// The word the log names a rejection by.
const char* logWord(Rejection rejection);

using Result = std::variant<Change, Rejection>;
Result change(std::string_view typed, std::string_view now);

// What the watch saw at its previous reading; hands an edited text on once, at the second reading
// in a row that finds it unchanged.
struct Settle {
    std::optional<std::string> last, evaluated;
    std::optional<std::string> observe(const std::string& text, const std::string& typed);
    bool operator==(const Settle&) const = default;
};

// A range of a text in UTF-16 units.
struct Range {
    int64_t location = 0, length = 0;
    bool operator==(const Range&) const = default;
};
// Where the typed text lies in a window of the field, found by its head and tail anchors;
// `originalStart` is where it began in the window when the watch was armed, `delta` how much the
// field has grown since (UTF-16 units).
std::optional<Range> locate(std::string_view typed, std::string_view window, int64_t originalStart, int64_t delta);
// Every place (UTF-16 units) where the needle begins, overlapping ones included.
std::vector<int64_t> occurrences(std::u16string_view needle, std::u16string_view haystack);
// Whether the read text is the typed text, white space and line breaks aside.
bool matchesPasted(std::string_view read, std::string_view typed);
// Whether two spellings read alike (the same reading, or the first ending the second's when both
// have as many characters); none when either has no reading.
std::optional<bool> readsAlike(std::string_view a, std::string_view b, Readings& readings);
// Every scalar hiragana (U+3041–U+309F) or "ー"; true for an empty text.
bool isAllHiragana(std::string_view text);

}  // namespace varnoli::CorrectionDiff
