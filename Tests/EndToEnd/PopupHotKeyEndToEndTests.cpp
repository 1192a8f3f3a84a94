// The popup hotkey of the real program on a private X server: registered at start, fired by a
// key press sent with xdotool, and reported taken when another program holds the combination.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(PopupHotKeyEndToEnd, CtrlShiftVReachesTheRunningInstance) {
    if (!Xvfb::installed() || !programInstalled("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    ASSERT_TRUE(varnoli.waitForLog("hotkey: registered keyCode=9 modifiers=768")) << readFile(varnoli.logFile);

    auto sent = runProgram({*programPath("xdotool"), "key", "ctrl+shift+v"}, {{"DISPLAY", x.display()}});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_TRUE(varnoli.waitForLog("hotkey: fired")) << readFile(varnoli.logFile);
    EXPECT_TRUE(varnoli.waitForLog("home: first use of history")) << readFile(varnoli.logFile);
    EXPECT_EQ(instance.stop(), 0);
}

TEST(PopupHotKeyEndToEnd, ACombinationAnotherProgramHoldsIsReportedTaken) {
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    // Two running instances of two data folders on one desktop: the first takes the combination.
    VarnoliHome first, second;
    BackgroundVarnoli holder(first, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(first.waitForLog("hotkey: registered keyCode=9 modifiers=768")) << holder.standardError();
    BackgroundVarnoli latecomer(second, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(waitUntilLaunched(second)) << latecomer.standardError();
    EXPECT_TRUE(second.waitForLog("hotkey: RegisterEventHotKey failed (status -9878)")) << readFile(second.logFile);
    EXPECT_EQ(latecomer.stop(), 0);
    EXPECT_EQ(holder.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
