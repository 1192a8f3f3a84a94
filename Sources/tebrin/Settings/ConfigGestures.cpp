#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {

std::optional<std::string> Config::gestureID(std::string_view key, RecordPress press) {
    if (std::ranges::find(singleKeys, key) == singleKeys.end()) return std::nullopt;
    return std::string(key) + ":" + std::string(rawValue(press));
}

std::optional<std::pair<std::string, RecordPress>> Config::parseGestureID(std::string_view id) {
    size_t colon = id.find(':');
    if (colon == std::string_view::npos || id.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    std::string_view key = id.substr(0, colon);
    if (std::ranges::find(singleKeys, key) == singleKeys.end()) return std::nullopt;
    auto press = parseRecordPress(id.substr(colon + 1));
    if (!press) return std::nullopt;
    return std::pair{std::string(key), *press};
}

std::string Config::singleKeyGlyph(std::string_view key) {
    // This desktop reports no fn key: the voice key is Right Control, and named so.
    if (key == "fn") return L10n::localized("dictation.hotkey.rightControl");
    if (key == "control") return KeyNames::modifier(KeyNames::control);
    if (key == "option") return KeyNames::modifier(KeyNames::option);
    if (key == "shift") return KeyNames::modifier(KeyNames::shift);
    if (key == "command_left") return L10n::localized("dictation.hotkey.leftCommand");
    if (key == "command_right") return L10n::localized("dictation.hotkey.rightCommand");
    return KeyNames::modifier(KeyNames::command);
}

}  // namespace varnoli
