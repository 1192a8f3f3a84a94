/*
 * Drives the queue from two threads: a second one posts, waits and quits while the test's own
 * thread runs the loop. The other case lets a wait time out before any loop runs.
 */
#include "tebrin/Shell/HeadlessMainQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessMainQueue, RunsPostedWorkOnItsThreadInOrderUntilQuit) {
    HeadlessMainQueue queue;
    std::vector<int> ran;
    std::thread::id loopThread;
    bool waited = false;
    std::thread other([&] {
        queue.post([&] { ran.push_back(1); });
        // Blocks the second thread until the loop has run 2, so the third item is posted only
        // afterwards.
        waited = queue.postAndWait([&] { ran.push_back(2); }, 10s);
        queue.post([&] {
            ran.push_back(3);
            loopThread = std::this_thread::get_id();
        });
        queue.quit();
    });
    queue.run();  // returns only after quit() and the work posted before it
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(waited);
    EXPECT_EQ(loopThread, std::this_thread::get_id());
}

TEST(HeadlessMainQueue, WaitingRunsOutWhenTheLoopDoesNotRun) {
    HeadlessMainQueue queue;
    bool ran = false;
    EXPECT_FALSE(queue.postAndWait([&] { ran = true; }, 20ms));
    // Quitting first lets run() return by itself once the leftover work is done.
    queue.quit();
    queue.run();  // the late work still runs
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace varnoli
