/*
 * Builds the home window's colours as light and dark pairs from 24-bit RGB values. Each named
 * accessor hands out one shared pair, and the widget that draws picks the side by resolving it
 * against itself. The macro below writes the accessors, so a new colour takes one line here and a
 * declaration in the header.
 */
#include "tebrin/Home/ui/HomeColor.h"

#include <QWidget>

namespace varnoli::HomeColor {
namespace {

// Red is the top byte, blue the lowest: 0xF4F3F9 becomes 244, 243, 249.
QColor homeRGB(uint32_t value, double alpha) {
    QColor color((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

// Without a darkAlpha both looks share `alpha`; buttonEdge gives both, 0.16 light and 0.10 dark.
DynamicColor dynamic(uint32_t light, uint32_t dark, double alpha, std::optional<double> darkAlpha) {
    return {homeRGB(light, alpha), homeRGB(dark, darkAlpha.value_or(alpha))};
}

// Lightness runs from 0 to 255, so 127 is dark and 128 is light.
bool isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

// The static is built on the first call, so the returned reference stays good until the program
// ends.
#define VARNOLI_HOME_COLOR(name, ...)                   \
    const DynamicColor& name() {                        \
        static const DynamicColor color = dynamic(__VA_ARGS__); \
        return color;                                   \
    }

VARNOLI_HOME_COLOR(window, 0xF4F3F9, 0x1C1B21)
VARNOLI_HOME_COLOR(card, 0xFFFFFF, 0x27262D)
VARNOLI_HOME_COLOR(text, 0x1D1C21, 0xEDECF1)
// Read text on the window's, a card's and a selected row's grounds, each at least 4.5:1.
VARNOLI_HOME_COLOR(secondary, 0x63616C, 0xA09EA9)
VARNOLI_HOME_COLOR(tertiary, 0xA6A4AE, 0x6B6973)
VARNOLI_HOME_COLOR(brand, 0x5E4FD9, 0x5E4FD9)
VARNOLI_HOME_COLOR(ink, 0x4C3EC4, 0xAFA6FF)
VARNOLI_HOME_COLOR(tileEdge, 0xD8D6E2, 0x34333B)
VARNOLI_HOME_COLOR(tileUnder, 0xD2D0DD, 0x121115)
VARNOLI_HOME_COLOR(bandEdge, 0x1E143C, 0xFFFFFF, 0.10, 0.09)
VARNOLI_HOME_COLOR(warn, 0x8A5F1E, 0xD7B67C)
VARNOLI_HOME_COLOR(warnTint, 0xF7EFE1, 0x2F2A21)
VARNOLI_HOME_COLOR(button, 0xFFFFFF, 0x3A3940)
VARNOLI_HOME_COLOR(buttonEdge, 0x000000, 0xFFFFFF, 0.16, 0.10)
VARNOLI_HOME_COLOR(selected, 0xE7E5EE, 0x3D3C44)
VARNOLI_HOME_COLOR(keyChip, 0xFDFDFC, 0x3A3940)
VARNOLI_HOME_COLOR(keyChipEdge, 0xD4D3D9, 0x4E4D55)
VARNOLI_HOME_COLOR(keyChipUnder, 0xC8C7CE, 0x111114)
VARNOLI_HOME_COLOR(keyChipText, 0x3A3940, 0xE8E7EC)
VARNOLI_HOME_COLOR(keyLip, 0x4033AE, 0x2A2178)
VARNOLI_HOME_COLOR(keyOutline, 0x4A3CC0, 0x4A3CC0)
VARNOLI_HOME_COLOR(keyGlow, 0x4632C8, 0x000000, 0.20, 0.35)

#undef VARNOLI_HOME_COLOR

}  // namespace varnoli::HomeColor
