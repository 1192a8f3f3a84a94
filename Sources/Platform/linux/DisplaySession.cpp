#include "Platform/DisplaySession.h"

#include "Platform/XdgDirs.h"

namespace varnoli::DisplaySession {

// A session type that names x11 or wayland decides: a Wayland display name may be left in the
// user's environment from an earlier Wayland login (systemd's user manager keeps it) in an X11
// session. Only a type that names neither ("tty", none) leaves it to the display.
Kind kindFrom(std::optional<std::string_view> sessionType, std::optional<std::string_view> waylandDisplay) {
    if (sessionType == "wayland") return Kind::wayland;
    if (sessionType == "x11") return Kind::x11;
    return waylandDisplay && !waylandDisplay->empty() ? Kind::wayland : Kind::x11;
}

Kind current() {
    const std::optional<std::string> type = xdg::environment("XDG_SESSION_TYPE");
    const std::optional<std::string> display = xdg::environment("WAYLAND_DISPLAY");
    return kindFrom(type ? std::optional<std::string_view>(*type) : std::nullopt,
                    display ? std::optional<std::string_view>(*display) : std::nullopt);
}

std::string_view name(Kind kind) { return kind == Kind::wayland ? "wayland" : "x11"; }

}  // namespace varnoli::DisplaySession
