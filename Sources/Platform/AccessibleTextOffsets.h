#pragma once
#include "Platform/Accessibility.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Offsets into a text as the accessibility bus gives it (UTF-8, offsets in characters) and as the
// rest of the system counts them (UTF-16 units). The bus's text and offsets come from another
// application and may be anything: no offset leads past the text's end, and no read is longer
// than the longest one taken.
namespace varnoli::AccessibleTextOffsets {

// The longest text, or selection, read in one piece: a longer one is read as far as this.
inline constexpr int64_t maxCharacters = 1 << 20;

// The byte offset of the first `characters` code points of a UTF-8 text.
size_t byteOffset(std::string_view text, int64_t characters);
// UTF-16 units of the first `characters` code points of a UTF-8 text.
int64_t utf16Offset(std::string_view text, int64_t characters);
// The code point offset at which `units` UTF-16 units of the text end; none when they end inside
// a character or beyond the text.
std::optional<int64_t> characterOffset(std::string_view text, int64_t units);

// The length of a text, and the UTF-16 units of its first `count` units, in the unit given.
int64_t lengthIn(std::string_view text, AccessibleTextUnit unit);
int64_t utf16Units(std::string_view text, int64_t count, AccessibleTextUnit unit);

// The element's text with its selection [start, end) in characters (the caret when both are the
// same). `textBetween` reads characters [from, to) of the element; it is asked for at most
// maxCharacters of them, so a huge selection costs no more than the text itself.
using TextBetween = std::function<std::optional<std::string>(int64_t from, int64_t to)>;
AccessibleText withSelection(std::string value, int64_t start, int64_t end, const TextBetween& textBetween);

}  // namespace varnoli::AccessibleTextOffsets
