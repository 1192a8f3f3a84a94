// The dictation display on the offscreen platform: which window a dictation shows, where it
// stands, what its labels say, the held wait, the messages and their generations, and the frame
// saved after the user moved the listening panel.
#include "Platform/fake/FakeAudioCapture.h"
#include "Platform/fake/FakeAudioDevices.h"
#include "Platform/fake/FakeOutputVolume.h"
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/HUD/ui/DictationPreview.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Polls the condition while pumping the event loop, so timers and animations on this thread can
// advance between checks. It gives up after 1500 rounds of 5 ms, at least 7.5 seconds, and then
// evaluates the condition once more, so a change made in the last round still counts. The
// condition therefore has to be cheap and repeatable.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 1500 && !condition(); ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return condition();
}

// The member order matters. The application comes first and so is destroyed last, because widgets
// need a living QApplication. The queue and the fakes precede the recorder, which gets raw
// pointers to them, and the recorder precedes the preview that is built on it.
struct DictationPreviewTest : testing::Test {
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::TempDir dir;
    ManualMainQueue queue;
    FakeAudioCapture capture;
    FakeAudioDevices devices;
    FakeOutputVolume output;
    FakeMediaKeys keys;
    FakeSoundPlayer player;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<DictationPreview> preview;
    Rect visible;

    // Wires the recorder to the fixture's fakes before the preview, whose services are built from
    // the dereferenced recorder.
    void SetUp() override {
        Recorder::Environment env;
        env.mainQueue = &queue;
        env.capture = &capture;
        env.devices = &devices;
        env.output = &output;
        env.mediaKeys = &keys;
        env.player = &player;
        env.inputDeviceUID = [] { return std::string(); };
        env.recordingsFolder = dir / "tmp";
        env.dataFolder = dir.path();
        // The clock is frozen at 100.0, so for the recorder no time passes during a test.
        recorder = std::make_unique<Recorder>(env, RecorderClock{[] { return 100.0; }});
        preview = std::make_unique<DictationPreview>(
            DictationPreview::Services{queue, *recorder, makeSystemSpeechRecognizer(), nullptr, {}});
        // Positions are checked relative to this rectangle, so the tests do not depend on the size
        // of the offscreen screen. Its y is the bottom edge, and y grows upwards.
        visible = ScreenPlacement::visibleFrame(*QGuiApplication::primaryScreen());
    }
    void TearDown() override {
        // The preview goes before the recorder it was given, while the queue and the fakes still
        // exist.
        preview.reset();
        recorder.reset();
    }
    // With a preview model in place: the panel's words can come.
    Config config(ListeningDisplay display) {
        Config c;
        c.listeningDisplay = display;
        c.previewModel = (dir / "preview.bin").string();
        // A five-byte file is enough for these tests. The same config with a path to a missing
        // file gets the level bars instead of the panel.
        test::writeFile(c.previewModel, "model");
        return c;
    }
};

