#pragma once
#include "tebrin/Shell/InstanceLock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace varnoli {

// The one running instance of a data folder, without windows yet: it holds the instance lock, opens
// the history, records copies from the clipboard, serves the control socket (command words are
// logged, JSON requests answered as unknown) and shuts down on SIGTERM or SIGINT, removing only the
// socket file it bound itself.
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
