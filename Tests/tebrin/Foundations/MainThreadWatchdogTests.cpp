#include "tebrin/Foundations/MainThreadWatchdog.h"

#include "Platform/PreferencesStore.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int leakCandidateFd = 57;

// Two child roles for the end-to-end relaunch. "watchdog-relaunch": hold a file descriptor open
// across exec, then relaunch with the real spawn, exit, log and settings domain. "relaunched": the
// fresh copy reports how many arguments it got and whether that descriptor reached it.
[[maybe_unused]] const bool relaunchedChild = test::registerChildRole("relaunched", [] {
    std::string cmdline = test::readFile("/proc/self/cmdline");
    auto arguments = std::count(cmdline.begin(), cmdline.end(), '\0');
    bool inherited = ::fcntl(leakCandidateFd, F_GETFD) != -1;
    test::writeFile(std::getenv("VARNOLI_TEST_OUT"), "arguments=" + std::to_string(arguments) +
                                                        (inherited ? " descriptor inherited" : " descriptor closed"));
    return 0;
});

[[maybe_unused]] const bool relaunchingChild = test::registerChildRole("watchdog-relaunch", [] {
    ::setenv("VARNOLI_TEST_CHILD", "relaunched", 1);
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ::dup2(fd, leakCandidateFd);
    ManualMainQueue queue;
    MainThreadWatchdog::Dependencies dependencies;
    dependencies.mainQueue = &queue;
    // The application's own settings file, as the program opens it (the test names no other suite).
    std::unique_ptr<PreferencesStore> preferences = openApplicationPreferences();
    dependencies.preferences = preferences.get();
    MainThreadWatchdog watchdog(std::move(dependencies));
    watchdog.relaunchFromBackground(75.9);
    return 3;  // only reached when the relaunch did not happen
});

// The watchdog with every dependency faked: the test plays both the watchdog thread and the main
// thread, and sees what would have been spawned and how the process would have ended.
struct WatchdogRig {
    FakeClock clock;
    ManualMainQueue queue;
    MemoryPreferencesStore preferences;
    test::TempDir logDir;
    Logger log{{logDir.path(), false, &clock, -1}};
    std::optional<std::string> executable = "/opt/varnoli/bin/varnoli";
    int spawnResult = 0;
    std::vector<std::vector<std::string>> spawned;
    std::vector<int> exits;
    std::unique_ptr<MainThreadWatchdog> watchdog;

    WatchdogRig() {
        MainThreadWatchdog::Dependencies dependencies;
        dependencies.mainQueue = &queue;
        dependencies.clock = &clock;
        dependencies.preferences = &preferences;
        dependencies.log = &log;
        dependencies.spawn = [this](const std::vector<std::string>& argv) {
            spawned.push_back(argv);
            return spawnResult;
        };
        dependencies.exit = [this](int code) { exits.push_back(code); };
        dependencies.executablePath = [this] { return executable; };
        watchdog = std::make_unique<MainThreadWatchdog>(std::move(dependencies));
    }

    // One round of the watchdog thread, 5 seconds after the last; the main thread answers or not.
    void ticks(int count, bool mainAnswers) {
        for (int i = 0; i < count; ++i) {
            clock.advance(MainThreadWatchdog::pingPeriod);
            watchdog->step();
            if (mainAnswers) queue.runPending();
        }
    }

    // The log's lines without their time stamps.
    std::vector<std::string> lines() {
        log.flush();
        std::vector<std::string> result;
        std::istringstream text(test::readFile(log.fileURL()));
        for (std::string line; std::getline(text, line);) result.push_back(line.substr(24));
        return result;
    }
    void recordRelaunch(double secondsAgo) {
        preferences.set(MainThreadWatchdog::relaunchTimeKey, clock.now() - secondsAgo);
    }
    json recorded() { return preferences.value(MainThreadWatchdog::relaunchTimeKey); }
};

class MainThreadWatchdogTest : public ::testing::Test, protected WatchdogRig {};

const std::string relaunching = "[ERROR] main thread unresponsive for 60s — relaunching";
const std::string notAgain = "[ERROR] main thread unresponsive for 60s — relaunched recently, not again";

TEST_F(MainThreadWatchdogTest, MinuteOfSilenceRelaunchesThroughTheShellAndEnds) {
    ticks(20, true);
    ticks(11, false);
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(lines().empty());

    ticks(1, false);  // exactly 60 seconds since the last pong
    EXPECT_EQ(lines(), std::vector<std::string>{relaunching});
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (std::vector<std::string>{"/bin/sh", "-c", "sleep 1; exec \"$0\"", *executable}));
    EXPECT_EQ(exits, std::vector<int>{0});
    // The time of the relaunch reached the domain's file before the process ended.
    EXPECT_EQ(preferences.written(MainThreadWatchdog::relaunchTimeKey), json(clock.now()));
}

TEST_F(MainThreadWatchdogTest, HangShorterThanAMinuteLeavesNoTrace) {
    ticks(1, true);
    ticks(11, false);
    queue.runPending();  // the main thread catches up and runs every pong it missed
    ticks(11, false);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(spawned.empty());
}

