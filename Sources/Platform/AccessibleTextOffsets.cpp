#include "Platform/AccessibleTextOffsets.h"

#include <algorithm>
#include <limits>

namespace varnoli::AccessibleTextOffsets {
namespace {

// The bytes of the UTF-8 sequence that begins with this byte.
size_t sequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

size_t byteOffset(std::string_view text, int64_t characters) {
    size_t i = 0;
    for (int64_t seen = 0; i < text.size() && seen < characters; ++seen) i += sequenceLength(text[i]);
    return std::min(i, text.size());
}

int64_t utf16Offset(std::string_view text, int64_t characters) {
    int64_t units = 0, seen = 0;
    for (size_t i = 0; i < text.size() && seen < characters; ++seen) {
        const size_t length = sequenceLength(text[i]);
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

std::optional<int64_t> characterOffset(std::string_view text, int64_t units) {
    int64_t seenUnits = 0, characters = 0;
    for (size_t i = 0; i < text.size() && seenUnits < units; ++characters) {
        const size_t length = sequenceLength(text[i]);
        seenUnits += length == 4 ? 2 : 1;
        i += length;
    }
    if (seenUnits != units) return std::nullopt;
    return characters;
}

int64_t lengthIn(std::string_view text, AccessibleTextUnit unit) {
    const int64_t units = utf16Offset(text, std::numeric_limits<int64_t>::max());
    return unit == AccessibleTextUnit::utf16 ? units : characterOffset(text, units).value_or(0);
}

int64_t utf16Units(std::string_view text, int64_t count, AccessibleTextUnit unit) {
    return unit == AccessibleTextUnit::utf16 ? count : utf16Offset(text, count);
}

AccessibleText withSelection(std::string value, int64_t start, int64_t end, const TextBetween& textBetween) {
    AccessibleText result;
    if (start >= 0 && end >= start) {
        const int64_t from = utf16Offset(value, start), to = utf16Offset(value, end);
        result.selectionLocation = from;
        result.selectionLength = to - from;
        result.selected = textBetween(start, std::min(end, start + maxCharacters));
    }
    result.value = std::move(value);
    return result;
}

}  // namespace varnoli::AccessibleTextOffsets
