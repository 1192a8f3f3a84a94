#include "tebrin/Remote/SshProcess.h"

#include "tebrin/Foundations/Characters.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace varnoli {

struct SshProcess::Exit {
    std::mutex lock;
    std::condition_variable changed;
    bool reaped = false;
    int status = 0;
    std::function<void(int)> handler;
};

std::optional<std::string> SshProcess::invalidHost(std::string_view host) {
    if (host.empty()) return "empty";
    if (host.front() == '-') return "begins with \"-\"";
    for (unsigned char c : host) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return "holds white space";
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    }
    return std::nullopt;
}

bool SshProcess::isValidCommand(std::string_view command) {
    for (unsigned char c : command)
        if (c < 0x20 || c == 0x7F) return false;
    return !command.empty();
}

std::vector<std::string> SshProcess::arguments(const std::vector<std::string>& options, const std::string& host,
                                               const std::string& command) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", host, command});
    return argv;
}

std::shared_ptr<SshProcess> SshProcess::launch(const std::vector<std::string>& argv, int& error) {
    int input[2], output[2], errors[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return error = errno, nullptr;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = errno;
        ::close(input[0]), ::close(input[1]);
        return nullptr;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        error = errno;
        for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
        return nullptr;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    error = args.empty() ? EINVAL : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {input[1], output[1], errors[1]}) ::close(fd);
    if (error != 0) {
        for (int fd : {input[0], output[0], errors[0]}) ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SshProcess> process(new SshProcess());
    process->pid_ = pid;
    process->in_ = input[0];
    process->out_ = output[0];
    process->err_ = errors[0];
    process->exit_ = std::make_shared<Exit>();
    std::thread([pid, exit = process->exit_] {
        // Waits for the end without reaping, then reaps under the lock that terminate() signals
        // under: the process id cannot be reused by another process while it may still be signalled.
        siginfo_t ended {};
        while (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int status = 0;
        std::function<void(int)> handler;
        {
            std::lock_guard guard(exit->lock);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            exit->reaped = true;
            exit->status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
            handler = std::move(exit->handler);
            exit->handler = nullptr;
        }
        exit->changed.notify_all();
        if (handler) handler(exit->status);
    }).detach();
    return process;
}

SshProcess::~SshProcess() {
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
}

void SshProcess::onExit(std::function<void(int)> handler) {
    std::unique_lock guard(exit_->lock);
    if (!exit_->reaped) {
        exit_->handler = std::move(handler);
        return;
    }
    int status = exit_->status;
    guard.unlock();
    handler(status);
}

void SshProcess::removeExitHandler() {
    std::lock_guard guard(exit_->lock);
    exit_->handler = nullptr;
}

bool SshProcess::isRunning() const {
    std::lock_guard guard(exit_->lock);
    return !exit_->reaped;
}

void SshProcess::terminate() {
    std::lock_guard guard(exit_->lock);  // held so that the pid cannot be reaped and reused meanwhile
    if (!exit_->reaped) ::kill(pid_, SIGTERM);
}

int SshProcess::waitForExit() {
    std::unique_lock guard(exit_->lock);
    exit_->changed.wait(guard, [&] { return exit_->reaped; });
    return exit_->status;
}

bool SshProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (in_ < 0) return false;
        ssize_t written = ::send(in_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

void SshProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

namespace {

// One line of the peer's standard error as one log line: trimmed, as UTF-8, and with every control
// character written out, so that nothing the peer sends can start a line of its own in the log.
std::string loggableLine(std::string_view line) {
    size_t start = line.find_first_not_of(" \t\r"), end = line.find_last_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    std::string out;
    for (unsigned char c : Characters::repairedUTF8(line.substr(start, end - start + 1))) {
        if (c >= 0x20 && c != 0x7F) {
            out += char(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out += escaped;
    }
    return out;
}

}  // namespace

void readStandardError(int fd, std::function<void(const std::string&)> log) {
    int copy = ::dup(fd);
    if (copy < 0) return;
    std::thread([copy, log = std::move(log)] {
        std::string pending;
        auto emit = [&](std::string_view line) {
            if (std::string text = loggableLine(line); !text.empty()) log(text);
        };
        char buffer[4096];
        for (;;) {
            ssize_t got = ::read(copy, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(buffer, size_t(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                emit(std::string_view(pending).substr(0, end));
            if (pending.size() > maxErrorLineBytes) emit(pending), pending.clear();
        }
        emit(pending);
        ::close(copy);
    }).detach();
}

}  // namespace varnoli
