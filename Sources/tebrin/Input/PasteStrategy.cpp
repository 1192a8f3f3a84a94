#include "tebrin/Input/PasteStrategy.h"

#include "TebrinAPI/Foundations/Text.h"

#include <array>

namespace varnoli::PasteStrategies {

const char* rawValue(PasteStrategy strategy) {
    switch (strategy) {
    case PasteStrategy::normal: return "normal";
    case PasteStrategy::bracket: return "bracket";
    case PasteStrategy::copyOnly: return "copyOnly";
    case PasteStrategy::copyResync: return "copyResync";
    }
    return "normal";
}

std::optional<PasteStrategy> fromRawValue(std::string_view text) {
    for (PasteStrategy strategy :
         {PasteStrategy::normal, PasteStrategy::bracket, PasteStrategy::copyOnly, PasteStrategy::copyResync})
        if (text == rawValue(strategy)) return strategy;
    return std::nullopt;
}

const std::map<std::string, PasteStrategy>& builtIn() {
    // The viewers' own identifiers, and beside them what the same viewers are called on this desktop
    // (their desktop-file ids and window classes).
    static const std::map<std::string, PasteStrategy> table = {
        {"com.microsoft.rdc.macos", PasteStrategy::bracket},
        {"com.carriez.rustdesk", PasteStrategy::copyOnly},
        {lowercasedASCII("com.apple.ScreenSharing"), PasteStrategy::copyResync},
        {"rustdesk", PasteStrategy::copyOnly},
        {"com.rustdesk.rustdesk", PasteStrategy::copyOnly},
    };
    return table;
}

PasteStrategy resolve(const std::optional<std::string>& identifier,
                      const std::map<std::string, std::string>& userStrategies) {
    if (!identifier || identifier->empty()) return PasteStrategy::normal;
    std::string key = lowercasedASCII(*identifier);
    if (auto user = userStrategies.find(key); user != userStrategies.end())
        if (auto strategy = fromRawValue(user->second)) return *strategy;
    if (auto known = builtIn().find(key); known != builtIn().end()) return known->second;
    return PasteStrategy::normal;
}

bool isTerminal(const std::optional<std::string>& windowClass) {
    static constexpr std::array<std::string_view, 12> terminals = {
        "xterm",  "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "alacritty",
        "kitty",  "tilix",          "terminator",            "urxvt",   "rxvt",           "wezterm"};
    if (!windowClass) return false;
    std::string name = lowercasedASCII(*windowClass);
    if (name.starts_with("org.wezfurlong.")) name = "wezterm";
    for (std::string_view terminal : terminals)
        if (name == terminal) return true;
    return false;
}

}  // namespace varnoli::PasteStrategies
