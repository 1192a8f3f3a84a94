#pragma once
#include "tebrin/Foundations/Logger.h"

#include <string>

// The key monitor's log lines. Debug lines are built only after debugEnabled() said yes.
namespace varnoli::keyMonitorLog {

inline bool debugEnabled() { return appLog().debugEnabled(); }
inline void debug(const std::string& message) {
    if (debugEnabled()) appLog().log(LogLevel::debug, message);
}
inline void info(const std::string& message) { appLog().log(LogLevel::info, message); }
inline void warn(const std::string& message) { appLog().log(LogLevel::warn, message); }
inline void error(const std::string& message) { appLog().log(LogLevel::error, message); }
// A flag as the lines write it: "true", "false".
inline std::string trueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace varnoli::keyMonitorLog
