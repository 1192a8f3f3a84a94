#pragma once
#include <string>
#include <string_view>

namespace varnoli {

// Removes white space and line breaks at both ends: ASCII blanks, tabs, CR, LF, VT, FF, and the
// Unicode spaces and line separators that text fields and pasted values bring along.
std::string trimmed(std::string_view text);
// Removes only blanks and tabs at both ends (line breaks stay).
std::string trimmedBlanks(std::string_view text);
std::string lowercasedASCII(std::string_view text);
// The text padded with blanks on the right to `width` characters (code points), or cut to them
// when longer: a column of a report line.
std::string paddedColumn(std::string_view text, size_t width);
// A number in its shortest decimal form with at least one fractional digit: "8.0", "0.6", "660.5".
std::string shortestDecimal(double value);
// A number with exactly `decimals` fractional digits, with a point whatever the locale: "0.30".
std::string fixedDecimals(double value, int decimals);

}  // namespace varnoli
