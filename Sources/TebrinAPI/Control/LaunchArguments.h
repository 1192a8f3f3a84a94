#pragma once
#include "TebrinAPI/Control/LaunchMode.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Turns the words after the program name into one launch mode, and owns the usage text.
namespace varnoli::LaunchArguments {

inline constexpr std::array<std::string_view, 3> dictationModes = {"fast", "format", "translate"};
inline constexpr std::array<std::string_view, 2> storeDictationModes = {"fast", "format"};
inline constexpr std::string_view defaultDictationMode = "fast";
inline constexpr double defaultHUDDemoSeconds = 8;

// The choice an installer passes to the instance it starts; read by the running instance from
// its own arguments, never a command.
inline constexpr std::string_view suiteLaunchAtLoginOn = "--suite-launch-at-login=on";
inline constexpr std::string_view suiteLaunchAtLoginOff = "--suite-launch-at-login=off";

// The process arguments without the program path. Never fails: what fits no rule is Unknown.
LaunchMode parse(const std::vector<std::string>& arguments);

// Why words that fit no rule were refused, and the usage to print after it: for a command this
// program knows, what is missing or wrong and that command's own usage; for anything else the
// words themselves and the whole usage.
struct Refusal {
    std::string problem;  // one line, without "varnoli: " and without a line end
    std::string usage;    // one or more lines, without a final line end
};
Refusal refusal(const std::vector<std::string>& words);

// The one-line usage, without a line end. The store edition lists fewer commands.
std::string usage(bool macAppStore);
// usage(false): the text the program prints.
std::string usage();

// Preferences-domain overrides in the launcher's form: an even, non-empty list of pairs, each a key
// beginning with "-" (not "-" alone) and a value that does not begin with "-".
bool isCocoaStyleArguments(const std::vector<std::string>& arguments);

}  // namespace varnoli::LaunchArguments
