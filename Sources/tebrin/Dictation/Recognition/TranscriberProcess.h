#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnoli {

// How TranscriberProcess::launch starts a program.
struct ProcessLaunchOptions {
    std::optional<std::vector<std::string>> environment;  // exactly these, "NAME=value" each; else inherited
    // The kernel kills the process when this program ends, however it ends (a server that would
    // otherwise keep a large model in memory after a crash).
    bool endsWithThisProgram = false;
    // A socket the child finds open as its descriptor 3, the one descriptor it inherits (only
    // together with endsWithThisProgram); -1: none.
    int inheritedSocket = -1;
    // The most data memory the child may take (RLIMIT_DATA: its heap and private writable mappings,
    // thread stacks included), set before it runs; none: this program's own limit.
    std::optional<int64_t> memoryLimitBytes = std::nullopt;
};

// A recogniser program running as a child: its standard output and standard error each go to a pipe
// that a thread of its own drains while it runs, so it never stalls on a full pipe, and a third
// thread reaps it. It is ended by SIGTERM or SIGKILL, and never signalled once reaped.
class TranscriberProcess {
public:
    using LaunchOptions = ProcessLaunchOptions;
    // Starts the program (no shell) in the folder it lies in; a relative path is taken against the
    // working folder. None with `launchError` set to the reason when it cannot be started.
    static std::shared_ptr<TranscriberProcess> launch(const std::string& program, const std::vector<std::string>& arguments,
                                                      std::string& launchError, const LaunchOptions& options = {});
    TranscriberProcess(const TranscriberProcess&) = delete;
    TranscriberProcess& operator=(const TranscriberProcess&) = delete;

    // Waits until both pipes are at their end and the process has ended, at most `seconds`; true when
    // all of it ended in time.
    bool waitForEnd(double seconds);
    void terminate();  // SIGTERM
    void kill();       // SIGKILL

    // Known once waitForEnd returned true.
    int status() const;         // the exit code, or the signal number when a signal ended it
    bool endedBySignal() const;
    std::string output() const;       // at most the first 16 MiB
    std::string errorOutput() const;  // at most the last 1 MiB
    pid_t pid() const { return pid_; }

    struct State;  // shared with the threads that drain and reap

private:
    TranscriberProcess() = default;
    void signal(int number);
    pid_t pid_ = -1;
    std::shared_ptr<State> state_;
};

}  // namespace varnoli
