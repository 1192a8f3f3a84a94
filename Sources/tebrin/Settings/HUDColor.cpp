/*
 * Converts colours between stored hex text and components, and picks a text colour by contrast.
 * preferredTextColorHex ties the parts together: it parses the background, then compares two
 * contrast ratios built on relativeLuminance. Nothing here keeps state.
 */
#include "tebrin/Settings/HUDColor.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnoli::HUDColor {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A component brought into 0...1; anything not above 0 (NaN included) counts as 0.
double clamped(double component) { return component > 0 ? std::min(component, 1.0) : 0.0; }

}  // namespace

std::optional<RGBAColor> parse(std::string_view text) {
    std::string digits = trimmed(text);
    if (digits.starts_with('#')) digits.erase(0, 1);
    // With one '#' removed, exactly six characters must remain, which keeps the indexing below in
    // range; "#FFF" gives none.
    if (digits.size() != 6) return std::nullopt;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        int high = hexDigit(digits[2 * i]);
        int low = hexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = high * 16 + low;
    }
    return RGBAColor{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, 1};
}

std::string hex(const RGBAColor& color) {
    // Rounding, not truncating, lets a parsed byte come back unchanged from its division by 255.
    auto byte = [](double component) { return unsigned(std::round(clamped(component) * 255)); };
    // Seven characters and the terminator fit exactly, because clamping holds each byte to two
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

double relativeLuminance(const RGBAColor& color) {
    auto linear = [](double component) {
        double c = clamped(component);
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double contrastRatio(const RGBAColor& a, const RGBAColor& b) {
    double first = relativeLuminance(a);
    double second = relativeLuminance(b);
    // The 0.05 also keeps the divisor above zero for black.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

std::string preferredTextColorHex(std::string_view background) {
    auto color = parse(background);
    if (!color) return "#FFFFFF";
    RGBAColor light = parse("#FFFFFF").value_or(white);
    RGBAColor dark = parse("#1C1C1E").value_or(black);
    // A tie goes to white. "#808080" has a ratio of about 3.95 to white and 4.31 to the dark text,
    // so it gets "#1C1C1E".
    return contrastRatio(*color, light) >= contrastRatio(*color, dark) ? "#FFFFFF" : "#1C1C1E";
}

}  // namespace varnoli::HUDColor
