#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The text measures that insertion counts in: UTF-16 units for offsets, user-perceived characters
// for the log.
namespace varnoli::InsertionText {

std::u16string utf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view units);
std::u32string codePoints(std::u16string_view units);
int64_t characterCount(std::string_view text);
// Trimmed of the given characters at both ends, then lowercased (ASCII).
std::string trimmedLower(std::string_view text, std::string_view blanks);

}  // namespace varnoli::InsertionText
