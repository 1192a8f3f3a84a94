#include "tebrin/Dictation/Recognition/TranscriberProcess.h"

#include "tebrin/Dictation/Recognition/WhisperCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace varnoli {

namespace {

constexpr size_t outputLimit = 16u << 20;
constexpr size_t errorLimit = 1u << 20;

// The folder the program file really lies in, links resolved, as the program finds it itself.
std::string ownFolder(const std::string& executable) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(executable, error);
    return (error ? std::filesystem::path(executable) : real).parent_path().string();
}

}  // namespace

struct TranscriberProcess::State {
    std::mutex lock;
    std::condition_variable changed;
    std::string output, errors;
    int openPipes = 2;
    bool reaped = false;
    int status = -1;
    bool bySignal = false;
};

namespace {

// Reads a pipe to its end; the output keeps its beginning, the error output its end.
void drain(int fd, std::shared_ptr<TranscriberProcess::State> state, bool keepsEnd) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard guard(state->lock);
        std::string& text = keepsEnd ? state->errors : state->output;
        if (keepsEnd) {
            text.append(buffer, size_t(n));
            if (text.size() > 2 * errorLimit) text.erase(0, text.size() - errorLimit);
        } else if (text.size() < outputLimit) {
            text.append(buffer, std::min(size_t(n), outputLimit - text.size()));
        }
    }
    ::close(fd);
    std::lock_guard guard(state->lock);
    if (keepsEnd && state->errors.size() > errorLimit) state->errors.erase(0, state->errors.size() - errorLimit);
    --state->openPipes;
    state->changed.notify_all();
}

// Waits for the process to end without reaping it, then reaps it under the lock, so that a signal
// sent under the same lock can never reach another process that took over its pid.
void reap(pid_t pid, std::shared_ptr<TranscriberProcess::State> state) {
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    std::lock_guard guard(state->lock);
    int raw = 0;
    pid_t result;
    while ((result = ::waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {}
    state->reaped = true;
    if (result < 0) {
        state->status = -1;  // reaped elsewhere: the outcome is unknown, and never taken for success
    } else {
        state->bySignal = WIFSIGNALED(raw);
        state->status = WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw);
    }
    state->changed.notify_all();
}

}  // namespace

namespace {

// What the child needs, made before it is started: between clone and exec only system calls may
// run.
struct Exec {
    const char* executable;
    char* const* argv;
    char* const* envp;
    const char* folder;
    int output, errors;
    int inherited;  // becomes descriptor 3; -1: none
    bool endsWithThisProgram;
    std::optional<rlimit> dataLimit;
    pid_t owner = 0;  // this process, as the child sees its parent
    int error = 0;    // written by the child when it cannot start the program
};

// What the child runs between clone and exec. It shares this program's memory until exec (so only
// system calls here: no allocation, no lock), with its own copy of the signal handlers, all set to
// their defaults before the signals are let in again.
int childMain(void* argument) {
    Exec& exec = *static_cast<Exec*>(argument);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &standard, nullptr);
    // An owner that ended before the signal was set shows as another parent.
    if (exec.endsWithThisProgram && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != exec.owner)) {
        exec.error = ESRCH;
        ::_exit(127);
    }
    // The socket after the pipes, which may have had the number 3; dup2 onto itself would keep
    // close-on-exec set.
    auto inherit = [&] {
        if (exec.inherited < 0) return true;
        return exec.inherited == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(exec.inherited, 3) == 3;
    };
    sigset_t none;
    sigemptyset(&none);
    if (::dup2(exec.output, 1) < 0 || ::dup2(exec.errors, 2) < 0 || !inherit() || ::chdir(exec.folder) != 0 ||
        (exec.dataLimit && ::setrlimit(RLIMIT_DATA, &*exec.dataLimit) != 0) || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        exec.error = errno;
    } else {
        ::execve(exec.executable, exec.argv, exec.envp);
        exec.error = errno;
    }
    ::_exit(127);
}

// Starts the child as posix_spawn does, without copying this program (a fork of the whole window
// process costs tens of milliseconds at each launch): the child borrows this process's memory
// until its exec, while this thread waits. It can then be given what posix_spawn cannot: the
// parent-death signal, by which the kernel kills it when this process ends, and a memory limit set
// before its first allocation. The parent-death signal fires when the starting *thread* ends, so
// a child that ends with this program is started on the thread that then reaps it and lives as
// long as it does. The child's pid, or -1 with the error number.
std::pair<pid_t, int> startChild(Exec& exec) {
    constexpr size_t stackBytes = 256 << 10;
    void* stack = ::mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return {-1, errno};
    // No handler of this program may run in the child while it shares the memory.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    exec.owner = ::getpid();
    exec.error = 0;
    const pid_t pid = ::clone(childMain, static_cast<char*>(stack) + stackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &exec);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, stackBytes);
    if (pid < 0) return {-1, cloneError};
    if (exec.error == 0) return {pid, 0};  // the program runs
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return {-1, exec.error};
}