TEST_F(DictationPreviewTest, TheListeningPanelShowsAtTheBottomCentreWithoutTakingTheKeyboard) {
    DictationPreviewPort::Look look;
    look.stopKey = "Right Ctrl";
    preview->start(config(ListeningDisplay::realtime), "", false, look);
    ASSERT_TRUE(preview->hud().isVisible());
    auto shown = preview->onScreen();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frame.width, 440);
    // 220 is half the panel's width of 440. With a visible area 800 wide starting at 0, the left
    // edge would be round(0 + 400 - 220) = 180.
    EXPECT_EQ(shown->frame.x, std::round(visible.x + visible.width / 2 - 220));
    EXPECT_EQ(shown->frame.y, visible.y + 96);
    EXPECT_GT(shown->frame.height, 60);
    // Focus is checked twice: here as the display reports it, and below as the flags and
    // attributes set on the Qt window itself. Without them the panel could take the typing away
    // from the window the user dictates into.
    EXPECT_FALSE(shown->canBecomeKey);
    QWidget* panel = preview->hud().panel();
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // This pointer is fetched once and reused through the later states, so the view has to be
    // updated in place and not replaced while the panel goes from recording to recognising and
    // formatting.
    ListeningHUDView* face = preview->hud().content();
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->shown().cancelVisible);
    EXPECT_TRUE(face->shown().stopVisible);
    // No translation target was set in the look, so there is no mode label.
    EXPECT_FALSE(face->shown().mode);
    // Hovering the stop button names its key.
    face->hover(face->stopButton(), true);
    EXPECT_TRUE(face->hoverTag()->isVisibleTo(face));
    EXPECT_EQ(face->hoverTag()->key().toStdString(), "Right Ctrl");
    // The stop button's hover was never ended. One tag serves both buttons, and the latest hover
    // decides which key it names.
    face->hover(face->cancelButton(), true);
    EXPECT_EQ(face->hoverTag()->key().toStdString(), "esc");

    preview->stopRecording();
    EXPECT_EQ(face->shown().foot, L10n::localized("dictation.hud.status.recognizing") + "…");
    EXPECT_FALSE(face->shown().stopVisible);
    EXPECT_TRUE(face->shown().dimmed);
    // The hover over the cancel button is still on at this point, so it is the stop that has to
    // take the tag down.
    EXPECT_FALSE(face->hoverTag()->isVisibleTo(face));
    preview->showFormatting();
    EXPECT_EQ(face->shown().foot, L10n::localized("dictation.hud.status.formatting") + "…");
    preview->finish();
    EXPECT_FALSE(preview->hud().isVisible());
    EXPECT_FALSE(preview->isActive());
}

// Without a preview model no words can come: the level bars with a pill that says it listens, and
// then that it recognises, stand in for an empty panel.
TEST_F(DictationPreviewTest, WithoutAPreviewModelTheLevelBarsSayThatItListens) {
    Config c = config(ListeningDisplay::realtime);
    c.previewModel = (dir / "missing.bin").string();
    // With the cue marked as sent before the start, the bars may come up at once. If this flag is
    // false, the display waits for readyToSpeak() instead.
    recorder->startCueSent = true;
    preview->start(c, "", false, {});
    // The realtime display was asked for, but the missing model file turns the choice to the mini
    // display.
    EXPECT_TRUE(preview->usingMini());
    EXPECT_FALSE(preview->hud().isVisible());
    ASSERT_TRUE(preview->onScreen());
    auto pill = preview->messageOnScreen();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text, L10n::localized("dictation.hud.listening"));
    preview->stopRecording();
    // Asked for again so that the text compared is the current one. The pill's status has no
    // trailing ellipsis, unlike the foot of the listening panel.
    pill = preview->messageOnScreen();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text, L10n::localized("dictation.hud.status.recognizing"));
}

TEST_F(DictationPreviewTest, LiveTextShowsItsTailAndTheSettledCountFollowsTheBlurRule) {
    DictationPreviewPort::Look look;
    look.blursGuess = false;
    preview->start(config(ListeningDisplay::realtime), "", false, look);
    preview->hud().update("hello world", 3);
    ListeningHUDView* face = preview->hud().content();
    EXPECT_EQ(face->shown().text, "hello world");
    // A text far too long for two lines: its end after the ellipsis and WORD JOINER.
    std::string longText;
    // 20000 words of six bytes make 120000 bytes. The last index, 19999, gives "word9 " with a
    // trailing space.
    for (int i = 0; i < 20000; ++i) longText += "word" + std::to_string(i % 10) + " ";
    preview->hud().update(longText, 0);
    const std::string shown = face->shown().text;
    // rfind with position 0 works as a starts-with test. The two characters of the prefix take six
    // bytes in UTF-8.
    EXPECT_EQ(shown.rfind("\u2026\u2060", 0), 0u);
    // The bound is loose because the length of the tail that fits depends on the font.
    EXPECT_LT(shown.size(), 400u);
    // The text ends in the digit and not in a space, so the trailing space is gone from what is
    // shown.
    EXPECT_EQ(shown.substr(shown.size() - 5), "word9");
    // The update gave 0 settled characters, and the prefix of two characters in front of the tail
    // moves that count to 2.
    EXPECT_EQ(face->shown().settled, 2);  // only the ellipsis is settled
    // Before a show and after a hide the text is not taken.
    preview->hide();
    preview->hud().update("late", 4);
    // The panel remembers the whole text it was given, not the shortened tail that the view draws.
    EXPECT_EQ(preview->hud().currentText(), longText);
}

