#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class Clock;
class Logger;
class MainQueue;
class PreferencesStore;

// Checks from a thread of its own that the main queue still runs work. After a minute without an
// answer it logs the stall, flushes the log and starts a fresh copy of the program in place of this
// one; a stall within ten minutes of the last such relaunch is only logged.
class MainThreadWatchdog {
public:
    struct Dependencies {
        MainQueue* mainQueue = nullptr;
        Clock* clock = nullptr;               // the system clock when none
        PreferencesStore* preferences = nullptr;  // where the last relaunch is recorded; required
        Logger* log = nullptr;                // the application log when none
        // Starts a program without a shell; 0 or the errno value of the failure.
        std::function<int(const std::vector<std::string>& argv)> spawn;
        // Ends the process at once, without clean-up.
        std::function<void(int code)> exit;
        // This process's executable; none when it cannot be found.
        std::function<std::optional<std::string>()> executablePath;
    };

    static constexpr double pingPeriod = 5;
    static constexpr double stallLimit = 60;
    static constexpr double relaunchGuard = 600;
    static constexpr const char* relaunchTimeKey = "lastStallRelaunchAt";

    // Every dependency left empty but the preferences takes the real one.
    explicit MainThreadWatchdog(Dependencies dependencies);

    // Starts a watchdog thread; it runs until the next stop(). The time of the last relaunch is kept in
    // `preferences` (the settings domain).
    static void start(MainQueue& mainQueue, PreferencesStore& preferences);
    // Ends the checks of every watchdog started so far before the main queue goes away: once it
    // returns, nothing more is posted to the queue and no stall is reported. Safe to call when none
    // was started; a watchdog started later runs.
    static void stop();

    // One round of the loop, after its sleep: post the pong, then check the silence.
    void step();
    // Reports the stall and relaunches when the guard allows.
    void relaunchFromBackground(double silentFor);

private:
    Dependencies deps_;
    std::mutex lock_;
    std::optional<double> lastPong_;  // uptime of the last pong, under lock_; set at its first use
};

// Set by a process that restarts itself, in its successor's environment: that process's id. The
// successor waits for it to end before it claims the data folder.
inline constexpr const char* relaunchPredecessorVariable = "VARNOLI_RELAUNCH_PID";

// The child that restarts the program: a shell that waits a second and then executes the path it
// receives as $0, so that the path never becomes part of the script.
std::vector<std::string> relaunchCommand(const std::string& executable);

}  // namespace varnoli
