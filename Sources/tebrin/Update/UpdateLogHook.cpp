/*
 * Installs a callback that forwards the kit's error text to the application log.
 */
#include "tebrin/Update/UpdateLogHook.h"

#include "AppUpdateKit/UpdateLog.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli {

void pointUpdateLogAtAppLog() {
    UpdateLog::error = [](const std::string& text) { appLog().log(LogLevel::error, text); };
}

}  // namespace varnoli
