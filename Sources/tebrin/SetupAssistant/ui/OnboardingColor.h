#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QFont>

// The setup assistant's palette. The colours it shares with the home window are the home
// palette's own objects; the rest are made once, light or dark as the widget they are drawn in.
namespace varnoli::OnboardingColor {

const DynamicColor& window();
const DynamicColor& card();
const DynamicColor& text();
const DynamicColor& secondary();
const DynamicColor& tertiary();
const DynamicColor& brand();
const DynamicColor& ink();
const DynamicColor& edge();
const DynamicColor& under();
const DynamicColor& warn();
const DynamicColor& warnTint();
const DynamicColor& button();
const DynamicColor& buttonEdge();
const DynamicColor& tint();       // light brand wash: strong tags, the big success disc
const DynamicColor& well();       // recessed grey: plain tags, figure wells
const DynamicColor& switchOff();  // a switch's track when off
const DynamicColor& hud();        // the dark listening pill of the welcome figure
const DynamicColor& offFill();    // disabled button fill
const DynamicColor& offText();    // disabled button text
const DynamicColor& offEdge();    // disabled button outline (invisible in the light look)
const DynamicColor& focusRing();  // the same in both looks

}  // namespace varnoli::OnboardingColor

// The three shared style values of the assistant's texts.
namespace varnoli::WizardStyle {
const DynamicColor& secondary();
const DynamicColor& warning();
inline constexpr QFont::Weight emphasis = QFont::Medium;  // titles
}  // namespace varnoli::WizardStyle