TEST_F(DictationPreviewTest, TheMiniHUDShowsItsBarsAndFinishesWithAFade) {
    preview->start(config(ListeningDisplay::instant), "", true, {});
    auto shown = preview->onScreen();
    ASSERT_TRUE(shown);
    // The bars reach their resting height of 24 above the bottom through an animation, so the
    // frame is read anew in each round until it gets there.
    ASSERT_TRUE(eventually([&] { return preview->onScreen()->frame.y == visible.y + 24; }))
        << preview->onScreen()->frame.y << " " << visible.y << " " << preview->onScreen()->alpha;
    shown = preview->onScreen();
    // The bars are 100 wide and 26 high, and 50 is half that width.
    EXPECT_EQ(shown->frame, (Rect{std::round(visible.x + visible.width / 2 - 50), visible.y + 24, 100, 26}));
    EXPECT_TRUE(shown->ignoresMouseEvents);
    MiniHUD::BarsView* bars = preview->mini().bars();
    ASSERT_NE(bars, nullptr);
    // Levels reach the bars through the recorder's level tap, and whoever listens (the key practice).
    std::vector<std::vector<float>> heard;
    preview->onLevels = [&](const std::vector<float>& levels) { heard.push_back(levels); };
    std::function<void(const std::vector<float>&)> tap;
    {
        // The tap is copied while the recorder's lock is held and called after it is released, so
        // the callback does not run under the lock.
        std::lock_guard lock(recorder->lock);
        tap = recorder->levelTap;
    }
    ASSERT_TRUE(tap);
    tap(std::vector<float>(25, 0.5f));
    // 1.5 lies outside the range of the bars. The listener gets it as sent, while the bars'
    // history stores it as 1.0.
    tap({1.5f});
    // Neither the queue nor the event loop has run since the tap was called, so the levels have to
    // reach the listener within the call itself.
    EXPECT_EQ(heard, (std::vector<std::vector<float>>{std::vector<float>(25, 0.5f), {1.5f}}));
    EXPECT_DOUBLE_EQ(bars->history().back(), 1.0);
    EXPECT_DOUBLE_EQ(bars->history().front(), 0.5);
    // The drawn heights move towards the history over time. The newest bar is awaited until it
    // stands at exactly 16, the height for a full level, and then the oldest is compared with the
    // height for 0.5.
    ASSERT_TRUE(eventually([&] { return bars->heights().back() == 16; }));
    EXPECT_DOUBLE_EQ(bars->heights().front(), MiniHUD::barHeight(0.5));

    preview->stopRecording();
    EXPECT_EQ(preview->mini().phase, MiniHUD::Phase::waiting);
    preview->finish();
    // The phase changes to finishing within the call, but hidden is reached only once the event
    // loop has run the delay and the fade.
    EXPECT_EQ(preview->mini().phase, MiniHUD::Phase::finishing);
    ASSERT_TRUE(eventually([&] { return preview->mini().phase == MiniHUD::Phase::hidden; }));
    EXPECT_FALSE(preview->mini().panel()->isVisible());
}

TEST_F(DictationPreviewTest, AShowDuringTheFadeKeepsTheMiniHUDUp) {
    preview->start(config(ListeningDisplay::instant), "", true, {});
    preview->stopRecording();
    preview->finish();
    // Each show or finish that counts as newer gets a higher generation. The delayed end of this
    // finish must not hide a display that a later show() has brought back.
    const int finishing = preview->mini().generation;
    preview->mini().show();
    EXPECT_GT(preview->mini().generation, finishing);
    // Longer than the finish's delay and fade: the newer show stands.
    QThread::msleep(800);
    QApplication::processEvents();
    QThread::msleep(50);
    QApplication::processEvents();
    EXPECT_EQ(preview->mini().phase, MiniHUD::Phase::live);
    EXPECT_TRUE(preview->mini().panel()->isVisible());
}

