#include "Platform/CharacterKeys.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakeKeyEvents.h"
#include "Platform/fake/FakeModifierState.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/FakeReadings.h"
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/NoAccessibility.h"
#include "tebrin/Dictation/Assembly/DictationApp.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Dictation/Service/DictationServiceFixture.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The settings domain comes before everything that reads a setting or logs.
struct DomainFirst {
    test::SettingsTestDomain domain;
};

// One assembled dictation on fakes: the recorder and the run of the service's tests, our own window
// in front, and the rest of the program reduced to what the dictation asks of it.
struct DictationAppTest : DomainFirst, test::DictationServiceTest {
    test::TempDir data;
    FakePasteboard pasteboard;
    FakeFrontmostApplication frontmost;
    FakeKeyEvents keys;
    FakeClock clock;
    NoAccessibility bus;
    FakeReadings readings;
    FakeModifierState keyboard;
    TextInserter::Desktop desktop{pasteboard, frontmost, keys, queue, [] { return std::unique_ptr<CharacterKeys>(); }, nullptr};
    std::unique_ptr<History> history;
    std::unique_ptr<DictationApp> app;
    std::vector<std::string> practised, flashes;
    std::vector<int64_t> marks;

    DictationAppTest() {
        frontmost.set(FrontApplication{ownApplicationName, ownApplicationIdentifier, int(::getpid())});
        History::Options options;
        options.dataFolder = data / "data";
        options.scratchDir = data / "open";
        options.owner = [] { return std::string("owner-1"); };
        history = std::make_unique<History>(options);
        auto fake = std::make_unique<test::FakeRecorder>(calls, dir.path());
        recorder = fake.get();
        app = std::make_unique<DictationApp>(
            *history,
            DictationApp::Program{
                .pasteboard = pasteboard,
                .frontmost = frontmost,
                .main = queue,
                .clock = clock,
                .insertionDesktop = [this]() -> TextInserter::Desktop& { return desktop; },
                .accessibility = [this]() -> Accessibility& { return bus; },
                .readings = readings,
                .keyboard = [this]() -> ModifierState& { return keyboard; },
                .flash = [this](const std::string& message, double) { flashes.push_back(message); },
                .alertSound = [] {},
                .addWordKey = [] { return std::string("none"); },
                .quickRegisterOpen = [] { return false; },
                .markClipboard = [this](int64_t changeCount) { marks.push_back(changeCount); },
            },
            DictationApp::Parts{std::move(fake), env, std::make_unique<FakeSoundPlayer>()});
        app->selfTarget().handler = [this](const std::string& text) {
            practised.push_back(text);
            return true;
        };
    }
    ~DictationAppTest() override {
        app.reset();
        DictationAudio::waitForConversions();
    }
    // Records, stops, and waits until the delivery has noted the clipboard.
    void dictate(const std::string& text, const std::function<void()>& whileProcessing = {}) {
        run->next = transcript(text);
        if (whileProcessing) run->hold();
        app->controller().toggle(DictationMode::fast, true);
        app->controller().toggle(DictationMode::fast, true);
        if (whileProcessing) {
            ASSERT_TRUE(run->waitUntilRunning());
            whileProcessing();
            run->release();
        }
        // A text for our own window waits for it on the queue's clock: the clock moves on until the
        // delivery is done.
        for (int step = 0; step < 100 && marks.empty(); ++step) {
            queue.runUntil([&] { return !marks.empty(); }, std::chrono::milliseconds(50));
            queue.advance(std::chrono::milliseconds(150));
        }
        ASSERT_TRUE(queue.runUntil([&] { return !marks.empty(); }, std::chrono::seconds(5)));
    }
};

// The recorder's text reaches the setup assistant's practice field through the dictation's own
// target, with no delegate in between, and is kept in the history.
TEST_F(DictationAppTest, TheRecordersTextReachesThePracticeFieldItRegistered) {
    domain.store(nlohmann::json::object());
    dictate("hello from the microphone");
    EXPECT_EQ(practised, std::vector<std::string>{"hello from the microphone"});
    EXPECT_TRUE(keys.posted.empty());
    ASSERT_FALSE(history->recent().empty());
    EXPECT_EQ(history->recent()[0].text, "hello from the microphone");

    // Once the field lets go, our own window still in front when the wait ends gets the text on the
    // clipboard.
    app->selfTarget().handler = nullptr;
    marks.clear();
    dictate("on the clipboard");
    EXPECT_EQ(practised.size(), 1u);
    EXPECT_EQ(pasteboard.string(), "on the clipboard");
}

// The settings are read as the transcript arrives: insertion switched off while the dictation was
// being processed holds for that dictation.
TEST_F(DictationAppTest, ASettingChangedWhileProcessingIsTheOneTheTextIsDeliveredWith) {
    domain.store(nlohmann::json::object());
    dictate("not typed", [&] { domain.store({{"varnoli_insert_mode", "off"}}); });
    EXPECT_TRUE(practised.empty());
    EXPECT_TRUE(keys.posted.empty());
}

// The dictation display's messages go to the service's own listening display.
TEST_F(DictationAppTest, HUDMessagesShowOnTheServicesDisplay) {
    app->hud->showMessage("model missing", HUDMessageTone::warning, 6);
    EXPECT_EQ(calls.back(), "preview.message model missing tone=3 seconds=6");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
