#pragma once
#include "tebrin/Foundations/Locale.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli {

// One argument of a printf-style text: a text, a whole number or a real number.
struct FormatArg {
    std::variant<std::string, int64_t, double> value;

    FormatArg(std::string text) : value(std::move(text)) {}
    FormatArg(std::string_view text) : value(std::string(text)) {}
    FormatArg(const char* text) : value(std::string(text)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    FormatArg(T number) : value(static_cast<int64_t>(number)) {}
    FormatArg(double number) : value(number) {}
};

// Fills the arguments into a printf-style format under the locale's number rules. Conversions:
// %@ (any argument as text), %s (text), %d %i %u with the length modifiers h, l, ll, q, z, j, t
// (whole numbers), %f %e %g and their capitals (real or whole numbers, with the locale's decimal
// separator), %%, the flags "-+ 0#", a width, a precision, and positions such as %2$@. A
// conversion that is unknown, has no argument or an argument of the wrong kind stays as written.
std::string formatText(std::string_view format, const std::vector<FormatArg>& args, const Locale& locale);

}  // namespace varnoli
