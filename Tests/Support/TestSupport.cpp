/*
 * Gives tests scoped folders and environment variables, file and process probes, two ways to start
 * programs and a recorder for durable flushes. runProgram collects a child's output and exit code
 * before it returns, while spawnBackground hands back a pid and leaves the child running. A
 * registered ChildRole turns the test program itself into a helper process. FlushRecorder objects
 * hold no state of their own: they and recordFlush meet in one process-wide FlushLog under its
 * lock, so two recorders alive at once would share and reset the same log.
 */
#include "Support/TestSupport.h"

#include "Platform/DurableFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoli::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp writes the folder's real name over the six X's, so the pattern must be a writable
    // string.
    std::string pattern = "/tmp/varnoli-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Give back write and search rights first so that a test's read-only entries go too.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // The iterator opens a folder only when it is incremented, so the rights are back in time
        // to descend. Symlinks are left out because chmod follows them and would change a target
        // outside this folder.
        if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, error);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied at once, since a later setenv may invalidate getenv's pointer. An unset variable
    // leaves previous_ empty and is unset again at the end; one set to the empty string gets that
    // back.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // "a\n\nb" gives "a" and "", and drops "b".
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int64_t loaderTablesKb(pid_t pid, const std::string& library) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    bool counted = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        // A mapping's header, such as "7f10-7f20 r--p 00000000 08:01 42 /lib/x.so", has a dash
        // before its first space and a colon only after it. Detail lines such as "Rss: 12 kB" do
        // not, and belong to the latest header, which counted remembers.
        if (line.find('-') < line.find(' ') && line.find(':') > line.find(' '))
            counted = perms == "r--p" && offset == "00000000" && path.find(library) != std::string::npos;
        else if (counted && range == "Rss:") return std::stoll(perms);
    }
    return -1;
}

unsigned modeOf(const fs::path& path) {
    struct stat st{};
    // A missing entry gives 0, as does one without permission bits.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return unsigned(st.st_mode) & 0777u;
}