TEST_F(DictationPreviewTest, MessagesGoToThePillOrTheListeningPanel) {
    Config instant = config(ListeningDisplay::instant);
    // showMessage() takes no config, so when nothing is being dictated the saved one decides
    // between the pill and the panel.
    instant.save();
    preview->showMessage("Model is missing", HUDMessageTone::warning, 0.2);
    auto pill = preview->messageOnScreen();
    ASSERT_TRUE(pill);
    // A warning carries its sign inside the text, so the sign is part of what is compared here.
    EXPECT_EQ(pill->text, "ⓘ Model is missing");
    EXPECT_EQ(pill->frame.height, 26);
    EXPECT_LE(pill->frame.width, 420);
    // With no bars on screen the pill takes their resting place, 24 above the bottom. Beside the
    // bars it would stand above them.
    EXPECT_EQ(pill->frame.y, visible.y + 24);
    // The text after << is evaluated only when the check fails, and then the pill is still up, so
    // there is a message to dereference.
    ASSERT_TRUE(eventually([&] { return !preview->messageOnScreen(); })) << preview->messageOnScreen()->alpha;

    // Two messages: the first one's timer finds a newer generation and leaves the second up.
    preview->showMessage("first", HUDMessageTone::label, 0.05);
    preview->showMessage("second", HUDMessageTone::success, 30);
    QThread::msleep(400);
    QApplication::processEvents();
    ASSERT_TRUE(preview->messageOnScreen());
    EXPECT_EQ(preview->messageOnScreen()->text, "second");
    // In the pill, success is a separate mark widget and the text stays plain. The listening panel
    // instead writes the tick into its foot text.
    EXPECT_TRUE(preview->message().mark()->isVisibleTo(preview->message().panel()));

    // With the realtime display and nothing dictated, a notice goes to the listening panel.
    config(ListeningDisplay::realtime).save();
    preview->showMessage("Copied", HUDMessageTone::success, 0.2);
    ASSERT_TRUE(preview->hud().isVisible());
    EXPECT_EQ(preview->hud().content()->shown().foot, "✓ Copied");
    // A notice is not a recording, so there is nothing to cancel and the button is absent.
    EXPECT_FALSE(preview->hud().content()->shown().cancelVisible);
    ASSERT_TRUE(eventually([&] { return !preview->hud().isVisible(); }));
}

TEST_F(DictationPreviewTest, AHeldWaitEndsWithTheMessage) {
    preview->start(config(ListeningDisplay::realtime), "", false, {});
    preview->stopRecording();
    preview->hold("Waiting for the server");
    // The hold keeps the wait on screen after the recording has stopped, until showMessage()
    // releases it.
    EXPECT_TRUE(preview->held());
    EXPECT_EQ(preview->hud().content()->shown().foot, "Waiting for the server");
    preview->showMessage("Done", HUDMessageTone::success, 5);
    EXPECT_FALSE(preview->held());
    // The message ends the dictation but leaves the panel up as a notice, so being active and
    // being visible are separate states.
    EXPECT_FALSE(preview->isActive());
    EXPECT_TRUE(preview->hud().isVisible());
    EXPECT_EQ(preview->hud().content()->shown().foot, "✓ Done");
    // A new recording within the notice's time keeps the panel up as a recording.
    preview->start(config(ListeningDisplay::realtime), "", false, {});
    EXPECT_EQ(preview->hud().status().kind, PreviewHUD::Status::Kind::recording);
}

// A hold without a note keeps what the display shows; the wait still ends with the message.
TEST_F(DictationPreviewTest, AHoldWithoutANoteKeepsTheDisplay) {
    preview->start(config(ListeningDisplay::realtime), "", false, {});
    preview->stopRecording();
    // The text is taken from the display itself, so the test checks that the hold leaves it alone,
    // whatever the wording is.
    const std::string foot = preview->hud().content()->shown().foot;
    preview->hold(std::nullopt);
    EXPECT_TRUE(preview->held());
    EXPECT_EQ(preview->hud().content()->shown().foot, foot);
    preview->showMessage("Done", HUDMessageTone::success, 5);
    EXPECT_FALSE(preview->held());
    EXPECT_EQ(preview->hud().content()->shown().foot, "✓ Done");
    // Before anything is shown a hold does nothing.
    preview->hide();
    preview->hold(std::nullopt);
    EXPECT_FALSE(preview->held());
}

