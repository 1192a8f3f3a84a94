#include "tebrin/Foundations/Logger.h"

#include "Platform/XdgDirs.h"

#include <atomic>
#include <cstdlib>

// The process's one log, kept apart from the logger itself so that tests can build loggers of
// their own. Its debug lines follow the launch-wide switch; the program entry adds the settings'
// own switch ("debug_log") once it reads the settings.
namespace varnoli {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> reopenPending{false};

Logger::Options sharedOptions() {
    Logger::Options options;
    auto dir = xdg::environment("VARNOLI_LOG_DIR");
    options.folder = dir ? fs::path(xdg::expandTilde(*dir)) : xdg::logsDir();
    options.debugEnabled = DebugLog::isEnabled();
    return options;
}

}  // namespace

Logger& Logger::shared() {
    static Logger* logger = [] {
        reopenPending = false;  // this first open is already afresh
        auto* created = new Logger(sharedOptions());  // lives for the whole process
        // Lines still queued when a command ends are written before the process goes.
        std::atexit([] { Logger::shared().flush(); });
        return created;
    }();
    if (reopenPending.load(std::memory_order_relaxed) && reopenPending.exchange(false)) logger->reopen(sharedOptions());
    return *logger;
}

void Logger::reopenShared() {
    DebugLog::decideAgain();
    reopenPending = true;
}

}  // namespace varnoli
