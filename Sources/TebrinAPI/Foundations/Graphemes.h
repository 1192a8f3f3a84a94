#pragma once
#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace varnoli {

// User-perceived characters (grapheme clusters) of UTF-8 text, as Unicode's default rules split them.
namespace Graphemes {

// The byte offset at which each of the first `limit` characters ends, in order. Plain ASCII without
// carriage returns (CR LF is one character) is counted byte by byte without asking ICU.
std::vector<size_t> ends(std::string_view text, size_t limit = std::numeric_limits<size_t>::max());

}  // namespace Graphemes
}  // namespace varnoli
