/*
 * Checks how the display's colour settings turn into a contrast ratio and into a text colour that
 * suits a new kind of background. Each test builds its Config from three strings through one
 * helper and passes it to the rules, so no state carries over between checks.
 */
#include "tebrin/Dictation/HUD/HUDColorRules.h"

#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

Config look(const char* background, const char* backgroundColor, const char* textColor) {
    Config config;
    config.hudBackground = background;
    config.hudBackgroundColor = backgroundColor;
    config.hudTextColor = textColor;
    return config;
}

TEST(HUDColorRules, ContrastUsesTheGlassReferenceUnlessTheBackgroundIsSolid) {
    // The white background colour is ignored for glass. The ratio is the one white text has
    // against #2A2A2A.
    EXPECT_NEAR(HUDColorRules::contrastRatio(look("glass", "#FFFFFF", "#FFFFFF")), 14.35, 0.01);
    EXPECT_NEAR(HUDColorRules::contrastRatio(look("Solid", "#FFFFFF", "#FFFFFF")), 14.35, 0.01);  // exact word only
    EXPECT_DOUBLE_EQ(HUDColorRules::contrastRatio(look("solid", "#FFFFFF", "#FFFFFF")), 1.0);
    EXPECT_DOUBLE_EQ(HUDColorRules::contrastRatio(look("solid", "#000000", "#FFFFFF")), 21.0);
    // Unreadable colours: white text, black background.
    EXPECT_DOUBLE_EQ(HUDColorRules::contrastRatio(look("solid", "nonsense", "nonsense")), 21.0);
    EXPECT_LT(HUDColorRules::contrastRatio(look("solid", "#F2F2F7", "#FFFFFF")), 3.0);
}

TEST(HUDColorRules, OnlyAnAutomaticTextColourFollowsTheBackground) {
    // The first argument is the new background kind. White and #1C1C1E count as automatic and may
    // be swapped for each other. An empty result means that the text colour stays as it is.
    EXPECT_EQ(HUDColorRules::textColor("solid", look("glass", "#F2F2F7", "#FFFFFF")), "#1C1C1E");
    EXPECT_EQ(HUDColorRules::textColor("solid", look("glass", "#F2F2F7", "#FF0000")), std::nullopt);
    EXPECT_EQ(HUDColorRules::textColor("glass", look("solid", "#F2F2F7", "#FFFFFF")), std::nullopt);
    EXPECT_EQ(HUDColorRules::textColor("glass", look("solid", "#F2F2F7", "#1C1C1E")), "#FFFFFF");
    EXPECT_EQ(HUDColorRules::textColor("solid", look("glass", "#000000", "#1C1C1E")), "#FFFFFF");
    EXPECT_EQ(HUDColorRules::textColor("solid", look("glass", "#F2F2F7", "#ffffff")), std::nullopt);  // not exact
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
