#include "Platform/ProcessInfo.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace varnoli;

// The fields follow the command name, which a process may set to anything: a child named with
// blanks and parentheses still reads as the child of this process, from its start on.
TEST(ProcessInfo, TheParentAndStartAreReadPastAnyCommandName) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, "a) 7 (b) S 1 ");
        ::close(ready[0]);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(ProcessInfo::parent(child), ::getpid());
    EXPECT_EQ(ProcessInfo::parent(::getpid()), ::getppid());
    const auto ours = ProcessInfo::startTime(::getpid()), theirs = ProcessInfo::startTime(child);
    ASSERT_TRUE(ours && theirs);
    EXPECT_GE(*theirs, *ours);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int gone : {child, 0, -1}) {
        EXPECT_FALSE(ProcessInfo::parent(gone)) << gone;
        EXPECT_FALSE(ProcessInfo::startTime(gone)) << gone;
    }
}

// A process that ends between the opening of its record and the reading of it reads as no such
// process: the read error is no exception.
TEST(ProcessInfo, AProcessThatEndsWhileReadIsNone) {
    std::atomic<pid_t> newest = 0;
    std::atomic<bool> done = false;
    std::thread forking([&] {
        for (int child = 0; child < 200; ++child) {
            const pid_t pid = ::fork();
            if (pid == 0) ::_exit(0);
            if (pid < 0) continue;
            newest = pid;
            ::waitpid(pid, nullptr, 0);
        }
        done = true;
    });
    int thrown = 0;
    while (!done) {
        try {
            (void)ProcessInfo::parent(newest);
            (void)ProcessInfo::startTime(newest);
        } catch (...) {
            ++thrown;
        }
    }
    forking.join();
    EXPECT_EQ(thrown, 0);
}

// Processes are one program's when they run one program file, or when Wine's loader started both
// for one prefix (a Windows program and the desktop process that serves its clipboard run as two
// loaders); the environment a process started with tells the latter.
TEST(ProcessInfo, OneProgramIsOneFileOrOneWinePrefix) {
    test::TempDir dir;
    struct Started {
        std::vector<std::string> argv;
        std::vector<std::string> environment;
    };
    const std::vector<std::string> wine = {"WINELOADERNOEXEC=1", "WINEPREFIX=/home/u/.wine-a"};
    const std::vector<Started> started = {
        {{"sleep", "60"}, {}},                                                            // 0
        {{"sleep", "61"}, {}},                                                            // 1: the same file
        {{"tail", "-f", "/dev/null"}, {}},                                                // 2: another file
        {{"sleep", "62"}, wine},                                                          // 3: Wine, prefix a
        {{"tail", "-f", "/dev/null"}, {"WINELOADERNOEXEC=1", "WINEPREFIX=/home/u/.wine-a/"}},  // 4: the same prefix
        {{"tail", "-f", "/dev/null"}, {"WINELOADERNOEXEC=1", "WINEPREFIX=/home/u/.wine-b"}},   // 5: another prefix
        {{"sh", "-c", "sleep 63; true"}, {"WINEPREFIX=/home/u/.wine-a"}},                 // 6: no loader of Wine
    };
    std::vector<pid_t> pids;
    for (const Started& s : started) {
        pids.push_back(test::spawnBackground(s.argv, dir / "out.log", s.environment));
        ASSERT_GT(pids.back(), 0);
    }
    // The environment is the new program's once its file is the one named.
    for (size_t i = 0; i < pids.size(); ++i) {
        auto runs = [&] {
            auto file = ProcessInfo::executable(pids[i]);
            return file && file->find(started[i].argv[0]) != std::string::npos;
        };
        for (int tries = 0; tries < 1000 && !runs(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(runs()) << i;
    }
    const std::vector<std::tuple<size_t, size_t, bool>> pairs = {
        {0, 0, true}, {0, 1, true}, {0, 2, false}, {3, 4, true}, {4, 3, true}, {3, 5, false}, {3, 6, false}, {6, 4, false},
    };
    for (const auto& [a, b, one] : pairs) EXPECT_EQ(ProcessInfo::oneProgram(pids[a], pids[b]), one) << a << " " << b;
    EXPECT_FALSE(ProcessInfo::oneProgram(pids[0], 0));
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(ProcessInfo::oneProgram(pids[0], pids[1])) << "gone";
}
