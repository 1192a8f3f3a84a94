#pragma once
#include <string>
#include <string_view>
#include <vector>

// The one folding rule of history search (the popup's filter, the pins list and the API's search)
// and the ranges of a label that a search matched, mapped back from the folded text to the label.
// Offsets and lengths count UTF-16 code units, as the widgets that draw the labels do.
namespace varnoli::SearchHighlight {

struct Range {
    int location = 0;
    int length = 0;
    bool operator==(const Range&) const = default;
};

// A text folded one user-perceived character at a time. For an ASCII text `folded` is the text
// and both lists are empty (offsets are the same on both sides).
struct FoldMap {
    std::u16string folded;
    std::vector<int> foldedStarts;  // per source character, where its folded form starts; then folded's length
    std::vector<int> sourceStarts;  // per source character, its offset in the source; then the source's length
};

// True when every byte is below 0x80; the empty text counts as ASCII.
bool isASCII(std::string_view text);
// An ASCII text as it is; any other text in normalisation form KC (full-width, half-width forms,
// ligatures and superscripts become their plain forms).
std::string folded(std::string_view text);
// The text as the matching rule compares it: folded as above, then without case, diacritics or
// width differences. A term matches a text when its key occurs in the text's key.
std::string matchKey(std::string_view text);
// Whether the term occurs in the text, ignoring case, diacritics and width.
bool matches(std::string_view text, std::string_view term);

FoldMap foldMap(std::string_view text);
// Every match of every term in the text, as whole characters of the text, sorted and merged.
std::vector<Range> ranges(std::string_view text, const std::vector<std::string>& terms);
// Sorted by location; ranges that overlap or touch become one.
std::vector<Range> merged(std::vector<Range> ranges);

}  // namespace varnoli::SearchHighlight