std::string entryFingerprint(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string print = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
    // Only regular files are read: readFile would follow a symlink, and opening a FIFO could
    // block.
    if (S_ISREG(st.st_mode) && st.st_size < 4096) print += " " + readFile(path);
    return print;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input) {
    ProgramResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child: with its own copy of
    // in[1] it would never see its input end. The copies that adddup2 makes at 0, 1 and 2 lose the
    // flag and stay open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Laid over the inherited entries, so the caller's value wins and each name appears once.
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : merged) envText.push_back(k + "=" + v);
    // These point into envText and argCopy, which must neither grow nor go before the spawn.
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    // Does not search the PATH, so argv[0] must be a path; errors come back as the return value.
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    size_t written = 0;
    while (written < input.size()) {
        ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(in[1]);

    using Clock = std::chrono::steady_clock;
    const auto killAt = Clock::now() + std::chrono::minutes(2);
    // Set once the child is reaped: it starts the two-second grace for leftover output and stops
    // further waitpid and kill calls on a pid that may already belong to another process.
    std::optional<Clock::time_point> endedAt;
    int status = 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (!endedAt && ::waitpid(pid, &status, WNOHANG) == pid) endedAt = Clock::now();
        if (endedAt && Clock::now() - *endedAt > std::chrono::seconds(2)) break;  // a daemon holds the pipe
        if (!endedAt && Clock::now() > killAt) ::kill(pid, SIGKILL);
        // The 100 ms limit lets the checks above run even while the child is silent.
        if (::poll(fds, 2, 100) < 0) {
            if (errno == EINTR) continue;  // a signal is no end of the output
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers have gone may report POLLHUP without POLLIN; the read then
            // returns 0 and closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, size_t(n));
            else if (n < 0 && errno == EINTR) continue;
            else {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // A child may close both outputs before it ends, which leaves the loop without a status.
    while (!endedAt && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

pid_t spawnBackground(const std::vector<std::string>& argv, const fs::path& output,
                      const std::vector<std::string>& environment) {
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> argCopy = argv, envCopy = environment;
    std::vector<char*> args, envp;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A given environment replaces the test's own entirely, whereas runProgram adds to it.
    char* const* childEnvironment = environment.empty() ? environ : envp.data();
    const std::string outputPath = output.string();
    // Taken before the fork for the child to compare: the death signal covers only a parent that
    // dies after prctl, and an orphan is given a new parent.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    // A program that cannot be executed still yields a pid here; its child ends with 127.
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test died before the line above
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
    ::execvpe(args[0], args.data(), childEnvironment);
    ::_exit(127);
}

namespace {

class ChildRole : public testing::Environment {
public:
    ChildRole(std::string role, std::function<int()> body) : role_(std::move(role)), body_(std::move(body)) {}
    void SetUp() override {
        const char* role = std::getenv("VARNOLI_TEST_CHILD");
        // Googletest sets up environments before the first test. _Exit skips static destructors
        // and the cleanup in main, so the body must flush its own buffered output.
        if (role && role_ == role) std::_Exit(body_());
    }

private:
    std::string role_;
    std::function<int()> body_;
};

}  // namespace

bool registerChildRole(std::string role, std::function<int()> body) {
    // Googletest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new ChildRole(std::move(role), std::move(body)));
    return true;
}

fs::path testSources() { return VARNOLI_TEST_SOURCES; }

fs::path binDir() {
    if (const char* dir = std::getenv("VARNOLI_TEST_BIN")) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path();
}

namespace {

// State shared by the recorder and the writing threads, guarded by lock; changed signals both a
// new waiter and a release.
struct FlushLog {
    std::mutex lock;
    std::condition_variable changed;
    fs::path watched;
    std::vector<FlushRecorder::Flush> flushes;
    int error = 0;
    bool held = false;
    int waiting = 0;
};

FlushLog& flushLog() {
    static FlushLog log;
    return log;
}

int recordFlush(int fd) {
    FlushLog& log = flushLog();
    std::unique_lock guard(log.lock);
    // When nothing is held, the wait below passes without giving up the lock, so other threads see
    // a count above zero only for flushes that were really held.
    ++log.waiting;
    log.changed.notify_all();
    log.changed.wait(guard, [&] { return !log.held; });
    --log.waiting;
    std::error_code ignored;
    FlushRecorder::Flush flush{fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string(), std::nullopt};
    // Read before the flush takes place, so a test can tell whether the watched file changed
    // before or after it.
    if (!log.watched.empty() && fs::exists(log.watched, ignored)) flush.watchedBytes = readFile(log.watched);
    log.flushes.push_back(std::move(flush));
    // The flush is recorded even if it fails. The error is read after the wait, so failWith called
    // during a hold also fails the held flushes.
    if (log.error == 0) return ::fsync(fd);
    errno = log.error;
    return -1;
}

}  // namespace

FlushRecorder::FlushRecorder(fs::path watched) {
    FlushLog& log = flushLog();
    std::lock_guard guard(log.lock);
    // The log outlives each recorder, so what an earlier one left is cleared.
    log.watched = std::move(watched);
    log.flushes.clear();
    log.error = 0;
    DurableFiles::setSyncFunction(recordFlush);
}

FlushRecorder::~FlushRecorder() {
    // Unhooking alone would not wake a thread already waiting in recordFlush.
    release();
    DurableFiles::setSyncFunction(nullptr);
}

void FlushRecorder::hold() {
    std::lock_guard guard(flushLog().lock);
    flushLog().held = true;
}

bool FlushRecorder::waitForHeldWrite() {
    std::unique_lock guard(flushLog().lock);
    // Needs hold() first; gives false after 60 seconds without a held flush.
    return flushLog().changed.wait_for(guard, std::chrono::seconds(60), [] { return flushLog().waiting > 0; });
}

void FlushRecorder::release() {
    std::lock_guard guard(flushLog().lock);
    flushLog().held = false;
    flushLog().changed.notify_all();
}

std::vector<FlushRecorder::Flush> FlushRecorder::flushes() const {
    std::lock_guard guard(flushLog().lock);
    return flushLog().flushes;
}

void FlushRecorder::failWith(int error) {
    std::lock_guard guard(flushLog().lock);
    flushLog().error = error;
}

int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks bind for any free one; getsockname then reads back the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace varnoli::test
