// The setup assistant window's rules that need no desktop: its height, the download queue, the
// texts it derives, the microphone menu, the model row's figures, the ring and the service notice.
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/HomeVoiceKey.h"
#include "tebrin/SetupAssistant/DownloadQueue.h"
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"
#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/SetupAssistant/ui/SetupServerTroubleNotice.h"
#include "tebrin/Settings/Config.h"

#include "Support/LookPalettes.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Window = OnboardingWindowController;
using Next = DownloadQueue::Next;
using Row = DownloadQueue::RowState;

// The first argument is the height the screen offers and the second what the window's frame takes
// from it. The difference is cut to a whole number and held to 400 through 560: 700 - 28 = 672
// gives 560, 450.7 - 28 = 422.7 gives 422, and 300 - 28 = 272 gives 400, even though that is more
// than the screen has left.
TEST(OnboardingWindow, ContentHeightFollowsTheScreenBetween400And560) {
    EXPECT_EQ(Window::contentHeight(700, 28), 560);
    EXPECT_EQ(Window::contentHeight(450, 28), 422);
    EXPECT_EQ(Window::contentHeight(450.7, 28), 422);
    EXPECT_EQ(Window::contentHeight(300, 28), 400);
    // NaN compares false with both bounds, and converting it to an integer is undefined in C++, so
    // a bare clamp and cast would not do. The lower bound is the expected answer.
    EXPECT_EQ(Window::contentHeight(std::nan(""), 28), 400);
}

// A row's flags are, in order, installed, running and tried; a flag left out of the braces counts
// as false. The index in the answer names a row only for a start, and is -1 for wait and finished.
TEST(DownloadQueue, WaitsForARunningRowThenStartsTheFirstMissingOneNotTriedYet) {
    // The order of the rules matters. A running row wins over a missing one even when it stands
    // later or is installed too: in "running though installed" row 0 could start, yet the answer
    // is wait. Tried rows are passed over, so a download that failed is not started again and
    // again, and the queue finishes although such rows are still missing.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        Next expected;
    } const cases[] = {
        {"no rows", {}, {Next::Kind::finished, -1}},
        {"all installed", {{true, false}, {true, false}}, {Next::Kind::finished, -1}},
        {"first missing", {{false, false}, {false, false}}, {Next::Kind::start, 0}},
        {"skips installed", {{true, false}, {false, false}, {false, false}}, {Next::Kind::start, 1}},
        {"one running", {{true, false}, {false, true}, {false, false}}, {Next::Kind::wait, -1}},
        {"running though installed", {{false, false}, {true, true}}, {Next::Kind::wait, -1}},
        {"skips one tried", {{false, false, true}, {true, false}, {false, false}}, {Next::Kind::start, 2}},
        {"every missing one tried", {{false, false, true}, {true, false}, {false, false, true}}, {Next::Kind::finished, -1}},
    };
    // The case name is streamed into the failure message, since the loop would otherwise report
    // the same source position for whichever case failed.
    for (const Case& c : cases) EXPECT_EQ(DownloadQueue::next(c.rows), c.expected) << c.name;
}

TEST(OnboardingWindow, WelcomeLeadAndPrivacyLine) {
    // A default-made key stands for no key set, and the lead then falls back to a text without a
    // key name in it.
    EXPECT_EQ(Window::welcomeLead(HomeVoiceKey{}), L10n::localized("dictation.setupAssistant.welcome.intro"));
    const HomeVoiceKey rightCtrl = HomeVoiceKey::make("fn", HomeVoiceKey::Gesture::hold);
    EXPECT_EQ(Window::welcomeLead(rightCtrl), L10n::localized("dictation.setupAssistant.welcome.lead", {rightCtrl.label}));
    // The check above uses the same label on both sides and would pass with a wrong or empty one.
    // This one pins the label itself: the key made from "fn" has to read "Right Ctrl".
    EXPECT_NE(Window::welcomeLead(rightCtrl).find("Right Ctrl"), std::string::npos);

    using Formatting = SetupPrivacy::Formatting;
    // Shared by two cases, because the sentence about formatting on the server is added after this
    // one with a single space and does not replace it.
    const std::string audio = L10n::localized("dictation.setupAssistant.privacy.line.audioServer");
    // The flag says whether audio goes to the server, and the second member says who formats the
    // text. With local audio and an outside formatter the line is the formatter's sentence alone:
    // the "local" sentence would be untrue there, so it must not appear in front.
    struct Case {
        SetupPrivacy privacy;
        std::string expected;
    } const cases[] = {
        {{false, Formatting{}}, L10n::localized("dictation.setupAssistant.privacy.line.local")},
        {{true, Formatting{}}, audio},
        {{true, {Formatting::Kind::server, ""}}, audio + " " + L10n::localized("dictation.setupAssistant.privacy.line.formatServer")},
        {{false, Formatting::external("OpenAI")}, L10n::localized("dictation.setupAssistant.privacy.line.formatExternal", {"OpenAI"})},
    };
    for (const Case& c : cases) EXPECT_EQ(Window::privacyLine(c.privacy), c.expected);
}