TEST(MainThreadWatchdog, GuardDecidesBetweenRelaunchAndReport) {
    struct Case {
        std::optional<double> secondsSinceRelaunch;  // none: never relaunched
        bool relaunches;
    };
    for (auto c : {Case{std::nullopt, true}, Case{300, false}, Case{599.5, false}, Case{600, true}, Case{3600, true}}) {
        SCOPED_TRACE(c.secondsSinceRelaunch.value_or(-1));
        WatchdogRig rig;
        if (c.secondsSinceRelaunch) rig.recordRelaunch(*c.secondsSinceRelaunch);
        json before = rig.recorded();

        rig.watchdog->relaunchFromBackground(60);
        EXPECT_EQ(rig.spawned.size(), c.relaunches ? 1u : 0u);
        EXPECT_EQ(rig.exits, c.relaunches ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(rig.recorded(), c.relaunches ? json(rig.clock.now()) : before);
        EXPECT_EQ(rig.lines(), std::vector<std::string>{c.relaunches ? relaunching : notAgain});
    }
}

TEST_F(MainThreadWatchdogTest, StallSoonAfterARelaunchIsReportedOncePerMinute) {
    recordRelaunch(300);
    ticks(1, true);
    ticks(12, false);
    EXPECT_EQ(lines(), std::vector<std::string>{notAgain});
    ticks(11, false);
    EXPECT_EQ(lines().size(), 1u);
    ticks(1, false);
    EXPECT_EQ(lines(), (std::vector<std::string>{notAgain, notAgain}));
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(exits.empty());
}

TEST_F(MainThreadWatchdogTest, FailedSpawnIsLoggedAndTheGuardHoldsTheNextCheck) {
    spawnResult = ENOENT;
    ticks(1, true);
    ticks(12, false);
    EXPECT_EQ(lines(), (std::vector<std::string>{relaunching, "[ERROR] relaunch: failed to spawn: No such file or directory"}));
    EXPECT_TRUE(exits.empty());

    ticks(1, false);  // still hung: the recorded time now keeps it from trying again
    EXPECT_EQ(lines().back(), "[ERROR] main thread unresponsive for 65s — relaunched recently, not again");
    EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(MainThreadWatchdogTest, SilenceIsGivenInWholeSecondsAndNoExecutableMeansNoRelaunch) {
    executable.reset();
    watchdog->relaunchFromBackground(70.9);
    EXPECT_EQ(lines(), std::vector<std::string>{"[ERROR] main thread unresponsive for 70s — relaunching"});
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(exits.empty());
}

// The real thing: the process ends at once, and about a second later a fresh copy of the program
// starts without arguments and without the descriptors of the old one.
TEST(MainThreadWatchdogRelaunch, StartsAFreshCopyOfTheProgram) {
    test::TempDir dir;
    double before = double(std::time(nullptr));
    // The standard streams pass to the fresh copy: files, not the pipes of runProgram, which stops
    // reading soon after its own child ends, so that a copy started late would die of a broken pipe
    // at its first line of output.
    auto run = test::runProgram({"/bin/sh", "-c", "exec \"$0\" --gtest_color=no >\"$1\" 2>&1",
                                 (test::binDir() / "tebrin_tests").string(), (dir / "streams").string()},
                                {{"VARNOLI_TEST_CHILD", "watchdog-relaunch"},
                                 {"VARNOLI_TEST_OUT", (dir / "out").string()},
                                 {"VARNOLI_LOG_DIR", (dir / "logs").string()},
                                 {"TEBRIN_HOME", (dir / "home").string()},
                                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"TEBRIN_DEFAULTS_SUITE", ""}});
    EXPECT_EQ(run.exitCode, 0) << test::readFile(dir / "streams");
    // The fresh copy starts a second later, and later still on a busy machine: its report is
    // waited for, not its time.
    auto reported = [&] {
        const std::string out = test::readFile(dir / "out");
        return out.ends_with(" closed") || out.ends_with(" inherited");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!reported() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::readFile(dir / "out"), "arguments=1 descriptor closed") << test::readFile(dir / "streams");
    EXPECT_NE(test::readFile(dir / "logs/Varnoli.log").find("[ERROR] main thread unresponsive for 75s — relaunching"),
              std::string::npos);
    auto domain = json::parse(test::readFile(dir / "config/varnoli/jp.varnoli.app.json"));
    EXPECT_GE(domain[MainThreadWatchdog::relaunchTimeKey].get<double>(), before);
}

// Whether a thread of this process carries the watchdog's name (Linux keeps its last 15 characters).
bool watchdogThreadRuns() {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error))
        if (test::readFile(task.path() / "comm").find("main-watchdog") != std::string::npos) return true;
    return false;
}

// The program's queue goes when its loop ends: after stop() the watchdog posts nothing more to it.
// A watchdog started after a stop runs all the same (the second round).
TEST(MainThreadWatchdogStop, NothingIsPostedAfterStop) {
    static MemoryPreferencesStore preferences;  // the watchdog thread outlives the test
    const auto period = std::chrono::duration<double>(MainThreadWatchdog::pingPeriod);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto queue = std::make_unique<ManualMainQueue>();
        MainThreadWatchdog::start(*queue, preferences);
        const auto deadline = std::chrono::steady_clock::now() + 3 * period;
        while (queue->pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(queue->pendingCount(), 1u);  // the first ping
        MainThreadWatchdog::stop();
        const size_t posted = queue->pendingCount();
        // The next ping would come at the thread's next wake, which ends a stopped watchdog's thread:
        // once it has gone, that wake has passed. A thread that goes on is given two pings' time.
        const auto until = std::chrono::steady_clock::now() + 3 * period;
        while (watchdogThreadRuns() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(queue->pendingCount(), posted);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
