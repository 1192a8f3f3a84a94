#include "Platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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
