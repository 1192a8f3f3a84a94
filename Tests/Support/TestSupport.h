#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/types.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace varnoli::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Waits up to two minutes for the condition; whether it came true.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(20000);
    }
    return true;
}

std::string readFile(const std::filesystem::path& path);
// The lines of a text, each ended by a line feed; what follows the last line feed is left out.
std::vector<std::string> linesOf(const std::string& text);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
unsigned modeOf(const std::filesystem::path& path);  // lstat mode & 0777
// What stands at the path, unfollowed: its kind and mode, its size and, for a small regular file,
// its bytes; "missing" when nothing does. Equal before and after: nothing was written over it.
std::string entryFingerprint(const std::filesystem::path& path);
// The resident kB of the read-only mapping that starts a library's file in a process (where its
// symbol and relocation tables are), from its smaps; -1 when the library is not mapped.
int64_t loaderTablesKb(pid_t pid, const std::string& library);

struct ProgramResult {
    int exitCode = -1;  // -1 when killed by a signal or not started
    std::string out;
    std::string err;
};
// Runs a program (no shell) with extra environment variables, optional standard input, and
// waits for it: at most two minutes, after which it is killed. Output is read until the program
// ends, and a moment longer, so that a daemon it leaves behind holding the pipe does not hold the
// test too.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = "");

// Starts a program in the background (found on the PATH, `environment` as "NAME=value" entries,
// empty for the test's own) with standard input from /dev/null and its output and errors appended
// to `output`: never the test runner's pipe, which a process left behind would keep open. It is
// killed when the test process dies first. The pid, or -1.
pid_t spawnBackground(const std::vector<std::string>& argv, const std::filesystem::path& output,
                      const std::vector<std::string>& environment = {});

// Lets a test program serve as its own helper child: started with VARNOLI_TEST_CHILD=<role>, it
// runs `body` before any test and exits with its result. Register at namespace scope:
//   [[maybe_unused]] const bool child = test::registerChildRole("role", [] { ...; return 0; });
bool registerChildRole(std::string role, std::function<int()> body);

// The folder where the build puts the programs (varnoli and the test helpers).
std::filesystem::path binDir();
// The tests' source folder (Tests/), for their scripts and fixtures: named by the build, since a
// compiler cache may hand a file's own path over relative to the build folder.
std::filesystem::path testSources();

// Stands in for the flush of durable writes while it lives: records each one (what was flushed,
// and what `watched` held at that moment) and fails them with `failWith` when that is set.
class FlushRecorder {
public:
    struct Flush {
        std::string path;
        std::optional<std::string> watchedBytes;  // none when the watched file did not exist
    };
    explicit FlushRecorder(std::filesystem::path watched = {});
    ~FlushRecorder();
    FlushRecorder(const FlushRecorder&) = delete;
    FlushRecorder& operator=(const FlushRecorder&) = delete;
    std::vector<Flush> flushes() const;
    void failWith(int error);  // 0: flushes succeed again
    // Holds every flush from now until release(), so that a write stays under way; true once a
    // write waits in its flush (bounded).
    void hold();
    bool waitForHeldWrite();
    void release();
};

// A loopback TCP port that was free a moment ago (bound, then closed): nothing listens on it.
int freeLoopbackPort();

}  // namespace varnoli::test
