#include "tebrin/Settings/LaunchReport.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <unistd.h>

namespace varnoli::DebugLog {

void logLaunch(std::string_view version, const Config& config) {
    // The log file only: the settings line is long, and a terminal that started the program is no
    // place for the user's settings.
    Logger& log = appLog();
    log.logToFileOnly(LogLevel::info, "---- launch: v" + std::string(version) + ", pid " +
                                          std::to_string(::getpid()) + ", bundle=" +
                                          (LoginItem::isRunningFromAppBundle() ? "true" : "false"));
    log.logToFileOnly(LogLevel::info, "config: " + config.debugDescriptionLine());
    if (const auto& note = log.adoptedLegacyLog()) log.logToFileOnly(LogLevel::info, *note);
}

}  // namespace varnoli::DebugLog
