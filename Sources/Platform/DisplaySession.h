#pragma once
#include <optional>
#include <string_view>

// The kind of desktop session the program runs in. In a Wayland session the program reaches the
// desktop through XWayland: the keys it watches, the shortcuts it grabs and the keys it types
// reach X11 windows only, never a native Wayland window.
namespace varnoli::DisplaySession {

enum class Kind { x11, wayland };

// From the session's own words: XDG_SESSION_TYPE when it names "x11" or "wayland"; otherwise
// Wayland when a Wayland display is named.
Kind kindFrom(std::optional<std::string_view> sessionType, std::optional<std::string_view> waylandDisplay);
// The session of this process, read from its environment when called.
Kind current();
inline bool isWayland() { return current() == Kind::wayland; }
std::string_view name(Kind kind);  // "x11", "wayland"

}  // namespace varnoli::DisplaySession
