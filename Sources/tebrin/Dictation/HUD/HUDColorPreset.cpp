#include "tebrin/Dictation/HUD/HUDColorPreset.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

namespace varnoli::HUDColorPreset {

const std::vector<std::pair<std::string, HUDColorLook>>& looks() {
    static const std::vector<std::pair<std::string, HUDColorLook>> list = {
        {"standard", {"glass", "#000000", "#FFFFFF", "#FFFFFF"}},
        {"black", {"solid", "#000000", "#FFFFFF", "#FFFFFF"}},
        {"light", {"solid", "#F2F2F7", "#1C1C1E", "#1C1C1E"}},
    };
    return list;
}

std::optional<HUDColorLook> look(std::string_view name) {
    for (const auto& [presetName, presetLook] : looks())
        if (presetName == name) return presetLook;
    return std::nullopt;
}

std::vector<std::string> localizedTitles() {
    std::vector<std::string> titles;
    for (std::string_view name : Config::validHUDColorPresets) {
        const char* key = name == "standard" ? "dictation.common.standard"
                          : name == "black"  ? "dictation.hud.color.black"
                          : name == "light"  ? "dictation.common.light"
                                             : "dictation.common.custom";
        titles.push_back(L10n::localized(key));
    }
    return titles;
}

}  // namespace varnoli::HUDColorPreset
