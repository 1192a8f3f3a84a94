#include "tebrin/Shell/HeldMainQueue.h"

#include "Platform/fake/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

// Work posted before the loop exists waits, and reaches the loop in the order it was posted, ahead
// of what is posted after; delayed work keeps its delay from the moment it reaches the loop.
TEST(HeldMainQueue, HoldsWorkUntilAttachedThenPassesItOnInOrder) {
    HeldMainQueue held;
    ManualMainQueue loop;
    std::string ran;
    held.post([&] { ran += "a"; });
    held.postAfter(10ms, [&] { ran += "d"; });
    held.post([&] { ran += "b"; });
    EXPECT_EQ(loop.runPending(), 0);

    held.attach(loop);
    held.post([&] { ran += "c"; });
    loop.runPending();
    EXPECT_EQ(ran, "abc");
    loop.advance(10ms);
    loop.runPending();
    EXPECT_EQ(ran, "abcd");
}

// A caller that waits for its work, before the loop exists, is answered once the loop runs it.
TEST(HeldMainQueue, PostAndWaitReturnsOnceTheAttachedLoopRanTheWork) {
    HeldMainQueue held;
    ManualMainQueue loop;
    bool ran = false;
    std::thread caller([&] { EXPECT_TRUE(held.postAndWait([&] { ran = true; }, 10s)); });
    std::this_thread::sleep_for(20ms);  // the caller is (most likely) waiting before the attach
    held.attach(loop);
    EXPECT_TRUE(loop.runUntil([&] { return ran; }, 10s));
    caller.join();
}

// Once the loop is gone nothing reaches it: neither what was held nor what comes later.
TEST(HeldMainQueue, DropsWorkAfterDetach) {
    HeldMainQueue held;
    ManualMainQueue loop;
    held.post([] {});
    held.detach();
    held.attach(loop);
    held.post([] {});
    held.postAfter(1ms, [] {});
    loop.advance(1ms);
    EXPECT_EQ(loop.runPending(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
