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

// The data memory of a process that loads a model file of `modelBytes` and hears `audioSeconds` of
// audio (none: as long as the longest recording, an hour): a sound model never comes near it, and a
// loader misled by a damaged one stops there instead of taking the computer's memory. Measured
// with whisper.cpp: a model of 4 MB maps 0.55 GiB of data (the decoder's scores over the whole
// vocabulary, compute buffers, thread stacks), large-v3-turbo's shape (1.6 GB) 2.3 GiB, large-v3's
// (3.1 GB) 4.3 GiB, and ten minutes of audio add 85 MiB.
int64_t modelMemoryLimit(int64_t modelBytes, std::optional<double> audioSeconds);
// The same for the model file at `model`; none when its size cannot be read.
std::optional<int64_t> modelMemoryLimit(const std::filesystem::path& model, std::optional<double> audioSeconds);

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
