#include "tebrin/Foundations/Logger.h"

#include "Platform/XdgDirs.h"

#include <cstdlib>

// The process's one log, kept apart from the logger itself so that tests can build loggers of
// their own. Its debug lines follow the launch-wide switch; the program entry adds the settings'
// own switch ("debug_log") once it reads the settings.
namespace varnoli {
namespace fs = std::filesystem;

Logger& Logger::shared() {
    static Logger* logger = [] {
        Options options;
        auto dir = xdg::environment("VARNOLI_LOG_DIR");
        options.folder = dir ? fs::path(xdg::expandTilde(*dir)) : xdg::logsDir();
        options.debugEnabled = DebugLog::isEnabled();
        auto* created = new Logger(options);  // lives for the whole process
        // Lines still queued when a command ends are written before the process goes.
        std::atexit([] { Logger::shared().flush(); });
        return created;
    }();
    return *logger;
}

}  // namespace varnoli
