/*
 * Expands a printf-style template with typed arguments. formatText copies the plain text, has
 * parseSpec read each conversion, picks the argument by position or in order, and lets convert
 * render it. A conversion that cannot be parsed, has no argument or does not suit its argument's
 * type is written out as it stands in the template, so a mistake shows in the text and does not
 * stop the rest. Widths count code points, not bytes, and the locale supplies the decimal
 * separator.
 */
#include "tebrin/Foundations/TextFormat.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace varnoli {

namespace {

// One parsed conversion. An absent precision is not the same as 0: a real without one gets six
// digits, and an integer given one, even 0, is no longer padded with zeros.
struct Spec {
    size_t position = 0;  // 1-based; 0 takes the next argument in order
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    std::optional<int> width;
    std::optional<int> precision;
    char conversion = 0;
};

// At most four digits: anything wider is not a width or precision a text would use.
std::optional<int> readNumber(std::string_view format, size_t& i) {
    size_t start = i;
    int number = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && i - start < 4) {
        number = number * 10 + (format[i] - '0');
        ++i;
    }
    // A fifth digit refuses the whole number: for "12345" the loop stops at the 5, which would
    // otherwise be taken for the conversion letter. The limit also keeps the sum far from
    // overflowing an int.
    if (i == start || (i < format.size() && format[i] >= '0' && format[i] <= '9')) return std::nullopt;
    return number;
}

// Parses the conversion whose '%' is at format[i - 1]; leaves i after the last character read.
std::optional<Spec> parseSpec(std::string_view format, size_t& i) {
    Spec spec;
    size_t afterPercent = i;
    // Leading digits are a position only when '$' follows, as in "%2$d". In "%08d" they are a flag
    // and a width, so reading starts again right after the '%'.
    if (auto number = readNumber(format, i); number && i < format.size() && format[i] == '$') {
        // Positions count from 1, and 0 already means the next argument in order.
        if (*number == 0) return std::nullopt;
        spec.position = static_cast<size_t>(*number);
        ++i;
    } else {
        i = afterPercent;
    }
    for (; i < format.size(); ++i) {
        char c = format[i];
        if (c == '-') spec.left = true;
        else if (c == '+') spec.plus = true;
        else if (c == ' ') spec.space = true;
        else if (c == '0') spec.zero = true;
        else if (c != '#') break;
    }
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') {
        spec.width = readNumber(format, i);
        if (!spec.width) return std::nullopt;
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        bool hasDigits = i < format.size() && format[i] >= '0' && format[i] <= '9';
        // A dot without digits means precision 0, so "%.f" equals "%.0f".
        spec.precision = hasDigits ? readNumber(format, i) : std::optional<int>(0);
        if (!spec.precision) return std::nullopt;
    }
    while (i < format.size() && std::string_view("hlqzjt").find(format[i]) != std::string_view::npos) ++i;
    if (i >= format.size()) return std::nullopt;
    // The letter is consumed before it is checked. In "%5%" the second '%' is thus echoed with the
    // rest and does not begin a new conversion.
    spec.conversion = format[i++];
    if (std::string_view("@sdiufFeEgG").find(spec.conversion) == std::string_view::npos) return std::nullopt;
    return spec;
}

size_t codePoints(std::string_view text) {
    size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a two-byte "é" counts
    // once.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Pads to the width: blanks on the left (or right with '-'), or zeros after the sign.
std::string padded(const std::string& sign, const std::string& body, const Spec& spec, bool zeroAllowed) {
    // For sign "-", body "7" and width 4 the fill is two characters: "  -7", with '-' "-7  ", with
    // '0' "-007". When both flags are given, '-' wins.
    size_t length = codePoints(sign) + codePoints(body);
    size_t width = static_cast<size_t>(spec.width.value_or(0));
    if (length >= width) return sign + body;
    std::string fill(width - length, ' ');
    if (spec.left) return sign + body + fill;
    if (spec.zero && zeroAllowed) return sign + std::string(width - length, '0') + body;
    return fill + sign + body;
}

std::string digitsOf(uint64_t magnitude) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    return std::string(buffer, result.ptr);
}

std::string formatInteger(int64_t value, const Spec& spec) {
    bool isSigned = spec.conversion != 'u';
    bool negative = isSigned && value < 0;
    // Negated as an unsigned value because the lowest int64_t has no positive counterpart. With
    // 'u' a negative value keeps its bit pattern, so -1 becomes 18446744073709551615.
    uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    std::string sign = negative ? "-" : (isSigned && spec.plus) ? "+" : (isSigned && spec.space) ? " " : "";
    std::string digits = digitsOf(magnitude);
    // For integers the precision is the least number of digits: "%.3d" turns 7 into "007", and
    // "%.0d" writes no digit for 0.
    if (spec.precision) {
        if (*spec.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < static_cast<size_t>(*spec.precision))
            digits.insert(0, static_cast<size_t>(*spec.precision) - digits.size(), '0');
    }
    // A precision switches the '0' flag off, so "%05.3d" pads 7 with blanks to "  007".
    return padded(sign, digits, spec, !spec.precision);
}

