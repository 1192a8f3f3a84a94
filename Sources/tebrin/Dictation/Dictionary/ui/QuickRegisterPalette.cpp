/*
 * Builds each panel colour on first use and returns the same object on later calls, leaving the
 * choice between light and dark to the widget that resolves it.
 */
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"

#include <algorithm>
#include <cmath>

namespace varnoli::QuickRegisterPalette {

// The static sits inside the function, so a colour can be used during another source file's static
// initialisation without depending on their order. The arguments run light, dark, alpha, and the
// one alpha goes with both values.
#define VARNOLI_QR_COLOR(name, light, dark, alpha)                                  \
    const DynamicColor& name() {                                                    \
        static const DynamicColor color = DesignColor::dynamic(light, dark, alpha); \
        return color;                                                               \
    }

VARNOLI_QR_COLOR(ground, 0xF6F6F6, 0x282828, 0.98)
VARNOLI_QR_COLOR(card, 0xFFFFFF, 0x323232, 1)
VARNOLI_QR_COLOR(cardLine, 0xDCDCDC, 0x484848, 1)
VARNOLI_QR_COLOR(ink, 0x1F1F1F, 0xECECEC, 1)
VARNOLI_QR_COLOR(muted, 0x595959, 0xB4B4B4, 1)  // its small texts read at 4.5:1 on the tags too
VARNOLI_QR_COLOR(selection, 0x0A62D6, 0x0A62D6, 1)
VARNOLI_QR_COLOR(selectionInk, 0xFFFFFF, 0xFFFFFF, 1)
VARNOLI_QR_COLOR(warn, 0xB4610E, 0xF0A456, 1)
VARNOLI_QR_COLOR(tag, 0xECECEC, 0x3A3A3A, 1)
VARNOLI_QR_COLOR(button, 0xFFFFFF, 0x4A4A4A, 1)
VARNOLI_QR_COLOR(buttonLine, 0xC8C8C8, 0x5E5E5E, 1)
VARNOLI_QR_COLOR(link, 0x0A62D6, 0x5AA2FF, 1)

#undef VARNOLI_QR_COLOR

QFont font(double points, QFont::Weight weight) { return designFont(points, weight); }

}  // namespace varnoli::QuickRegisterPalette
