#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// What is shown while listening: the compact HUD only, the live transcript while recording
// hands-free, or the live transcript always.
enum class ListeningDisplay { instant, realtimeHandsfree, realtime };

inline constexpr std::array<ListeningDisplay, 3> allListeningDisplays = {
    ListeningDisplay::instant, ListeningDisplay::realtimeHandsfree, ListeningDisplay::realtime};

std::string_view rawValue(ListeningDisplay display);  // "instant", "realtime_handsfree", "realtime"
std::optional<ListeningDisplay> parseListeningDisplay(std::string_view raw);

}  // namespace varnoli
