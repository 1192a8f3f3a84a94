#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The running version as a dotted list of whole numbers.
struct AppVersion {
    std::vector<int64_t> components;
    std::string text;  // the trimmed text it was read from

    static constexpr const char* compiledInFallback = "2.1.3";

    // Digits 0-9 only in every piece, pieces joined by single dots, each within a signed 64-bit
    // integer; white space around the whole is ignored. None for anything else.
    static std::optional<AppVersion> parse(std::string_view text);
    // The build's own short version, read once; the compiled-in fallback when it is missing or
    // does not parse (the latter logged).
    static const AppVersion& current();

    bool operator==(const AppVersion&) const = default;
};

// The version as people see it: the short version followed by " (" build number ")" when the build
// has a number, the short version alone otherwise, and "dev" when the build has no version.
std::string appVersionText();
// The short version alone, without a build number: what GET /healthz reports; "dev" when the build
// has no version.
std::string appShortVersionText();

}  // namespace varnoli
