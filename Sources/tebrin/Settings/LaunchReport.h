#pragma once
#include <string_view>

namespace varnoli {

struct Config;

namespace DebugLog {

// Writes the launch report: the launch line, the settings line and, when the log adopted a file
// of an earlier name at start, its note. Called once while launching finishes.
void logLaunch(std::string_view version, const Config& config);

}  // namespace DebugLog
}  // namespace varnoli
