#include "Support/Xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoli::test {
namespace {

const int displayFd = 3;  // where Xvfb finds the pipe on which it tells its display number

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> programPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool programInstalled(const std::string& name) { return programPath(name).has_value(); }

bool Xvfb::installed() { return programInstalled("Xvfb"); }

Xvfb::Xvfb() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Kept clear of the number the child will find it under, so that the dup2 always happens.
    int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    fds[1] = writeEnd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], displayFd);
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(displayFd), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  "-noreset"},
                 actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (pid_ <= 0) {
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }

    // Xvfb writes the number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) break;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        stop(pid_);
        pid_ = -1;
        error_ = "Xvfb did not report a display";
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    stop(pid_);
    if (display_.empty()) return;
    if (previousDisplay_) ::setenv("DISPLAY", previousDisplay_->c_str(), 1);
    else ::unsetenv("DISPLAY");
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ = spawn(argv, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // A program that reads less than all of it must not stop us.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t written = 0; pid_ > 0 && written < input.size();) {
        ssize_t n = ::write(fds[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fds[1]);
}

BackgroundProgram::~BackgroundProgram() { stop(pid_); }

}  // namespace varnoli::test
