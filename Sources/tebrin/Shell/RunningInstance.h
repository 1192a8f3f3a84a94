#pragma once
#include "tebrin/Shell/InstanceLock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace varnoli {

// The process of the one running instance of a data folder: it holds the instance lock, runs the
// event loop around the application delegate (which starts and stops everything) and quits on
// SIGTERM, SIGINT or the status menu's quit row.
class RunningInstance {
public:
    RunningInstance(InstanceLock lock, std::filesystem::path home);
    // Serves until a quit signal; returns the process's exit code.
    int run(const std::vector<std::string>& arguments);

private:
    InstanceLock lock_;
    std::filesystem::path home_;
};

// Set by a process that restarts itself, in its successor's environment: that process's id. The
// successor waits for it to end before it claims the data folder.
inline constexpr const char* relaunchPredecessorVariable = "VARNOLI_RELAUNCH_PID";
inline constexpr double predecessorWaitSeconds = 30;

// Waits, for at most predecessorWaitSeconds, until the copy of this program named by
// VARNOLI_RELAUNCH_PID has ended; returns at once when the variable names nothing of ours. The
// variable is removed so that later children do not inherit it.
void waitForPredecessor();

}  // namespace varnoli