TEST(OnboardingWindow, MicrophoneEntriesKeepAMissingDeviceAtTheEnd) {
    const std::vector<std::pair<std::string, std::string>> devices{{"usb", "USB Mic"}, {"hdmi", "Monitor"}};
    // An empty id means the default device. That entry comes first, so the devices sit one place
    // further on than in the input: "hdmi" is devices[1] but entry 2.
    auto plain = Window::microphoneEntries("", devices, "Default", "Missing");
    EXPECT_EQ(plain.entries.size(), 3u);
    EXPECT_EQ(plain.entries[0], (std::pair<std::string, std::string>{"", "Default"}));
    EXPECT_EQ(plain.selected, 0);
    EXPECT_EQ(Window::microphoneEntries("hdmi", devices, "Default", "Missing").selected, 2);
    // The stored id matches no connected device. It is kept as an extra last entry under the
    // "Missing" title and selected, so opening the menu does not quietly turn the user's choice
    // into the default.
    auto gone = Window::microphoneEntries("bluetooth", devices, "Default", "Missing");
    // An assertion that stops the test, because the next line reads index 3.
    ASSERT_EQ(gone.entries.size(), 4u);
    EXPECT_EQ(gone.entries[3], (std::pair<std::string, std::string>{"bluetooth", "Missing"}));
    EXPECT_EQ(gone.selected, 3);
}

// With whisper the order is the transcription model, the small preview model, voice activity, then
// the language model. The checks go by position, so a new asset in between shifts the indices
// below.
TEST(OnboardingWindow, ModelsOfferedFollowTheRecogniser) {
    Config config;
    config.recognitionBackend = "whisper";
    const std::vector<ModelAsset> assets = Window::modelAssets(config);
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_TRUE(assets[0].required);
    EXPECT_EQ(assets[1].filename, "ggml-small.bin");
    EXPECT_FALSE(assets[1].required);
    EXPECT_EQ(assets[2].filename, ModelStore::vad().filename);
    EXPECT_EQ(assets[3].filename, ModelStore::languageModel().filename);
    EXPECT_FALSE(assets[3].required);

    // The small model as the transcription model is one row: the required one.
    config.whisperModel = config.previewModel;
    // Transcription and preview now name the same file, so four assets become three rows. The
    // merged row keeps the stricter flag, required, and points at whisperModel and not
    // previewModel. The setting is a pointer to a Config member, which tells which field a row
    // belongs to.
    const std::vector<Window::OfferedModel> offered = Window::offeredModels(config);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].asset.filename, "ggml-small.bin");
    EXPECT_TRUE(offered[0].asset.required);
    EXPECT_EQ(offered[0].setting, &Config::whisperModel);
    EXPECT_EQ(offered[1].setting, nullptr);  // the voice-activity model: no setting names it
    EXPECT_EQ(offered[2].setting, &Config::localModel);
}

