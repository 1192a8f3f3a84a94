#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers of the history's display rules: path components, white space as Unicode defines
// it (line breaks included) and user-perceived characters (grapheme clusters).
namespace varnoli::Characters {

// The pieces between white-space code points, empty pieces dropped.
std::vector<std::string_view> whiteSpacePieces(std::string_view text);
// The pieces joined with one blank.
std::string collapsedWhiteSpace(std::string_view text);
// The byte length of the first `count` characters; none when the text has no more than `count`.
std::optional<size_t> cut(std::string_view text, int count);
// The first `count` characters (the whole text when shorter).
std::string prefix(std::string_view text, int count);
bool isASCII(std::string_view text);
// The last component of a path, trailing slashes ignored ("/y/b.txt" and "/y/b.txt/" give "b.txt").
std::string lastPathComponent(std::string_view path);
bool isValidUTF8(std::string_view text);
// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD.
std::string repairedUTF8(std::string_view bytes);

}  // namespace varnoli::Characters
