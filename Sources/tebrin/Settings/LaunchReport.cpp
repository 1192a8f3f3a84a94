#include "tebrin/Settings/LaunchReport.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <unistd.h>

namespace varnoli::DebugLog {

void logLaunch(std::string_view version, const Config& config) {
    Logger& log = appLog();
    log.log(LogLevel::info, "---- launch: v" + std::string(version) + ", pid " + std::to_string(::getpid()) +
                                ", bundle=" + (LoginItem::isRunningFromAppBundle() ? "true" : "false"));
    log.log(LogLevel::info, "config: " + config.debugDescriptionLine());
    if (const auto& note = log.adoptedLegacyLog()) log.log(LogLevel::info, *note);
}

}  // namespace varnoli::DebugLog