TEST(ModelDownloadRow, CounterInGigabytesNeverDividesByZero) {
    // A gigabyte is 1024 cubed here: 536,870,912 is half of 1,073,741,824.
    EXPECT_EQ(ModelDownloadRow::counterText(536'870'912, 1'073'741'824), "0.5 GB / 1.0 GB");
    EXPECT_EQ(ModelDownloadRow::counterText(0, 0), "0.0 GB / 0.0 GB");
    // One byte is a valid total but rounds to 0.0 at one decimal, so a tiny file reads like an
    // unknown size.
    EXPECT_EQ(ModelDownloadRow::counterText(0, 1), "0.0 GB / 0.0 GB");
}

// 0% before a download starts; nothing after one failed, whatever it had received.
TEST(DownloadRingView, ReadsThePercentageOrATick) {
    // The arguments are the fraction received, whether the model is installed, and whether the
    // download failed, which is false when left out.
    EXPECT_EQ(DownloadRingView::text(0, false), "0%");
    EXPECT_EQ(DownloadRingView::text(0, false, true), "");
    EXPECT_EQ(DownloadRingView::text(0.4, false, true), "");
    // Installed outranks failed: the tick stays even with the failure flag set.
    EXPECT_EQ(DownloadRingView::text(1, true, true), QString(QChar(0x2713)));
    EXPECT_EQ(DownloadRingView::text(0.004, false), "0%");
    // The percentage is rounded, not cut: 12.5 becomes 13, while 0.4 above becomes 0.
    EXPECT_EQ(DownloadRingView::text(0.125, false), "13%");
    // A full fraction alone does not give the tick; only the installed flag does.
    EXPECT_EQ(DownloadRingView::text(1, false), "100%");
    EXPECT_EQ(DownloadRingView::text(1, true), QString(QChar(0x2713)));
}

// A model row's title and its tag, made in one look, are drawn in the other once the look switches
// while the assistant is open.
TEST(OnboardingCards, ATitleAndItsTagFollowAChangeOfLook) {
    // Widgets need a living application. Declared first, it is destroyed last, after the row.
    auto app = test::makeOffscreenApplication();
    const test::LookPalettes looks;
    const QPalette &light = looks.light, &dark = looks.dark;
    QApplication::setPalette(light);
    std::unique_ptr<QWidget> row(titleWithTag("Small model", QString("Optional"), false, 14, 300));
    auto labelOf = [&](const QString& text) {
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == text) return label;
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* title = labelOf("Small model");
    QLabel* tag = labelOf("Optional");
    ASSERT_TRUE(title && tag);
    // The tag's background is painted by the box around the label, so its colour is read from
    // fill() and not from a palette.
    auto* tagBox = dynamic_cast<WizardBox*>(tag->parentWidget());
    ASSERT_TRUE(tagBox);
    // Dark comes first because the row was built in light, which makes the first pass a real
    // change; the second proves the way back.
    for (const QPalette* look : {&dark, &light}) {
        QApplication::setPalette(*look);
        // The application's palette reaches its widgets through posted events.
        ASSERT_TRUE(test::processEventsUntil([&] { return tag->palette().color(QPalette::Window) == look->color(QPalette::Window); },
                                             std::chrono::seconds(10)));
        // Tells the looks apart by address, which works because the loop's pointers refer to these
        // same two palettes.
        auto pick = [&](const DynamicColor& color) { return look == &dark ? color.dark : color.light; };
        EXPECT_EQ(title->palette().color(QPalette::WindowText), pick(OnboardingColor::text()));
        EXPECT_EQ(tag->palette().color(QPalette::WindowText), pick(OnboardingColor::secondary()));
        EXPECT_EQ(tagBox->fill(), pick(OnboardingColor::well()));
    }
}

TEST(SetupServerTroubleNotice, ShowsWhyAndWhatNextAndReportsItsVisibility) {
    auto app = test::makeOffscreenApplication();
    SetupServerTroubleNotice notice(560);
    std::vector<bool> told;
    notice.onVisibilityChange = [&](bool visible) { told.push_back(visible); };
    notice.show(SetupServerTrouble::needsSignIn());
    // isHidden reads the button's own state, so the check does not depend on whether its ancestors
    // are on screen.
    EXPECT_FALSE(notice.signInButton().isHidden());
    EXPECT_EQ(notice.nextLabel().text().toStdString(), L10n::localized("dictation.setupAssistant.server.next.signIn"));
    notice.show(SetupServerTrouble::unreachable());
    EXPECT_TRUE(notice.signInButton().isHidden());
    EXPECT_EQ(notice.reasonLabel().text().toStdString(), L10n::localized("dictation.setupAssistant.server.unreachable"));
    notice.show(SetupServerTrouble::failed("<b>refused</b>"));
    EXPECT_EQ(notice.reasonLabel().text(), "<b>refused</b>");
    EXPECT_EQ(notice.reasonLabel().textFormat(), Qt::PlainText);  // a service's words are not markup
    notice.hide();
    notice.hide();
    // Three calls to show report true three times, although the notice was already up, while the
    // second hide reports nothing. A listener may therefore get true repeatedly and must cope with
    // it.
    EXPECT_EQ(told, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(notice.trouble());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
