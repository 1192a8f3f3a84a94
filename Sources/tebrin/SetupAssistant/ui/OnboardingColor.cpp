/*
 * Supplies the assistant's colours as references to long-lived objects. Shared ones are passed on
 * from the home palette, so a change there shows here too; the others are built from a light and a
 * dark value when first asked for.
 */
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include "tebrin/Home/ui/HomeColor.h"

namespace varnoli {

namespace OnboardingColor {

const DynamicColor& window() { return HomeColor::window(); }
const DynamicColor& card() { return HomeColor::card(); }
const DynamicColor& text() { return HomeColor::text(); }
const DynamicColor& secondary() { return HomeColor::secondary(); }
const DynamicColor& tertiary() { return HomeColor::tertiary(); }
const DynamicColor& brand() { return HomeColor::brand(); }
const DynamicColor& ink() { return HomeColor::ink(); }
// The names differ from here on: edge and under are the home window's tile colours.
const DynamicColor& edge() { return HomeColor::tileEdge(); }
const DynamicColor& under() { return HomeColor::tileUnder(); }
const DynamicColor& warn() { return HomeColor::warn(); }
const DynamicColor& warnTint() { return HomeColor::warnTint(); }
const DynamicColor& button() { return HomeColor::button(); }
const DynamicColor& buttonEdge() { return HomeColor::buttonEdge(); }

// The static local is made once, on the first call, and lives until the program ends, so callers
// may keep the reference. Arguments after the name go to HomeColor::dynamic unchanged, which lets
// some colours add opacities.
#define VARNOLI_ONBOARDING_COLOR(name, ...)                              \
    const DynamicColor& name() {                                         \
        static const DynamicColor color = HomeColor::dynamic(__VA_ARGS__); \
        return color;                                                    \
    }

VARNOLI_ONBOARDING_COLOR(tint, 0xECE9FB, 0x2C2840)
VARNOLI_ONBOARDING_COLOR(well, 0xEEEDF3, 0x222127)
VARNOLI_ONBOARDING_COLOR(switchOff, 0xE3E2E8, 0x45444C)
VARNOLI_ONBOARDING_COLOR(hud, 0x1F1E24, 0x0F0E12)
VARNOLI_ONBOARDING_COLOR(offFill, 0xE6E4EC, 0x2D2C33)
VARNOLI_ONBOARDING_COLOR(offText, 0xA9A7B2, 0x77757F)
VARNOLI_ONBOARDING_COLOR(offEdge, 0x000000, 0xFFFFFF, 0, 0.08)
VARNOLI_ONBOARDING_COLOR(focusRing, 0x5E4FD9, 0x5E4FD9, 0.16)

#undef VARNOLI_ONBOARDING_COLOR

}  // namespace OnboardingColor

// Aliases for text styling, so a warning text and a warning elsewhere in the assistant share one
// colour.
const DynamicColor& WizardStyle::secondary() { return OnboardingColor::secondary(); }
const DynamicColor& WizardStyle::warning() { return OnboardingColor::warn(); }

}  // namespace varnoli