std::string withSeparator(std::string text, const std::string& separator) {
    if (auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
    return text;
}

std::optional<std::string> formatReal(double value, const Spec& spec, const std::string& separator) {
    // signbit also catches negative zero, which a comparison with 0 would miss: -0.0 with "%.1f"
    // gives "-0.0".
    std::string sign = std::signbit(value) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    double magnitude = std::fabs(value);
    char lower = static_cast<char>(spec.conversion | 0x20);
    bool upper = spec.conversion != lower;
    std::string body;
    if (!std::isfinite(magnitude)) {
        body = std::isnan(magnitude) ? "nan" : "inf";
    } else {
        auto style = lower == 'f' ? std::chars_format::fixed
                   : lower == 'e' ? std::chars_format::scientific
                                  : std::chars_format::general;
        int precision = spec.precision.value_or(6);
        if (lower == 'g' && precision == 0) precision = 1;
        // Enough for the 309 integer digits of the largest double in fixed notation.
        std::string buffer(static_cast<size_t>(precision) + 400, '\0');
        // Only the magnitude is written, so that padded can put zeros between sign and digits:
        // -3.14159 with "%07.2f" gives "-003.14".
        auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, style, precision);
        if (result.ec != std::errc()) return std::nullopt;
        body.assign(buffer.data(), result.ptr);
    }
    if (upper)
        for (char& c : body) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Infinity and NaN are padded with blanks even under '0', as "00inf" would be no number.
    return withSeparator(padded(sign, body, spec, std::isfinite(magnitude)), separator);
}

// Any argument for %@, as a text describes itself.
std::string describedArgument(const FormatArg& arg, const std::string& separator) {
    if (auto* text = std::get_if<std::string>(&arg.value)) return *text;
    if (auto* integer = std::get_if<int64_t>(&arg.value)) return std::to_string(*integer);
    double real = std::get<double>(arg.value);
    char buffer[32];
    // Without a precision to_chars writes the shortest text that reads back as the same double:
    // 0.1 gives "0.1" and 2.0 gives "2".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    return withSeparator(std::string(buffer, result.ptr), separator);
}

// Only a real number written out has a decimal point. Whole numbers never ask for the locale's
// separator: looking it up loads the locale's number symbols with their currency names, about a
// megabyte resident in a process that otherwise formats counts only.
bool writesDecimalPoint(const Spec& spec, const FormatArg& arg) {
    if (std::holds_alternative<std::string>(arg.value)) return false;
    if (spec.conversion == '@') return std::holds_alternative<double>(arg.value);
    // Whole numbers count here as well, since convert turns them into doubles for these letters: 3
    // with "%.1f" gives "3.0".
    return std::string_view("fFeEgG").find(spec.conversion) != std::string_view::npos;
}

// Whole numbers widen to reals, but a real is never cut to a whole number: 2.5 with "%d" gives
// none. The default branch relies on parseSpec having let through only the letters for reals.
std::optional<std::string> convert(const Spec& spec, const FormatArg& arg, const std::string& separator) {
    const auto* text = std::get_if<std::string>(&arg.value);
    const auto* integer = std::get_if<int64_t>(&arg.value);
    const auto* real = std::get_if<double>(&arg.value);
    switch (spec.conversion) {
    case '@': return padded("", describedArgument(arg, separator), spec, false);
    case 's':
        if (!text) return std::nullopt;
        return padded("", *text, spec, false);
    case 'd':
    case 'i':
    case 'u':
        if (!integer) return std::nullopt;
        return formatInteger(*integer, spec);
    default:
        if (text) return std::nullopt;
        return formatReal(integer ? static_cast<double>(*integer) : *real, spec, separator);
    }
}

}  // namespace

std::string formatText(std::string_view format, const std::vector<FormatArg>& args, const Locale& locale) {
    std::string separator;  // looked up only when a real number needs it
    bool separatorKnown = false;
    std::string out;
    size_t nextArgument = 0;
    size_t i = 0;
    while (i < format.size()) {
        size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) percent = format.size();
        out.append(format.substr(i, percent - i));
        if (percent == format.size()) break;
        i = percent + 1;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        auto spec = parseSpec(format, i);
        std::optional<std::string> converted;
        if (spec) {
            // Only conversions without a position advance the counter, so in "%2$@ %@" the second
            // one takes the first argument. It advances even when the argument then does not fit,
            // which keeps later conversions on their own arguments.
            size_t index = spec->position ? spec->position - 1 : nextArgument++;
            if (index < args.size()) {
                if (!separatorKnown && writesDecimalPoint(*spec, args[index])) {
                    separator = decimalSeparator(locale);
                    separatorKnown = true;
                }
                converted = convert(*spec, args[index], separator);
            }
        }
        // Echoes from the '%' to where parseSpec stopped, and the loop copies what follows as
        // plain text. With no arguments "%d items" therefore comes out unchanged.
        out.append(converted ? *converted : std::string(format.substr(percent, i - percent)));
    }
    return out;
}

}  // namespace varnoli
