#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {

// One look of the HUD: "glass" or "solid", and three #RRGGBB colours.
struct HUDColorLook {
    std::string background;
    std::string backgroundColor;
    std::string textColor;
    std::string borderColor;
    friend bool operator==(const HUDColorLook&, const HUDColorLook&) = default;
};

// The named looks; "custom" is the user's own colours and has none.
namespace HUDColorPreset {

const std::vector<std::pair<std::string, HUDColorLook>>& looks();  // standard, black, light
// The look of a preset name (exact, case-sensitive); none for "custom" and unknown names.
std::optional<HUDColorLook> look(std::string_view name);
// The presets' titles for menus, in the settings' order of preset names (standard, black, light,
// custom), in the interface language.
std::vector<std::string> localizedTitles();

}  // namespace HUDColorPreset
}  // namespace varnoli
