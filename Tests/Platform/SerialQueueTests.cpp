#include "Platform/SerialQueue.h"
#include "Platform/fake/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("jp.varnoli.app.test");
    std::vector<int> order;
    bool onQueue = true;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            onQueue = onQueue && queue.isCurrent();
        });
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "jp.varnoli.app.test");
}

size_t threadsOfThisProcess() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Most queues of a session are never given work (no dictation, no OCR): they cost no thread.
TEST(SerialQueue, StartsItsThreadWithTheFirstWork) {
    const size_t before = threadsOfThisProcess();
    {
        SerialQueue idle("idle");
        EXPECT_FALSE(idle.isCurrent());
        EXPECT_EQ(threadsOfThisProcess(), before);
    }  // nothing to join
    {
        SerialQueue delayed("delayed");
        std::promise<bool> ran;
        delayed.asyncAfter(1ms, [&] { ran.set_value(delayed.isCurrent()); });
        EXPECT_EQ(threadsOfThisProcess(), before + 1);
        EXPECT_TRUE(ran.get_future().get());
        SerialQueue used("used");
        used.sync([] {});
        used.sync([] {});
        EXPECT_EQ(threadsOfThisProcess(), before + 2);
    }
    // Joined; the kernel lists a joined thread a moment longer.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         threadsOfThisProcess() != before && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST(SerialQueue, SyncFromInsideTheQueueRunsAtOnce) {
    SerialQueue queue("q");
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueue, DelayedWorkRunsAfterLaterImmediateWork) {
    SerialQueue queue("q");
    std::vector<std::string> order;
    std::promise<void> done;
    queue.asyncAfter(20ms, [&] {
        order.push_back("late");
        done.set_value();
    });
    queue.async([&] { order.push_back("now"); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "late"}));
}

TEST(SerialQueue, DestructionRunsWorkAlreadyQueued) {
    int ran = 0;
    {
        SerialQueue queue("q");
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

// Quitting while delayed work waits: the worker is asleep until the delayed work's time when the
// destructor drops that work. Under AddressSanitizer a worker that still refers to the dropped entry
// reports a use after free here; the loop makes the sleeping worker the usual case.
TEST(SerialQueue, DestructionWhileDelayedWorkWaitsDropsIt) {
    bool ran = false;
    for (int i = 0; i < 50; ++i) {
        SerialQueue queue("q");
        queue.sync([&] { queue.asyncAfter(1h, [&] { ran = true; }); });
    }
    EXPECT_FALSE(ran);
}


// Work that drops its own queue (an owner released from the queue's thread): the thread carries on
// with the work already due, without the queue. A thread that still used the freed queue read freed
// memory here (AddressSanitizer reports it; the loop makes a plain build crash or hang as well).
TEST(SerialQueue, AQueueDroppedByItsOwnWorkFinishesTheWorkAlreadyDue) {
    for (int i = 0; i < 50; ++i) {
        auto queue = std::make_unique<SerialQueue>("q");
        std::promise<void> finished;
        std::promise<void> released;
        std::future<void> release = released.get_future();
        queue->async([&] { release.wait(); });
        queue->async([&] { queue.reset(); });
        for (int n = 0; n < 20; ++n) queue->async([] {});
        queue->async([&] { finished.set_value(); });
        released.set_value();
        ASSERT_EQ(finished.get_future().wait_for(2min), std::future_status::ready);
        EXPECT_EQ(queue, nullptr);
    }
}
TEST(ManualMainQueue, PostAndWaitReturnsWhenTheMainThreadRunsTheWork) {
    ManualMainQueue main;
    std::promise<bool> answered;
    int value = 0;
    std::thread background([&] { answered.set_value(main.postAndWait([&] { value = 42; }, 5s)); });
    EXPECT_TRUE(main.runUntil([&] { return value == 42; }, 5s));
    EXPECT_TRUE(answered.get_future().get());
    background.join();
}

TEST(ManualMainQueue, PostAndWaitTimesOutWhileTheMainThreadIsBusy) {
    ManualMainQueue main;
    bool ran = false;
    EXPECT_FALSE(main.postAndWait([&] { ran = true; }, 10ms));
    EXPECT_FALSE(ran);
    EXPECT_EQ(main.runPending(), 1) << "the work still runs later";
    EXPECT_TRUE(ran);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
