#include "tebrin/Desktop/ProgramLauncher.h"

#include "Platform/MainQueue.h"
#include "tebrin/Foundations/Logger.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace varnoli::ProgramLauncher {
namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::map<std::string, std::string> byName;
    auto add = [&](const std::string& entry) {
        auto eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) byName[entry.substr(0, eq)] = entry;
    };
    for (char** e = environ; e && *e; ++e) add(*e);
    for (const auto& entry : extra) add(entry);
    std::vector<std::string> merged;
    for (auto& [name, entry] : byName) merged.push_back(std::move(entry));
    return merged;
}

// Starts the program, its id in `pid`: 0, or the errno value of the failure.
int start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<std::string> args = argv, env = mergedEnvironment(environment);
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int error = args[0].find('/') == std::string::npos
                    ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
                    : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

Ending endingOf(int status) {
    Ending ending;
    if (WIFEXITED(status)) ending.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    return ending;
}

// Waits on a thread of its own for the child to end, then tells `ended` how it ended.
void watch(pid_t pid, std::function<void(const Ending&)> ended) {
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (ended) ended(endingOf(status));
    }).detach();
}

// Only the opener's failure is logged, not the target: it may be a file named after what the
// user copied.
void logFailedOpen(const Ending& ending) {
    logWarning("open: xdg-open did not open it: " + ending.describe());
}

// A program the opener started in the foreground ended, and the opener with it: whatever its
// status, the place was opened.
void logLateEnd(const Ending& ending) {
    appLog().log(LogLevel::info, "open: xdg-open ended after the program it started: " + ending.describe());
}

}  // namespace

std::string Ending::describe() const {
    if (spawnError) return std::string("could not be started: ") + std::strerror(spawnError);
    if (signal) return "ended by signal " + std::to_string(signal);
    return "exited with status " + std::to_string(exitStatus);
}

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    pid_t pid = -1;
    if (int error = start(argv, environment, pid)) return error;
    watch(pid, nullptr);
    return 0;
}

void spawnAndWatch(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   std::function<void(const Ending&)> ended) {
    pid_t pid = -1;
    if (int error = start(argv, environment, pid)) {
        if (ended) ended(Ending{error, 0, 0});
        return;
    }
    watch(pid, std::move(ended));
}

int openWithDesktop(const std::filesystem::path& path) {
    pid_t pid = -1;
    if (int error = start({"xdg-open", path.string()}, {}, pid)) {
        logFailedOpen(Ending{error, 0, 0});
        return error;
    }
    watch(pid, [started = std::chrono::steady_clock::now()](const Ending& ending) {
        if (std::chrono::steady_clock::now() - started < openerStartTime) {
            if (!ending.succeeded()) logFailedOpen(ending);
        } else {
            logLateEnd(ending);
        }
    });
    return 0;
}

void openWithDesktop(const std::string& target, MainQueue& mainQueue, std::function<void(const Ending&)> ended) {
    // Told once: by the opener's end, or by the time that passed while it ran, whichever comes first.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto tell = std::make_shared<std::function<void(const Ending&)>>(std::move(ended));
    spawnAndWatch({"xdg-open", target}, {}, [&mainQueue, told, tell](const Ending& ending) {
        if (told->exchange(true)) return logLateEnd(ending);
        if (!ending.succeeded()) logFailedOpen(ending);
        mainQueue.post([tell, ending] {
            if (*tell) (*tell)(ending);
        });
    });
    mainQueue.postAfter(openerStartTime, [told, tell] {
        if (told->exchange(true)) return;
        appLog().log(LogLevel::info, "open: xdg-open still runs after " + std::to_string(openerStartTime.count() / 1000) +
                                         " s — taken as opened");
        if (*tell) (*tell)(Ending{});
    });
}

}  // namespace varnoli::ProgramLauncher
