#include "tebrin/Shell/AppInstance.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// A second copy of this test program that waits until its standard input closes.
[[maybe_unused]] const bool idleChild = test::registerChildRole("idle", [] {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
});

class IdleCopy {
public:
    // `display`: the copy's DISPLAY ("" for none); it inherits ours otherwise.
    explicit IdleCopy(std::optional<std::string> display = std::nullopt) {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        std::string exe = std::filesystem::read_symlink("/proc/self/exe");
        std::vector<std::string> env = {"VARNOLI_TEST_CHILD=idle"};
        if (display && !display->empty()) env.push_back("DISPLAY=" + *display);
        for (char** e = environ; *e; ++e)
            if (!display || !std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        stdin_ = input[1];
        // The spawn returns once the child's exec has begun, before the kernel has set up its
        // environment: until then /proc/<pid>/environ reads empty.
        if (pid_ > 0) test::eventually([&] { return !environmentEmpty(); });
    }
    ~IdleCopy() {
        ::close(stdin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    bool environmentEmpty() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/environ", std::ios::binary);
        return in.peek() == std::ifstream::traits_type::eof();
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
};

bool contains(const std::vector<RunningCopy>& copies, pid_t pid) {
    for (const auto& copy : copies)
        if (copy.pid == pid) return true;
    return false;
}

TEST(AppInstance, FindsOtherProcessesOfTheSameExecutableButNotItself) {
    IdleCopy copy;
    ASSERT_GT(copy.pid(), 0);
    auto copies = AppInstance::otherRunningCopies(std::string(applicationBundleIdentifier));
    EXPECT_TRUE(contains(copies, copy.pid()));
    EXPECT_FALSE(contains(copies, ::getpid()));
    for (const auto& c : copies) EXPECT_EQ(c.path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(AppInstance::isCopyOfThisProgram(copy.pid()));
    EXPECT_FALSE(AppInstance::isCopyOfThisProgram(1));  // init runs another program

    EXPECT_TRUE(AppInstance::otherRunningCopies(std::nullopt).empty());
    EXPECT_TRUE(AppInstance::otherRunningCopies(std::string("org.example.other")).empty());
}

// A fork of this process on its way to start another program (the session bus library makes one
// at launch) runs this executable for a moment: it is no second copy, and a copy this process
// started is still one.
TEST(AppInstance, AForkOfThisProcessIsNoCopy) {
    IdleCopy started;
    ASSERT_GT(started.pid(), 0);
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const pid_t forked = ::fork();
    if (forked == 0) {
        ::close(input[1]);
        char byte;
        while (::read(input[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(input[0]);
    ASSERT_GT(forked, 0);
    auto copies = AppInstance::otherRunningCopies(std::string(applicationBundleIdentifier));
    ::close(input[1]);
    ::waitpid(forked, nullptr, 0);
    EXPECT_FALSE(contains(copies, forked));
    EXPECT_TRUE(contains(copies, started.pid()));
}

// Forks of this process keep starting another program, or ending without one (the session bus
// library's fork does when it finds no dbus-launch), while the copies are counted: none of them,
// caught before or after, is a copy.
TEST(AppInstance, AForkThatStartsAnotherProgramOrEndsWhileCountedIsNoCopy) {
    std::mutex lock;
    std::set<pid_t> forks;
    std::atomic<bool> done = false;
    std::thread forking([&] {
        for (unsigned round = 0; !done; ++round) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // A different short while each round before its program starts.
                const timespec pause{0, static_cast<long>((round * 7919u) % 200000u)};
                ::nanosleep(&pause, nullptr);
                if (round % 2 == 0) ::execl("/bin/true", "true", nullptr);
                ::_exit(0);
            }
            if (pid < 0) continue;
            {
                std::lock_guard guard(lock);
                forks.insert(pid);
            }
            ::waitpid(pid, nullptr, 0);
        }
    });
    std::vector<pid_t> counted;
    for (int round = 0; round < 400 && counted.empty(); ++round)
        for (const RunningCopy& copy : AppInstance::otherRunningCopies(std::string(applicationBundleIdentifier))) {
            std::lock_guard guard(lock);
            if (forks.contains(copy.pid)) counted.push_back(copy.pid);
        }
    done = true;
    forking.join();
    EXPECT_EQ(counted, std::vector<pid_t>{});
    EXPECT_GT(forks.size(), 10u);
}

// Copies on another X display have a keyboard of their own.
TEST(AppInstance, OnlyCopiesOnTheSameDisplayShareTheKeyboard) {
    IdleCopy elsewhere(":97"), here(":41"), nowhere("");
    ASSERT_GT(elsewhere.pid(), 0);
    ASSERT_GT(here.pid(), 0);
    ASSERT_GT(nowhere.pid(), 0);
    std::vector<RunningCopy> copies{{elsewhere.pid(), {}}, {here.pid(), {}}, {nowhere.pid(), {}}, {999999999, {}}};
    // A copy whose environment cannot be read (here: gone) counts as sharing it.
    EXPECT_EQ(AppInstance::onDisplay(copies, ":41"), (std::vector<RunningCopy>{{here.pid(), {}}, {999999999, {}}}));
    EXPECT_EQ(AppInstance::onDisplay(copies, std::nullopt),
              (std::vector<RunningCopy>{{nowhere.pid(), {}}, {999999999, {}}}));
}

TEST(AppInstance, OnlyCopiesAmongTheServersClientsShareItsKeyboardWhenTheServerCanTell) {
    const std::vector<RunningCopy> copies{{12, "/a"}, {34, std::nullopt}};
    EXPECT_EQ(AppInstance::connectedTo(copies, std::set<int>{1, 34}), (std::vector<RunningCopy>{{34, std::nullopt}}));
    EXPECT_EQ(AppInstance::connectedTo(copies, std::set<int>{1}), std::vector<RunningCopy>{});
    EXPECT_EQ(AppInstance::connectedTo(copies, std::nullopt), copies);
}

TEST(AppInstance, Describe) {
    EXPECT_EQ(AppInstance::describe({}), "none");
    EXPECT_EQ(AppInstance::describe({{12, "/usr/bin/varnoli"}, {34, std::nullopt}}),
              "pid 12 at /usr/bin/varnoli, pid 34 at unknown path");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
