#pragma once
#include <string>
#include <string_view>
#include <vector>

// Text pieces the recognisers work with: lines and user-perceived characters.
namespace varnoli::TranscriberText {

// The pieces between line breaks (LF, VT, FF, CR, CR LF, NEL, LINE and PARAGRAPH SEPARATOR), empty
// pieces dropped.
std::vector<std::string> lines(std::string_view text);
// The user-perceived characters (grapheme clusters), in order.
std::vector<std::string> characters(std::string_view text);
size_t characterCount(std::string_view text);
// Canonical composition, so that texts equal under canonical equivalence compare equal byte for byte.
std::string composed(std::string_view text);

}  // namespace varnoli::TranscriberText
