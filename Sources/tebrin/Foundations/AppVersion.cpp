#include "tebrin/Foundations/AppVersion.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"

#include <charconv>

// The build passes its version (and, when it has one, its build number) as definitions of this file.
#ifndef VARNOLI_SHORT_VERSION
#define VARNOLI_SHORT_VERSION ""
#endif
#ifndef VARNOLI_BUILD_NUMBER
#define VARNOLI_BUILD_NUMBER ""
#endif

namespace varnoli {
namespace {

constexpr std::string_view shortVersion = VARNOLI_SHORT_VERSION;
constexpr std::string_view buildNumber = VARNOLI_BUILD_NUMBER;

std::optional<int64_t> component(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

AppVersion readCurrent() {
    if (shortVersion.empty()) return *AppVersion::parse(AppVersion::compiledInFallback);
    if (auto version = AppVersion::parse(shortVersion)) return *version;
    appLog().log(LogLevel::error, "CFBundleShortVersionString '" + std::string(shortVersion) +
                                      "' is not a dotted version — falling back to the compiled-in 2.1.3");
    return *AppVersion::parse(AppVersion::compiledInFallback);
}

}  // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
    std::string trimmedText = trimmed(text);
    if (trimmedText.empty()) return std::nullopt;
    AppVersion version;
    std::string_view rest = trimmedText;
    for (;;) {
        size_t dot = rest.find('.');
        auto value = component(rest.substr(0, dot));
        if (!value) return std::nullopt;
        version.components.push_back(*value);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    version.text = std::move(trimmedText);
    return version;
}

const AppVersion& AppVersion::current() {
    static const AppVersion version = readCurrent();
    return version;
}

std::string appVersionText() {
    if (shortVersion.empty()) return "dev";
    if (buildNumber.empty()) return std::string(shortVersion);
    return std::string(shortVersion) + " (" + std::string(buildNumber) + ")";
}

std::string appShortVersionText() { return shortVersion.empty() ? "dev" : std::string(shortVersion); }

}  // namespace varnoli
