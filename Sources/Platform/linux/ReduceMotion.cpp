#include "Platform/ReduceMotion.h"

#include "Platform/BoundedFile.h"
#include "Platform/XdgDirs.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

namespace varnoli {
namespace {

std::string trimmedSetting(std::string text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

// "gtk-enable-animations" of a settings.ini: 0 or false switches animations off.
bool animationsOff(const std::string& ini) {
    std::istringstream lines(ini);
    bool off = false;
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals == std::string::npos || trimmedSetting(line.substr(0, equals)) != "gtk-enable-animations") continue;
        std::string value = trimmedSetting(line.substr(equals + 1));
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        off = value == "0" || value == "false";
    }
    return off;
}

}  // namespace

bool displayShouldReduceMotion() {
    for (const char* folder : {"gtk-4.0", "gtk-3.0"}) {
        auto contents = BoundedFile::read(xdg::configHome() / folder / "settings.ini", 256 * 1024);
        if (contents.ok() && animationsOff(contents.bytes)) return true;
    }
    return false;
}

}  // namespace varnoli
