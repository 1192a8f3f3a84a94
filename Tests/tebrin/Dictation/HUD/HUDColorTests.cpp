/*
 * Checks the colour arithmetic behind the display's settings and the named presets built on it.
 * Text is parsed into components from 0 to 1, which can be written back as hex or turned into
 * luminance, contrast and a choice between light and dark text. The presets are looked up by name
 * and give a complete set of colours. The cases are tables of input and expected result, so a new
 * edge case is one more row.
 */
#include "tebrin/Settings/HUDColor.h"
#include "tebrin/Dictation/HUD/HUDColorPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(HUDColor, ParsesSixHexDigitsWithOrWithoutOneHash) {
    const std::pair<const char*, std::optional<RGBAColor>> cases[] = {
        {"  #ffcc00\n", RGBAColor{1.0, 0.8, 0.0, 1}},
        {"ffcc00", RGBAColor{1.0, 0.8, 0.0, 1}},
        {"#FFCC00", RGBAColor{1.0, 0.8, 0.0, 1}},
        {"#000000", HUDColor::black},
        {"\t#FfFfFf ", HUDColor::white},
        {"##ffcc00", std::nullopt},
        {"#fc0", std::nullopt},
        {"#ffcc0g", std::nullopt},
        {"#ffcc000", std::nullopt},
        {"# ffcc00", std::nullopt},
        {"#ffcc00ff", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"＃ffcc00", std::nullopt},
    };
    // The input is printed between quotation marks on failure, so that blank and whitespace cases
    // can be told apart.
    for (const auto& [text, color] : cases) EXPECT_EQ(HUDColor::parse(text), color) << "«" << text << "»";
}

TEST(HUDColor, HexIsUpperCaseWithComponentsClampedAndRounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<RGBAColor, const char*> cases[] = {
        {*HUDColor::parse("#ffcc00"), "#FFCC00"},
        {{1.0000001, -0.2, 0.5, 0.3}, "#FF0080"},   // 127.5 rounds away from zero; alpha is ignored
        {{2, 0.00196, 0.00197, 1}, "#FF0001"},     // 0.49980 and 0.50235
        {{nan, 0, 0, 1}, "#000000"},
    };
    for (const auto& [color, text] : cases) EXPECT_EQ(HUDColor::hex(color), text);
    // Parsing and writing back must give the same text, or saving a colour repeatedly would make
    // it drift.
    for (const char* text : {"#1C1C1E", "#F2F2F7", "#0A0B0C"}) EXPECT_EQ(HUDColor::hex(*HUDColor::parse(text)), text);
}

TEST(HUDColor, LuminanceContrastAndThePreferredTextColour) {
    EXPECT_DOUBLE_EQ(HUDColor::relativeLuminance(HUDColor::white), 1.0);
    EXPECT_DOUBLE_EQ(HUDColor::relativeLuminance(HUDColor::black), 0.0);
    EXPECT_DOUBLE_EQ(HUDColor::relativeLuminance({3, 2, 1.5, 1}), 1.0);  // clamped
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest possible. The order of the two
    // colours makes no difference.
    EXPECT_DOUBLE_EQ(HUDColor::contrastRatio(HUDColor::white, HUDColor::black), 21.0);
    EXPECT_DOUBLE_EQ(HUDColor::contrastRatio(HUDColor::black, HUDColor::white), 21.0);
    EXPECT_NEAR(HUDColor::contrastRatio(HUDColor::white, *HUDColor::parse("#2A2A2A")), 14.35, 0.01);

    const std::pair<const char*, const char*> cases[] = {
        {"#000000", "#FFFFFF"}, {"#F2F2F7", "#1C1C1E"}, {"not a colour", "#FFFFFF"},
        {"#2A2A2A", "#FFFFFF"}, {"#FFCC00", "#1C1C1E"}, {"#767676", "#FFFFFF"},
    };
    // Text that cannot be parsed is treated like black and gets white text. #767676 is a near
    // case: white reaches about 4.5 on it and #1C1C1E about 3.7.
    for (const auto& [background, text] : cases) EXPECT_EQ(HUDColor::preferredTextColorHex(background), text) << background;
}

TEST(HUDColorPreset, LooksByExactName) {
    EXPECT_EQ(HUDColorPreset::look("standard"), (HUDColorLook{"glass", "#000000", "#FFFFFF", "#FFFFFF"}));
    EXPECT_EQ(HUDColorPreset::look("black"), (HUDColorLook{"solid", "#000000", "#FFFFFF", "#FFFFFF"}));
    EXPECT_EQ(HUDColorPreset::look("light"), (HUDColorLook{"solid", "#F2F2F7", "#1C1C1E", "#1C1C1E"}));
    // "custom" is a valid choice in the settings but has no fixed look, so there are four titles
    // and three looks.
    EXPECT_EQ(HUDColorPreset::look("custom"), std::nullopt);
    EXPECT_EQ(HUDColorPreset::look("Standard"), std::nullopt);
    ASSERT_EQ(HUDColorPreset::looks().size(), 3u);
    EXPECT_EQ(HUDColorPreset::looks()[1].first, "black");
}

TEST(HUDColorPreset, TitlesInTheSettingsOrder) {
    EXPECT_EQ(HUDColorPreset::localizedTitles(), (std::vector<std::string>{"Standard", "Black", "Light", "Custom"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
