/*
 * Gives the static hooks their storage; each starts empty.
 */
#include "AppUpdateKit/UpdateLog.h"

namespace varnoli {

UpdateLog::Hook UpdateLog::info;
UpdateLog::Hook UpdateLog::error;
UpdateLog::Hook UpdateLog::debug;

}  // namespace varnoli
