/*
 * Folds text for search matching, counts its grapheme clusters and parses strict signed decimal
 * integers.
 */
#include "tebrin/API/APIText.h"

#include "TebrinAPI/Foundations/Graphemes.h"
#include "tebrin/Popup/SearchHighlight.h"

#include <charconv>

namespace varnoli::APIText {

std::string folded(std::string_view text) { return SearchHighlight::matchKey(text); }

int64_t characterCount(std::string_view text) { return int64_t(Graphemes::ends(text).size()); }

std::optional<int64_t> decimalInteger(std::string_view text) {
    // One optional sign; from_chars itself takes only "-".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus here and then parse as -5.
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value beyond 64 bits sets the error, and leftover characters, as in "12a", leave `end`
    // short; both give none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace varnoli::APIText
