#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// A colour in the sRGB space, components nominally 0...1.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// The #RRGGBB texts in which HUD and sticky-note colours are stored, and the contrast arithmetic
// behind the automatic text colour.
namespace HUDColor {

inline constexpr RGBAColor white{1, 1, 1, 1};
inline constexpr RGBAColor black{0, 0, 0, 1};

// "#RRGGBB" or "RRGGBB" (any case, blanks and line breaks around it) as an opaque colour.
std::optional<RGBAColor> parse(std::string_view text);
// "#RRGGBB" in upper case, each component clamped to 0...1; alpha is ignored.
std::string hex(const RGBAColor& color);
// The WCAG 2 relative luminance, 0...1.
double relativeLuminance(const RGBAColor& color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(const RGBAColor& a, const RGBAColor& b);
// "#FFFFFF" or "#1C1C1E", whichever reads better on the background; white for an unreadable text.
std::string preferredTextColorHex(std::string_view background);

}  // namespace HUDColor
}  // namespace varnoli