// The demonstration's steps drive both displays without a recording.
TEST_F(DictationPreviewTest, TheDemonstrationStepsDriveTheDisplaysWithoutARecording) {
    preview->demoShow(config(ListeningDisplay::realtime));
    ASSERT_TRUE(preview->onScreen());
    EXPECT_EQ(preview->onScreen()->frame.y, visible.y + 96);
    // The three values are the foot text, the translation target and the stop key, as the checks
    // below show.
    preview->demoContext({"内蔵マイク", std::nullopt, "Right Ctrl"});
    // 16 counts characters, which here ends just after 午後に. Each of these characters takes three
    // bytes, so 16 bytes would end inside the sixth one.
    preview->demoUpdate({"来週の打ち合わせは、木曜の午後にしましょう。資料は前日までに", 16});
    ListeningHUDView* face = preview->hud().content();
    EXPECT_EQ(face->shown().text, "来週の打ち合わせは、木曜の午後にしましょう。資料は前日までに");
    EXPECT_EQ(face->shown().settled, 16);
    EXPECT_EQ(face->shown().foot, "内蔵マイク");
    EXPECT_FALSE(face->shown().mode);
    // The fn key that stops a hands-free recording is named as this desktop names it.
    preview->demoContext({"内蔵マイク", std::nullopt, "fn"});
    face->hover(face->stopButton(), true);
    EXPECT_EQ(face->hoverTag()->key().toStdString(), Config::singleKeyGlyph("fn"));
    // Without this check the test would also pass if singleKeyGlyph() returned its argument
    // unchanged.
    EXPECT_NE(face->hoverTag()->key().toStdString(), "fn");
    preview->demoProcessing();
    EXPECT_EQ(face->shown().foot, L10n::localized("dictation.hud.status.recognizing") + "…");
    EXPECT_TRUE(face->shown().dimmed);
    // The context can still change after processing has begun, and a translation target then
    // brings in the mode label.
    preview->demoContext({"内蔵マイク", "English", "Right Ctrl"});
    EXPECT_EQ(face->shown().mode, L10n::localized("dictation.hud.translateTo", {"English"}));
    preview->hide();
    EXPECT_FALSE(preview->onScreen());
    // Text for a hidden panel is dropped.
    preview->demoUpdate({"late", 4});
    EXPECT_NE(face->shown().text, "late");

    // The pill with the translation's label beside the mini HUD; the bars wait when processing.
    preview->demoShowPill("English");
    ASSERT_TRUE(preview->onScreen());
    EXPECT_EQ(preview->onScreen()->frame.width, 100);
    ASSERT_TRUE(preview->messageOnScreen());
    EXPECT_EQ(preview->messageOnScreen()->text, L10n::localized("dictation.hud.translatingPill", {"English"}));
    // The same call dims the panel or sets the bars waiting, depending on which display is up.
    preview->demoProcessing();
    EXPECT_EQ(preview->mini().phase, MiniHUD::Phase::waiting);
    preview->hide();
    preview->demoShow(config(ListeningDisplay::instant));
    EXPECT_TRUE(preview->usingMini());
    ASSERT_TRUE(preview->onScreen());
    EXPECT_EQ(preview->onScreen()->frame.width, 100);
    // The earlier pill went away with hide() and must not come back with a plain demonstration.
    EXPECT_FALSE(preview->messageOnScreen());
}

