#include "Platform/DisplaySession.h"

#include "Platform/XdgDirs.h"

namespace varnoli::DisplaySession {

Kind kindFrom(std::optional<std::string_view> sessionType, std::optional<std::string_view> waylandDisplay) {
    return sessionType == "wayland" || (waylandDisplay && !waylandDisplay->empty()) ? Kind::wayland : Kind::x11;
}

Kind current() {
    const std::optional<std::string> type = xdg::environment("XDG_SESSION_TYPE");
    const std::optional<std::string> display = xdg::environment("WAYLAND_DISPLAY");
    return kindFrom(type ? std::optional<std::string_view>(*type) : std::nullopt,
                    display ? std::optional<std::string_view>(*display) : std::nullopt);
}

std::string_view name(Kind kind) { return kind == Kind::wayland ? "wayland" : "x11"; }

}  // namespace varnoli::DisplaySession
