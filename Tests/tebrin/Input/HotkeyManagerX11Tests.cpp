#include "tebrin/Input/HotkeyManager.h"

#include "Platform/GlobalHotkeys.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <chrono>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

// The registry on the desktop's real key grabs: what the dictation keys register fires when the
// keys are typed, whatever the Num Lock state, and a combination another client holds is refused.
TEST(HotkeyManagerOnX11, ARegisteredTriggerFiresAndOneHeldElsewhereIsRefused) {
    if (!test::Xvfb::installed() || !test::programInstalled("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    test::SettingsTestDomain domain;
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    ManualMainQueue main;
    std::unique_ptr<GlobalHotkeys> hotkeys = makeX11GlobalHotkeys(main);
    HotkeyManager::useService(hotkeys.get());
    auto key = [](const char* keys) {
        ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", keys}).exitCode, 0);
    };

    int presses = 0, releases = 0;
    // Command and Shift are Ctrl and Shift on this desktop.
    ASSERT_TRUE(HotkeyManager::registerHotkey("cmd+shift+v", [&] { ++presses; }, [&] { ++releases; }));
    key("ctrl+shift+v");
    EXPECT_TRUE(main.runUntil([&] { return releases == 1; }, 5s));
    key("Num_Lock");
    key("ctrl+shift+v");
    EXPECT_TRUE(main.runUntil([&] { return releases == 2; }, 5s));
    key("Num_Lock");
    EXPECT_EQ(presses, 2);

    std::unique_ptr<GlobalHotkeys> other = makeX11GlobalHotkeys(main);
    ASSERT_EQ(other->add(1, 40, HotkeyManager::cmdKey | HotkeyManager::optionKey), 0);
    EXPECT_FALSE(HotkeyManager::registerHotkey("cmd+alt+k", [] {}));
    EXPECT_NE(domain.newErrors().back().find("RegisterEventHotKey failed for 'cmd+alt+k' (status -9878)"), std::string::npos);

    HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
    key("ctrl+shift+v");
    main.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(presses, 2);
    HotkeyManager::useService(nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
