// `varnoli log-demo`: a child process with a throwaway log folder, data folder and preferences
// suite proves that every way of writing to the log lands in the one log file, that the launch
// header is written, and that a log of the previous name is taken over by renaming.
#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Foundations/AppVersion.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/LaunchReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

// The POSIX environment array, ended by a null pointer; runChild copies it for the child.
extern char** environ;

namespace varnoli {
namespace {
namespace fs = std::filesystem;

constexpr const char* legacyName = "Tebrin.log";
// The trailing newline is part of the check: the adopted log must begin with this whole line.
constexpr const char* seededLine = "log-demo: a line written under the previous name\n";

void logDemoLine(const std::string& line) { demo::print("log-demo: " + line); }

// One row is one log line: the child writes the message at the level, and the parent looks for the
// same pair in the file.
struct Door {
    const char* name;
    LogLevel level;
    const char* message;
};
// Child and parent read this same table, so a row added here is both written and searched for.
constexpr Door doors[] = {
    {"log.info(…)", LogLevel::info, "log-demo: an info line"},
    {"log.warn(…)", LogLevel::warn, "log-demo: a warning line"},
    {"errLog(…)", LogLevel::error, "log-demo: an error line"},
    {"dbg(…)", LogLevel::debug, "log-demo: a debug line"},
};

// On Linux this link points to the running binary, so the child is the same program however the
// command was found.
std::optional<fs::path> thisExecutable() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : std::optional(path);
}

struct ChildRun {
    std::string output;
    int status = -1;
};

// Runs this executable with "log-demo" and the extra variables; its standard output and error
// come back together. The error text when it cannot start.
std::variant<ChildRun, std::string> runChild(const fs::path& executable, const std::vector<std::string>& extra) {
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the child's program. The copies made by
    // adddup2 do not carry the flag and stay open as its output and error.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // Names are compared up to and including "=", so TEBRIN_DEBUG=0 is replaced by
        // TEBRIN_DEBUG=1 while TEBRIN_DEBUG_X=1 would stay. An entry without "=" shortens to
        // nothing, because npos + 1 wraps to 0, and is kept.
        const bool replaced = std::ranges::any_of(extra, [&](const std::string& added) {
            return text.substr(0, text.find('=') + 1) == added.substr(0, added.find('=') + 1);
        });
        if (!replaced) environment.emplace_back(text);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    // These pointers lead into the strings of environment, which must not change from here until
    // the spawn. The null pointer marks the end of the array.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string(), word = "log-demo";
    char* argv[] = {program.data(), word.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the failure text below comes from started
    // and not from errno.
    const int started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (started != 0) {
        ::close(pipeFds[0]);
        return std::string(std::strerror(started));
    }
    ChildRun run;
    char buffer[4096];
    // A read gives 0 only when no write end is left open, which is why the parent closed its own
    // copy first; otherwise this loop would wait forever. Reading to the end before waitpid also
    // keeps a talkative child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        // A signal that interrupts the read is no error, so it is tried again; other errors end
        // the reading with what has arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.output.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is reported the way shells do it: signal 9 gives 137. That can
    // never look like the success value 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A file that is missing or cannot be opened gives an empty string, so the searches in checkLogs
// report it as lines not found.
std::string logDemoFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The checks of the log folder after the child; the failure texts.
std::vector<std::string> checkLogs(const fs::path& logs, const fs::path& home) {
    std::vector<std::string> failures;
    const std::string log = logDemoFileText(logs / Logger::fileName);
    logDemoLine("— 書き込み口ごとに、どのファイルへ —");
    for (const Door& door : doors) {
        const std::string level(levelText(door.level));
        // Level and message must stand side by side, so a message logged at the wrong level counts
        // as not found.
        const bool found = log.find("[" + level + "] " + door.message) != std::string::npos;
        logDemoLine(paddedColumn(door.name, 14) + " -> " + (found ? "Varnoli.log [" + level + "]" : std::string("NOWHERE")));
        if (!found) failures.push_back(std::string(door.name) + " did not reach Varnoli.log");
    }
    const bool header = log.find("---- launch: v") != std::string::npos;
    logDemoLine(std::string("launch header -> ") + (header ? "Varnoli.log [INFO]" : "NOWHERE"));
    if (!header) failures.push_back("the launch header did not reach Varnoli.log");
    logDemoLine("— 2本目 —");
    std::error_code error;
    const bool second = fs::exists(home / "debug.log", error);
    logDemoLine(std::string("debug.log in the data directory -> ") + (second ? "EXISTS" : "absent"));
    if (second) failures.push_back("a second log file was written at " + (home / "debug.log").string());
    std::vector<std::string> names;
    // If the folder cannot be opened the loop does not run, and the empty list then fails the
    // comparison below.
    for (const auto& entry : fs::directory_iterator(logs, error)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the printed list the same from run to run.
    std::ranges::sort(names);
    logDemoLine("files in the log directory -> " + demo::listText(names));
    if (names != std::vector<std::string>{Logger::fileName})
        failures.push_back("the log directory holds " + demo::listText(names) + ", not just Varnoli.log");
    logDemoLine("— 前の名前で書かれていたログ —");
    // The seeded line has to be at the very start. A renamed file keeps it ahead of what the child
    // appended, while a newly created log would begin with something else.
    const bool carried = log.starts_with(seededLine);
    logDemoLine(std::string("the earlier build's line -> ") + (carried ? "at the top of Varnoli.log" : "LOST"));
    if (!carried) failures.push_back("the log written under the previous name was not carried across");
    const bool twice = fs::exists(logs / legacyName, error);
    logDemoLine(std::string("Tebrin.log -> ") + (twice ? "STILL THERE" : "renamed, not copied"));
    if (twice) failures.push_back("Tebrin.log survived the adoption, so the log exists twice");
    return failures;
}

// Runs in the child: writes the launch header, then the table's lines. Its printed text travels
// through the pipe and appears in the parent behind "child |".
int runLogDemoChild() {
    Logger& log = appLog();
    demo::print("writing one line through each front door onto " + log.fileURL().string());
    DebugLog::logLaunch(appVersionText(), Config::current());
    demo::print("debug mode (TEBRIN_DEBUG=1 / " + (Paths::resolvedHome().home / "debug").string() +
                " / debug_log) = " + demo::boolText(log.debugEnabled()));
    for (const Door& door : doors)
        if (door.level != LogLevel::debug || log.debugEnabled()) log.log(door.level, door.message);
    // The parent reads the log as soon as this process has ended, so everything must be written
    // out before returning.
    log.flush();
    return 0;
}

}  // namespace

int runLogDemo() {
    // The variable set by runChild's caller decides the role. Without this early return the child
    // would start a child of its own, and so on.
    if (xdg::environment("TEBRIN_LOG_DEMO_CHILD").value_or("") == "1") return runLogDemoChild();
    auto executable = thisExecutable();
    if (!executable) {
        logDemoLine("FAIL — cannot find this executable to re-run");
        return 1;
    }
    auto made = demo::makePrivateFolder("varnoli-log-demo-");
    std::optional<fs::path> root = made ? std::optional<fs::path>(*made) : std::nullopt;
    std::error_code error;
    // create_directory also returns false for a folder that already exists; inside a newly made
    // root, false therefore means trouble. The chain stops at the first step that fails.
    if (!root || !fs::create_directory(*root / "Logs", error) || !fs::create_directory(*root / "home", error)) {
        logDemoLine("FAIL — cannot make a throwaway directory at " +
            (root ? root->string() : (xdg::temporaryDir() / "varnoli-log-demo-XXXXXX").string()));
        if (root) fs::remove_all(*root, error);
        return 1;
    }
    const fs::path logs = *root / "Logs", home = *root / "home";
    logDemoLine("throwaway log directory " + logs.string());
    // The temporary stream is closed at the end of this statement, so the old log is complete
    // before the child starts.
    std::ofstream(logs / legacyName, std::ios::binary) << seededLine;
    logDemoLine("seeded Tebrin.log with one line from \"the previous build\"");

    // The process id gives parallel runs separate preference suites, and the suite name keeps the
    // demo apart from the settings of the application itself.
    const std::string suite = "jp.varnoli.app.log-demo." + std::to_string(::getpid());
    auto ran = runChild(*executable, {"TEBRIN_LOG_DEMO_CHILD=1", "VARNOLI_LOG_DIR=" + logs.string(),
                                      "TEBRIN_HOME=" + home.string(), "VARNOLI_CONFIG_DIR=" + (*root / "config").string(),
                                      "TEBRIN_DEFAULTS_SUITE=" + suite, "TEBRIN_DEBUG=1"});
    // Runs on every way out once the launch was attempted. Errors land in the shared error
    // variable and are ignored, so files the child never made do no harm.
    auto cleanUp = [&] {
        fs::remove(preferencesFile(suite), error);
        fs::remove(fs::path(preferencesFile(suite)).concat(".lock"), error);
        fs::remove_all(*root, error);
    };
    if (auto* refused = std::get_if<std::string>(&ran)) {
        logDemoLine("FAIL — cannot start the child process: " + *refused);
        cleanUp();
        return 1;
    }
    const ChildRun& child = std::get<ChildRun>(ran);
    std::istringstream lines(child.output);
    // The child's output is shown before its status is looked at, so a failing child still gets
    // its own messages printed.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) logDemoLine("  child | " + line);
    if (child.status != 0) {
        logDemoLine("FAIL — the child exited " + std::to_string(child.status));
        cleanUp();
        return 1;
    }
    // The folder must still exist for the checks, so cleaning up comes after them. The failures
    // are plain strings and outlive the files they describe.
    const std::vector<std::string> failures = checkLogs(logs, home);
    cleanUp();
    for (const std::string& failure : failures) SocketIO::printError("varnoli: " + failure);
    return failures.empty() ? 0 : 1;
}

}  // namespace varnoli
