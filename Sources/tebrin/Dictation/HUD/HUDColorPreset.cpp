#include "tebrin/Dictation/HUD/HUDColorPreset.h"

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

}  // namespace varnoli::HUDColorPreset
