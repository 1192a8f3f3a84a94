#include "tebrin/Dictation/HUD/HUDColorRules.h"

#include "tebrin/Settings/HUDColor.h"
#include "tebrin/Settings/Config.h"

namespace varnoli::HUDColorRules {

double contrastRatio(const Config& config) {
    RGBAColor text = HUDColor::parse(config.hudTextColor).value_or(HUDColor::white);
    std::string background = config.hudBackground == "solid" ? config.hudBackgroundColor : glassReference;
    return HUDColor::contrastRatio(text, HUDColor::parse(background).value_or(HUDColor::black));
}

std::optional<std::string> textColor(std::string_view backgroundKind, const Config& config) {
    std::string background = backgroundKind == "solid" ? config.hudBackgroundColor : glassReference;
    // Only a text colour that was chosen automatically follows the background.
    if (config.hudTextColor != "#FFFFFF" && config.hudTextColor != "#1C1C1E") return std::nullopt;
    std::string preferred = HUDColor::preferredTextColorHex(background);
    if (preferred == config.hudTextColor) return std::nullopt;
    return preferred;
}

}  // namespace varnoli::HUDColorRules
