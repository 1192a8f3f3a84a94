#include "tebrin/Foundations/Logger.h"

#include "Platform/XdgDirs.h"
#include "tebrin/Settings/Preferences.h"

#include <cstdlib>

// The process's one log, kept apart from the logger itself so that tests can build loggers of
// their own without the settings domain.
namespace varnoli {
namespace fs = std::filesystem;

Logger& Logger::shared() {
    static Logger* logger = [] {
        Options options;
        auto dir = xdg::environment("VARNOLI_LOG_DIR");
        options.folder = dir ? fs::path(xdg::expandTilde(*dir)) : xdg::logsDir();
        options.debugEnabled = Preferences::readBool("debug_log").value_or(false) || DebugLog::isEnabled();
        auto* created = new Logger(options);  // lives for the whole process
        // Lines still queued when a command ends are written before the process goes.
        std::atexit([] { Logger::shared().flush(); });
        return created;
    }();
    return *logger;
}

}  // namespace varnoli
