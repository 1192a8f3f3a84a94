#pragma once
// Runs the real varnoli program against a private set of folders, in the foreground or as a
// running instance in the background.
#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/SocketProbe.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace varnoli::test {

// A folder only its owner may enter, as a runtime folder must be.
inline std::filesystem::path ownerOnlyFolder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Every folder the program writes to, inside one temporary folder. The runtime folder is the
// test's own too: a sound server, bus or keyring of the user's there is never reached.
struct VarnoliHome {
    TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path runtime = ownerOnlyFolder(dir / "runtime");
    std::string socketPath = (home / "varnoli.sock").string();
    std::filesystem::path logFile = dir / "logs" / "Varnoli.log";

    std::map<std::string, std::string> environment() const {
        return {{"TEBRIN_HOME", home.string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"XDG_DATA_HOME", (dir / "data").string()},
                {"XDG_STATE_HOME", (dir / "state").string()},
                {"XDG_CACHE_HOME", (dir / "cache").string()},
                {"VARNOLI_LOG_DIR", (dir / "logs").string()},
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"TEBRIN_IGNORE_KEYCHAIN", "1"}};
    }
    ProgramResult run(const std::vector<std::string>& words, std::map<std::string, std::string> extra = {},
                      const std::string& program = (binDir() / "varnoli").string()) const {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), words.begin(), words.end());
        auto env = environment();
        for (const auto& [name, value] : extra) env[name] = value;
        return runProgram(argv, env);
    }
    // A user who has been through the setup assistant: the start opens no window of it, whatever
    // the data folder holds already.
    void setupSeen() const {
        std::filesystem::create_directories(dir / "config" / "varnoli");
        writeFile(dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"setup_assistant_seen_revision": 1})");
    }
    // Waits (bounded) until the log file holds the text.
    bool waitForLog(const std::string& text) const {
        return waitFor([&] { return readFile(logFile).find(text) != std::string::npos; });
    }

    // The limit only ends a wait for an event that never comes; it is generous, since a busy
    // machine starts and serves slowly.
    template <typename Condition>
    static bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

// varnoli started in the background; its standard error goes to a file. Killed at the end.
class BackgroundVarnoli {
public:
    BackgroundVarnoli(const VarnoliHome& home, std::vector<std::string> words = {},
                      std::map<std::string, std::string> extra = {},
                      std::string program = (binDir() / "varnoli").string())
        : errFile_(home.dir / ("stderr-" + std::to_string(++count_))) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : home.environment()) env[k] = v;
        for (const auto& [k, v] : extra) env[k] = v;
        std::vector<std::string> envText, argv = {program};
        for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
        argv.insert(argv.end(), words.begin(), words.end());
        pid_ = spawnBackground(argv, errFile_, envText);
    }
    ~BackgroundVarnoli() {
        if (pid_ > 0 && !exit_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    // Its output and errors, and the signal that ended it, if one did.
    std::string standardError() const {
        return readFile(errFile_) + (endedBy_ ? "\n(ended by signal " + std::to_string(endedBy_) + ")" : "");
    }

    // Sends the signal and waits for the process to end; its exit code, -1 when a signal ended it.
    int stop(int signal = SIGTERM) {
        if (!exit_ && pid_ > 0) ::kill(pid_, signal);
        return waitForExit(std::chrono::seconds(20)).value_or(-2);
    }
    // Waits at most `limit` for the process to end: its exit code (-1 when a signal ended it), or
    // none while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        VarnoliHome::waitFor([&] { return reaped(); }, limit);
        return exit_;
    }

private:
    bool reaped() {
        if (exit_ || pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status)) endedBy_ = WTERMSIG(status);
        return true;
    }

    static inline int count_ = 0;
    int endedBy_ = 0;
    std::filesystem::path errFile_;
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// True once something accepts connections at the path (bounded).
inline bool waitUntilServing(const std::string& socketPath) {
    return VarnoliHome::waitFor(
        [&] { return SocketProbe::state(socketPath, 1) == SocketProbe::PathState::live; });
}

// True once the instance of `home` serves its control socket and its launch has made every
// component (the socket answers while the desktop is still starting).
inline bool waitUntilLaunched(const VarnoliHome& home) {
    return waitUntilServing(home.socketPath) && home.waitForLog("first-run check: ");
}

}  // namespace varnoli::test
