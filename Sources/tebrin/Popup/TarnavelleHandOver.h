#pragma once
#include <functional>
#include <string>

namespace varnoli {

// The way from the history popup to the maker's password manager: its quick access is opened by
// a URL, and the popup offers the hand-over only while some application opens that URL.
namespace TarnavelleHandOver {

inline constexpr const char* url = "tarnavelle://quick-access?from=varnoli";

// Whether an application opens the URL; asked at each use, so installing or removing the password
// manager counts at once. Replaceable (tests); by default an installed application entry that
// handles the URL's scheme.
std::function<bool(const std::string& url)>& isAvailable();

// Opens the URL with the desktop's opener (xdg-open); true when the opener started.
bool open();

}  // namespace TarnavelleHandOver
}  // namespace varnoli
