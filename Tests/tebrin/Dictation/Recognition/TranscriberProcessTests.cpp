// A child started to end with this program: it lives on when the thread that started it ends (the
// kernel ties the parent-death signal to a thread), and ends when the program is killed outright.
// The child is `head` reading one line from a FIFO: it ends on its own only when the test writes one.
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

const TranscriberProcess::LaunchOptions endsWithThisProgram{.environment = std::nullopt, .endsWithThisProgram = true};

// Whether the process ended: gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t name = text.rfind(") ");
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'Z';
}

// Writes a line to the FIFO once `reader` holds it open; false when it ended first.
bool writeLine(const fs::path& fifo, const std::string& line, TranscriberProcess& reader) {
    int fd = -1;
    test::eventually([&] {
        return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0 || reader.waitForEnd(0);
    });
    if (fd < 0) return false;
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    return written;
}

class ProcessEndingWithTheProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
    std::vector<std::string> readOneLine() const { return {"-n", "1", fifo.string()}; }

    test::TempDir dir;
    fs::path fifo = dir / "line";
};

TEST_F(ProcessEndingWithTheProgram, OutlivesTheThreadThatStartedIt) {
    std::shared_ptr<TranscriberProcess> process;
    std::string launchError;
    pid_t starter = 0;
    std::thread([&] {
        starter = ::gettid();
        process = TranscriberProcess::launch("/usr/bin/head", readOneLine(), launchError, endsWithThisProgram);
    }).join();
    ASSERT_TRUE(process) << launchError;
    // Once the thread is gone from the process, any signal its end would send has been sent.
    ASSERT_TRUE(test::eventually([&] { return !fs::exists("/proc/self/task/" + std::to_string(starter)); }));
    ASSERT_TRUE(writeLine(fifo, "still here\n", *process)) << "the child ended with the thread";
    ASSERT_TRUE(process->waitForEnd(120));
    EXPECT_FALSE(process->endedBySignal()) << "signal " << process->status();
    EXPECT_EQ(process->status(), 0);
    EXPECT_EQ(process->output(), "still here\n");
}

TEST_F(ProcessEndingWithTheProgram, AProgramThatCannotBeStartedSaysWhy) {
    std::string launchError;
    EXPECT_FALSE(TranscriberProcess::launch((dir / "missing").string(), {}, launchError, endsWithThisProgram));
    EXPECT_EQ(launchError, std::strerror(ENOENT));
}

TEST_F(ProcessEndingWithTheProgram, EndsWhenItsOwnerIsKilled) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {  // the owner: starts the child, says its pid, and waits to be killed
        std::string launchError;
        auto process = TranscriberProcess::launch("/usr/bin/head", readOneLine(), launchError, endsWithThisProgram);
        const pid_t child = process ? process->pid() : -1;
        if (::write(report[1], &child, sizeof child) != ssize_t(sizeof child)) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t child = -1;
    const ssize_t n = ::read(report[0], &child, sizeof child);
    ::close(report[0]);
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    ASSERT_EQ(n, ssize_t(sizeof child));
    ASSERT_GT(child, 0) << "the owner could not start the child";
    EXPECT_TRUE(test::eventually([&] { return ended(child); })) << "the child outlived its owner";
    if (!ended(child)) ::kill(child, SIGKILL);
}

// A memory limit holds the child from its start: the shell it runs reports it as its data limit,
// and an allocation past it fails in the child, where the same allocation without the limit
// succeeds. It holds with or without the parent-death signal.
TEST(ProcessMemoryLimit, BoundsTheChildFromItsStart) {
    struct Run {
        int status = -1;
        std::string output;
    };
    auto run = [](const TranscriberProcess::LaunchOptions& options, const std::string& script) {
        std::string launchError;
        auto process = TranscriberProcess::launch("/bin/sh", {"-c", script}, launchError, options);
        EXPECT_TRUE(process) << launchError;
        if (!process || !process->waitForEnd(60)) return Run{};
        return Run{process->endedBySignal() ? -1 : process->status(), process->output()};
    };
    constexpr int64_t limit = int64_t(256) << 20;
    TranscriberProcess::LaunchOptions bounded;
    bounded.memoryLimitBytes = limit;
    TranscriberProcess::LaunchOptions boundedAndEnding = endsWithThisProgram;
    boundedAndEnding.memoryLimitBytes = limit;
    const std::string allocate = "exec python3 -c 'bytearray(512 << 20)' 2>/dev/null";
    for (const auto& options : {bounded, boundedAndEnding}) {
        SCOPED_TRACE(options.endsWithThisProgram ? "ending with the program" : "alone");
        EXPECT_EQ(run(options, "ulimit -d").output, std::to_string(limit / 1024) + "\n");
        EXPECT_EQ(run(options, allocate).status, 1) << "MemoryError";
    }
    EXPECT_EQ(run({}, allocate).status, 0);
    EXPECT_NE(run({}, "ulimit -d").output, std::to_string(limit / 1024) + "\n");
}

// A launch never copies this program, whatever it is given: a fork would mark every page of it
// copy-on-write, which the program then pays for at its next write to each (a window process of
// hundreds of megabytes, at each launch). Counted here as the page faults of writing again to 64
// MiB written before the launch.
TEST(ProcessLaunch, NeverCopiesThisProgram) {
    constexpr size_t bytes = 64u << 20, pages = bytes / 4096;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ::madvise(memory, bytes, MADV_NOHUGEPAGE);  // a fault per page, not per huge page
    std::memset(memory, 1, bytes);
    auto faults = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    TranscriberProcess::LaunchOptions bounded;
    bounded.memoryLimitBytes = int64_t(1) << 30;
    TranscriberProcess::LaunchOptions boundedAndEnding = endsWithThisProgram;
    boundedAndEnding.memoryLimitBytes = int64_t(1) << 30;
    for (const auto& options : {TranscriberProcess::LaunchOptions{}, bounded, boundedAndEnding}) {
        SCOPED_TRACE(options.memoryLimitBytes ? (options.endsWithThisProgram ? "bounded, ending with the program" : "bounded") : "plain");
        std::string launchError;
        auto process = TranscriberProcess::launch("/bin/true", {}, launchError, options);
        ASSERT_TRUE(process) << launchError;
        ASSERT_TRUE(process->waitForEnd(60));
        EXPECT_EQ(process->status(), 0);
        const long before = faults();
        std::memset(memory, 2, bytes);
        EXPECT_LT(faults() - before, long(pages / 4)) << "the launch copied the program's pages";
    }
    ::munmap(memory, bytes);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