TEST_F(DictationPreviewTest, NothingShowsBeforeTheStartCueAndAStopInBetweenShowsNothing) {
    recorder->startCueSent = false;
    preview->start(config(ListeningDisplay::instant), "", true, {});
    EXPECT_TRUE(preview->waitingForCapture());
    EXPECT_FALSE(preview->onScreen());
    // The recording is stopped before the cue was played. The late readyToSpeak() then finds
    // nothing to show and must not open the display for a recording that is over.
    preview->stopRecording();
    preview->readyToSpeak();
    EXPECT_FALSE(preview->onScreen());
    // A translation shows its label pill beside the mini HUD once the cue has played.
    DictationPreviewPort::Look look;
    look.translatingTo = "English";
    // The cue flag is still false, so this start waits as well, and readyToSpeak() is what opens
    // the display.
    preview->start(config(ListeningDisplay::instant), "", true, look);
    preview->readyToSpeak();
    ASSERT_TRUE(preview->onScreen());
    auto pill = preview->messageOnScreen();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text, L10n::localized("dictation.hud.translatingPill", {"English"}));
    // The pill stands above the bars: their height of 26 and a gap of 8. Bars at 24 above the
    // bottom put it at 58.
    EXPECT_EQ(pill->frame.y, preview->onScreen()->frame.y + 26 + 8);
    // An empty target ends the translation, and its label goes at once without waiting for the
    // dictation to finish.
    preview->retarget({});
    EXPECT_FALSE(preview->messageOnScreen());
    preview->hide();
    EXPECT_FALSE(preview->onScreen());
}

// A flash shown in the place of the translation's label pill is a message of its own: the dictation
// finishing takes the label down, never the flash that replaced it.
TEST_F(DictationPreviewTest, AFlashOverTheTranslationPillOutlastsTheDictation) {
    DictationPreviewPort::Look look;
    look.translatingTo = "English";
    preview->start(config(ListeningDisplay::instant), "", true, look);
    preview->readyToSpeak();
    ASSERT_TRUE(preview->messageOnScreen());
    // Thirty seconds keep the flash's own timer out of the test, so only finish() could take it
    // down.
    preview->showFlash("Copied", HUDMessageTone::success, 30);
    preview->finish();
    ASSERT_TRUE(preview->messageOnScreen());
    EXPECT_NE(preview->messageOnScreen()->text.find("Copied"), std::string::npos) << preview->messageOnScreen()->text;
}

TEST_F(DictationPreviewTest, MovingThePanelSavesTheClampedCustomOrigin) {
    Config::reload();
    int saved = 0;
    // Counts the saves, so that pulling the panel back inside the screen does not pass as a second
    // save.
    preview->onFrameSaved = [&] { ++saved; };
    preview->start(config(ListeningDisplay::realtime), "", false, {});
    QWidget* panel = preview->hud().panel();
    Rect frame = ScreenPlacement::frameOf(*panel);
    // Imitates a drag: the window is moved by hand and then the view's end-of-drag callback is
    // called. The x lies 300 left of the visible area and has to be clamped, while the y, 40
    // higher, fits and is kept.
    ScreenPlacement::setFrame(*panel, {visible.x - 300, frame.y + 40, frame.width, frame.height});
    preview->hud().content()->onDragEnded();
    EXPECT_EQ(saved, 1);
    // The values compared come from a reload, not from the config given to start(), so they are
    // the ones that were saved.
    Config stored = Config::reload();
    EXPECT_EQ(stored.hudPosition, "custom");
    EXPECT_EQ(stored.hudCustomX, visible.x);  // pulled back inside the screen
    EXPECT_EQ(stored.hudCustomY, frame.y + 40);
    EXPECT_EQ(ScreenPlacement::frameOf(*panel).x, visible.x);
    // The next recording shows the panel there.
    preview->finish();
    stored.previewModel = config(ListeningDisplay::realtime).previewModel;  // the panel, not the level bars
    preview->start(stored, "", false, {});
    EXPECT_EQ(preview->onScreen()->frame.x, visible.x);
    EXPECT_EQ(preview->onScreen()->frame.y, frame.y + 40);
    // A resize saves the box through the normalisers and moves the custom origin with it.
    preview->hud().onResized(HUDSize{100000, 10}, HUDPoint{12, 34});
    stored = Config::reload();
    EXPECT_EQ(stored.hudWidth, 1200);
    EXPECT_EQ(stored.hudHeight, 56);
    EXPECT_EQ(stored.hudCustomX, 12);
}

