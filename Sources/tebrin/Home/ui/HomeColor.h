#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <cstdint>
#include <optional>

// The home window's own palette, light or dark by the lightness of the widget's window colour, as
// the settings kit decides. Made once and shared.
namespace varnoli::HomeColor {

DynamicColor dynamic(uint32_t light, uint32_t dark, double alpha = 1, std::optional<double> darkAlpha = std::nullopt);

const DynamicColor& window();
const DynamicColor& card();
const DynamicColor& text();
const DynamicColor& secondary();
const DynamicColor& tertiary();
const DynamicColor& brand();
const DynamicColor& ink();
const DynamicColor& tileEdge();
const DynamicColor& tileUnder();
const DynamicColor& bandEdge();
const DynamicColor& warn();
const DynamicColor& warnTint();
const DynamicColor& button();
const DynamicColor& buttonEdge();
const DynamicColor& selected();
const DynamicColor& keyChip();
const DynamicColor& keyChipEdge();
const DynamicColor& keyChipUnder();
const DynamicColor& keyChipText();
const DynamicColor& keyLip();
const DynamicColor& keyOutline();
const DynamicColor& keyGlow();

// Whether the widget draws in the dark look.
bool isDark(const QWidget& widget);

}  // namespace varnoli::HomeColor