// The limit for a child, made here: the child may only make system calls. Never above this
// program's own hard limit, which the child could not be given.
std::optional<rlimit> dataLimit(std::optional<int64_t> bytes) {
    if (!bytes) return std::nullopt;
    rlimit own{};
    if (::getrlimit(RLIMIT_DATA, &own) != 0) own.rlim_max = RLIM_INFINITY;
    rlim_t limit = rlim_t(std::max<int64_t>(*bytes, 0));
    if (own.rlim_max != RLIM_INFINITY) limit = std::min(limit, own.rlim_max);
    return rlimit{limit, limit};
}

}  // namespace

std::shared_ptr<TranscriberProcess> TranscriberProcess::launch(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               std::string& launchError, const LaunchOptions& options) {
    int output[2], errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        launchError = std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        launchError = std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return nullptr;
    }
    const std::string executable = WhisperCommand::absolutePath(program);
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (std::string& argument : argv) argp.push_back(argument.data());
    argp.push_back(nullptr);
    std::vector<std::string> variables = options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // The program runs in its own folder, not in Varnoli's working folder (wherever the user
    // started it): ggml loads its CPU code from every libggml-*.so in the working folder too.
    const std::string folder = ownFolder(executable);
    auto state = std::make_shared<State>();
    pid_t pid = -1;
    int error = 0;
    if (options.inheritedSocket >= 0 && !options.endsWithThisProgram) {
        launchError = "a descriptor is handed only to a child that ends with this program";
        for (int fd : {output[0], output[1], errors[0], errors[1]}) ::close(fd);
        return nullptr;
    }
    Exec exec{executable.c_str(), argp.data(), options.environment ? envp.data() : environ, folder.c_str(),
              output[1], errors[1], options.inheritedSocket, options.endsWithThisProgram,
              dataLimit(options.memoryLimitBytes)};
    if (exec.endsWithThisProgram) {
        std::promise<std::pair<pid_t, int>> started;
        std::future<std::pair<pid_t, int>> result = started.get_future();
        std::thread([&exec, started = std::move(started), state]() mutable {
            const auto [child, failure] = startChild(exec);
            started.set_value({child, failure});  // `exec` is gone from here on
            if (child > 0) reap(child, state);
        }).detach();
        std::tie(pid, error) = result.get();
    } else {
        std::tie(pid, error) = startChild(exec);
        if (error == 0) std::thread(reap, pid, state).detach();
    }
    ::close(output[1]);
    ::close(errors[1]);
    if (error != 0) {
        ::close(output[0]);
        ::close(errors[0]);
        launchError = std::strerror(error);
        return nullptr;
    }
    std::shared_ptr<TranscriberProcess> process(new TranscriberProcess());
    process->pid_ = pid;
    process->state_ = state;
    std::thread(drain, output[0], process->state_, false).detach();
    std::thread(drain, errors[0], process->state_, true).detach();
    return process;
}

bool TranscriberProcess::waitForEnd(double seconds) {
    std::unique_lock guard(state_->lock);
    auto ended = [&] { return state_->reaped && state_->openPipes == 0; };
    if (!(seconds > 0)) return ended();
    return state_->changed.wait_for(guard, std::chrono::duration<double>(std::min(seconds, 1e9)), ended);
}

void TranscriberProcess::signal(int number) {
    std::lock_guard guard(state_->lock);
    if (!state_->reaped) ::kill(pid_, number);
}

void TranscriberProcess::terminate() { signal(SIGTERM); }
void TranscriberProcess::kill() { signal(SIGKILL); }

int TranscriberProcess::status() const {
    std::lock_guard guard(state_->lock);
    return state_->status;
}

bool TranscriberProcess::endedBySignal() const {
    std::lock_guard guard(state_->lock);
    return state_->bySignal;
}

std::string TranscriberProcess::output() const {
    std::lock_guard guard(state_->lock);
    return state_->output;
}

std::string TranscriberProcess::errorOutput() const {
    std::lock_guard guard(state_->lock);
    return state_->errors;
}

}  // namespace varnoli
