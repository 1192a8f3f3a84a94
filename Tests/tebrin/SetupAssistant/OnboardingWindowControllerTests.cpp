// The setup assistant's controller on the offscreen platform: what entering a practice step frees,
// and the typing grant that the Accessibility page polls for and celebrates.
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "../Settings/DictationTestHome.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

bool logged(const test::DictationTestHome& home, const std::string& line) {
    const auto lines = home.logLines();
    return std::ranges::find(lines, "[INFO] " + line) != lines.end();
}

// Runs Qt's events until the condition holds (bounded: the limit only ends a wait that never ends).
bool processUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60'000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Assistant {
    ManualMainQueue main;
    SetupKeyCheck keyCheck;
    OnboardingWindowController controller{keyCheck};
    int configChanges = 0;
    Assistant() {
        controller.mainQueue = &main;
        controller.onConfigChanged = [this] { ++configChanges; };
    }
    ~Assistant() { controller.cancelDownloads(); }
};

// A plain or formatted key still as a new installation ships it is freed when a practice page is
// entered; a key the user chose stays.
TEST(OnboardingWindowController, EnteringAPracticeReleasesTheShippedDedicatedKeys) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    Config stored;
    stored.voicePlainKey = "ctrl+alt+p";
    stored.voiceFormatKey = "ctrl+alt+f";
    ASSERT_TRUE(stored.save());
    Config::reload();

    Assistant assistant;
    assistant.controller.show();
    ASSERT_NE(assistant.controller.practice(), nullptr);
    assistant.controller.practice()->shippedSettings = [] {
        Config shipped;
        shipped.voicePlainKey = "ctrl+alt+p";  // as shipped; the formatted key is the user's own
        return shipped;
    };
    EXPECT_EQ(Config::reload().voicePlainKey, "ctrl+alt+p");  // the welcome page frees nothing

    // Straight from the welcome page: leaving a permission page would start the model download.
    assistant.controller.select(SetupStepID::practiceHold);
    EXPECT_EQ(assistant.controller.selected(), SetupStepID::practiceHold);
    const Config after = Config::reload();
    EXPECT_EQ(after.voicePlainKey, "none");
    EXPECT_EQ(after.voiceFormatKey, "ctrl+alt+f");
    EXPECT_TRUE(logged(home, "setup assistant: the dedicated plain/formatted keys were released"));
    EXPECT_EQ(assistant.configChanges, 1);

    // Released once: the next practice page finds nothing to free.
    assistant.controller.select(SetupStepID::practiceHandsFree);
    EXPECT_EQ(assistant.configChanges, 1);
}

// The Accessibility page polls while typing is not granted; the grant turns the page to its
// granted line, whose mark pops in while the success sound plays, and the poll stops.
TEST(OnboardingWindowController, TheTypingGrantTurnsThePageToGrantedWithItsCelebration) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    auto player = std::make_shared<FakeSoundPlayer>();
    SetupSuccessSound::usePlayer(player);
    bool typing = false;
    Assistant assistant;
    assistant.controller.grants.accessibility = [&] { return typing; };
    assistant.controller.show();
    assistant.controller.select(SetupStepID::accessibility);
    QWidget* window = assistant.controller.window();
    ASSERT_NE(window, nullptr);
    auto* granted = window->findChild<SuccessLine*>(QStringLiteral("setupAssistant.accessibility.granted"));
    ASSERT_NE(granted, nullptr);
    EXPECT_TRUE(granted->isHidden());
    EXPECT_FALSE(assistant.controller.facts().accessibilityGranted);

    // The window's activation reads the grants too: it has come before the grant does.
    ASSERT_TRUE(processUntil([&] { return window->isActiveWindow(); }));
    typing = true;  // granted while the page is on screen: only the poll looks again
    ASSERT_TRUE(processUntil([&] { return assistant.controller.facts().accessibilityGranted; }));
    EXPECT_TRUE(logged(home, "setup assistant: Accessibility allowed"));
    ASSERT_TRUE(processUntil([&] { return !player->names().empty(); }));
    EXPECT_FALSE(granted->isHidden());
    EXPECT_TRUE(granted->mark().isVisible());
    EXPECT_EQ(player->names(), (std::vector<std::string>{"setup-success"}));
    EXPECT_TRUE(assistant.controller.currentFooter().isEnabled);  // Continue takes the user on
    SetupSuccessSound::usePlayer(nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
