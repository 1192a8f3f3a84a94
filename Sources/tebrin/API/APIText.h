#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text rules of the API's search and entry objects.
namespace varnoli::APIText {

// The form in which search containment is tested: the history search's one matching key
// (compatibility-composed, case-folded, without diacritics). A term is found in a text when its
// folded form occurs in the text's folded form.
std::string folded(std::string_view text);
// The number of user-perceived characters (grapheme clusters).
int64_t characterCount(std::string_view text);
// A decimal integer with one optional sign ("+" or "-") and nothing else around it.
std::optional<int64_t> decimalInteger(std::string_view text);

}  // namespace varnoli::APIText
