/*
 * Checks that the gate keeps its first outcome, be it an answer or a timeout, and that a timeout
 * withdraws the attached panel through the main queue. The queue runs only when a test calls
 * runPending, so posted work can be counted.
 */
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/API/RevealPromptGate.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Answer = RevealPrompt::Answer;

TEST(RevealPromptGate, TheFirstAnswerWinsAndWakesTheAsker) {
    ManualMainQueue mainQueue;
    RevealPromptGate gate(mainQueue);
    int withdrawn = 0;
    ASSERT_TRUE(gate.attach([&] { ++withdrawn; }));
    std::thread user([&] {
        gate.settle(Answer::allowed);
        gate.settle(Answer::denied);  // closing the panel after pressing a button changes nothing
    });
    EXPECT_EQ(gate.wait(std::chrono::seconds(20)), Answer::allowed);
    user.join();
    EXPECT_EQ(mainQueue.runPending(), 0);
    EXPECT_EQ(withdrawn, 0);
}

TEST(RevealPromptGate, AnUnansweredPromptIsWithdrawnAndALateOneNeverShows) {
    ManualMainQueue mainQueue;
    RevealPromptGate gate(mainQueue);
    int withdrawn = 0;
    ASSERT_TRUE(gate.attach([&] { ++withdrawn; }));
    // A zero wait gives up at once, which makes the timeout the outcome before any answer arrives.
    EXPECT_EQ(gate.wait(std::chrono::milliseconds(0)), Answer::timedOut);
    gate.settle(Answer::allowed);  // too late
    // One task is pending, the withdrawal posted by the timed-out wait.
    EXPECT_EQ(mainQueue.runPending(), 1);
    EXPECT_EQ(withdrawn, 1);
    EXPECT_FALSE(gate.attach([] {}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