TEST(MiniHUDMessageGeometry, PillWidthsAndPlaces) {
    EXPECT_EQ(MiniHUDMessage::pillWidth(20, HUDMessageTone::label, 1440), 100);
    EXPECT_EQ(MiniHUDMessage::pillWidth(2000, HUDMessageTone::label, 1440), 420);
    // On a narrow screen the limit is its width less 16 on each side: 300 - 32 = 268. The same
    // margin of 16 appears as the smallest x below.
    EXPECT_EQ(MiniHUDMessage::pillWidth(2000, HUDMessageTone::label, 300), 268);
    EXPECT_EQ(MiniHUDMessage::pillWidth(100, HUDMessageTone::success, 1440), 144);
    const Rect screen{0, 25, 1440, 875};
    // Without bars the pill is centred on the screen: (1440 - 100) / 2 = 670, and 25 + 24 = 49.
    EXPECT_EQ(MiniHUDMessage::pillOrigin(100, screen, std::nullopt), (HUDPoint{670, 49}));
    // With bars it is centred on them: 670 + 50 - 70 = 650, and 49 + 26 + 8 = 83.
    EXPECT_EQ(MiniHUDMessage::pillOrigin(140, screen, Rect{670, 49, 100, 26}), (HUDPoint{650, 83}));
    // The bars' centre is at 10, so a pill 140 wide would start at -60. It is moved in to 16.
    EXPECT_EQ(MiniHUDMessage::pillOrigin(140, screen, Rect{0, 49, 20, 26}).x, 16);
}

TEST(MiniHUDMessageText, WarningsGetTheDimSignAndReplacementsKeepTheirEnd) {
    // The measured widths at the end need fonts, and so a running application.
    auto app = test::makeOffscreenApplication();
    AttributedMessage warning = MiniHUDMessage::attributed("No model", HUDMessageTone::warning);
    EXPECT_EQ(warning.prefix.toStdString(), "ⓘ ");
    EXPECT_DOUBLE_EQ(warning.prefixAlpha, 0.55);
    EXPECT_DOUBLE_EQ(warning.textAlpha, 0.92);
    EXPECT_EQ(MiniHUDMessage::attributed("x", HUDMessageTone::working).textAlpha, 0.7);
    EXPECT_TRUE(MiniHUDMessage::attributed("x", HUDMessageTone::success).prefix.isEmpty());
    // A text with an arrow is cut on the left, so that the replacement after the arrow stays
    // readable.
    EXPECT_EQ(MiniHUDMessage::attributed("old → new", HUDMessageTone::success).elide, Qt::ElideLeft);
    EXPECT_EQ(MiniHUDMessage::attributed("plain", HUDMessageTone::success).elide, Qt::ElideRight);
    EXPECT_GT(MiniHUDMessage::warningWidth("No model"), MiniHUDMessage::successWidth("No model"));
}

TEST(HUDContentViewShape, ScaledSizesRadiiAndMasks) {
    auto app = test::makeOffscreenApplication();
    PreviewHUDGeometry::Style style;
    style.border = true;
    style.background = PreviewHUDGeometry::Style::Background::solid;
    // 560 by 86 is the size at scale 1, and 1.5 times that gives 840 by 129. The border stays a
    // whole number: 2 at scale 1.5 and 1 at scale 0.7.
    HUDContentView one({1}, style), big({1.5}, style);
    EXPECT_EQ(one.size(), QSize(560, 86));
    EXPECT_EQ(big.size(), QSize(840, 129));
    EXPECT_EQ(big.cornerRadius(), 21);
    EXPECT_EQ(big.borderWidth(), 2);
    EXPECT_EQ(HUDContentView({0.7}, style).borderWidth(), 1);
    EXPECT_EQ(one.textWidth(560), 528);
    // The mask is as small as its corners allow: two radii and one pixel between them, 2 * 21 + 1
    // = 43. A radius of 0 leaves that single pixel.
    EXPECT_EQ(HUDContentView::roundedMask(21, 1).size(), QSize(43, 43));
    EXPECT_EQ(HUDContentView::roundedMask(0, 1).size(), QSize(1, 1));
    // The second argument decides whether the panel may take the keyboard. The caller owns the
    // panels, and they are deleted below while the application still exists.
    auto* panel = HUDPanelFactory::makePanel({100, 26}, false);
    EXPECT_FALSE(panel->keyable());
    EXPECT_FALSE(panel->canBecomeMain());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    auto* note = HUDPanelFactory::makePanel({200, 100}, true);
    EXPECT_FALSE(note->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    delete panel;
    delete note;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
