// The setup assistant's controller on the offscreen platform: what entering a practice step frees,
// the typing grant that the Accessibility page polls for and celebrates, the microphone that
// answers (or not) on the sound server, and closing early: the question, then reopening where it
// was left.
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"
#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/PracticePage.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "../Settings/DictationTestHome.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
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

// This desktop asks no permission to record: the microphone step is ready exactly while the sound
// server names a microphone. Without one the page says so in its picture and offers the help; one
// plugged in while the page shows is found by the poll, named, and lets the user go on.
TEST(OnboardingWindowController, TheMicrophoneStepIsReadyOnlyWhileAMicrophoneAnswers) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    auto player = std::make_shared<FakeSoundPlayer>();
    SetupSuccessSound::usePlayer(player);
    std::optional<std::string> microphone;  // none answers
    Assistant assistant;
    assistant.controller.grants.microphone = [&] { return microphone; };
    assistant.controller.show();
    assistant.controller.select(SetupStepID::microphoneAccess);
    QWidget* window = assistant.controller.window();
    ASSERT_NE(window, nullptr);
    // Found by its name: the widgets here have no meta-object of their own, so a search by type
    // alone would take any widget.
    auto* control = window->findChild<OnboardingFigureControl*>(OnboardingWindowController::microphoneFigureIdentifier);
    auto* picture = control ? dynamic_cast<MicrophoneFigure*>(&control->figure()) : nullptr;
    auto* help = window->findChild<OnboardingButton*>(OnboardingWindowController::microphoneSettingsButtonIdentifier);
    auto* granted = window->findChild<SuccessLine*>(QStringLiteral("setupAssistant.microphone.granted"));
    ASSERT_TRUE(picture && help && granted);

    EXPECT_FALSE(assistant.controller.facts().microphoneGranted);
    EXPECT_EQ(assistant.controller.currentFooter().primary, SetupFooter::Primary::hidden);
    EXPECT_EQ(picture->title().fullText().toStdString(), L10n::localized("dictation.settings.dictation.inputDevice.missing"));
    EXPECT_TRUE(picture->caption().isHidden());
    EXPECT_FALSE(help->isHidden());
    EXPECT_TRUE(granted->isHidden());

    microphone = "USB Microphone";  // plugged in while the page shows: only the poll looks again
    ASSERT_TRUE(processUntil([&] { return assistant.controller.facts().microphoneGranted; }));
    EXPECT_EQ(picture->title().fullText(), QStringLiteral("USB Microphone"));
    EXPECT_FALSE(picture->caption().isHidden());
    EXPECT_TRUE(help->isHidden());
    EXPECT_FALSE(granted->isHidden());
    EXPECT_TRUE(logged(home, "setup assistant: microphone allowed"));
    const SetupFooter footer = assistant.controller.currentFooter();
    EXPECT_EQ(footer.primary, SetupFooter::Primary::continueStep);
    EXPECT_TRUE(footer.isEnabled);
    SetupSuccessSound::usePlayer(nullptr);
}

// The sheet that asks before closing early.
QMessageBox* closeSheet(QWidget& window) {
    QMessageBox* found = nullptr;
    processUntil([&] { return (found = window.findChild<QMessageBox*>()) && found->isVisible(); });
    return found;
}

QPushButton* buttonTitled(QMessageBox& box, const std::string& key) {
    for (QAbstractButton* button : box.buttons())
        if (button->text().toStdString() == L10n::localized(key)) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Closing before the end asks first, with going on as the first answer and the default: Return
// keeps the assistant. Closed by the user's hand, it opens again at the step it was left at,
// unless a required step before that is unfinished again; finished, it starts over.
TEST(OnboardingWindowController, ClosedEarlyItAsksThenReopensWhereItWasLeft) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    auto player = std::make_shared<FakeSoundPlayer>();
    SetupSuccessSound::usePlayer(player);
    // The speech model in place: leaving a permission page starts no download.
    const ModelAsset model = ModelStore::transcriptionModel(Config::reload());
    std::filesystem::create_directories(model.destination().parent_path());
    test::writeFile(model.destination(), "");
    std::filesystem::resize_file(model.destination(), uintmax_t(model.minimumBytes));
    std::optional<std::string> microphone = "Built-in Audio";
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.grants.microphone = [&] { return microphone; };
    controller.grants.accessibility = [] { return true; };
    int completed = 0;
    controller.onCompleted = [&] { ++completed; };
    controller.show();
    controller.select(SetupStepID::accessibility);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);

    window->close();
    QMessageBox* sheet = closeSheet(*window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->defaultButton(), nullptr);
    EXPECT_EQ(sheet->defaultButton(), buttonTitled(*sheet, "dictation.setupAssistant.close.continue"));
    EXPECT_EQ(sheet->buttonRole(sheet->defaultButton()), QMessageBox::AcceptRole);  // laid out first
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet, &returnKey);
    ASSERT_TRUE(processUntil([&] { return !window->findChild<QMessageBox*>(); }));
    EXPECT_TRUE(controller.isOpen());
    EXPECT_FALSE(logged(home, "setup assistant: closed before the end (at accessibility)"));

    window->close();
    sheet = closeSheet(*window);
    ASSERT_NE(sheet, nullptr);
    QPushButton* close = buttonTitled(*sheet, "dictation.setupAssistant.close.close");
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(processUntil([&] { return !controller.isOpen(); }));
    EXPECT_TRUE(logged(home, "setup assistant: closed before the end (at accessibility)"));
    EXPECT_EQ(controller.leftAt(), SetupStepID::accessibility);

    controller.show();
    EXPECT_EQ(controller.selected(), SetupStepID::accessibility);

    // The microphone went away meanwhile: its step comes first.
    controller.select(SetupStepID::finish);
    window->close();
    sheet = closeSheet(*window);
    ASSERT_NE(sheet, nullptr);
    buttonTitled(*sheet, "dictation.setupAssistant.close.close")->click();
    ASSERT_TRUE(processUntil([&] { return !controller.isOpen(); }));
    microphone.reset();
    controller.show();
    EXPECT_EQ(controller.selected(), SetupStepID::microphoneAccess);

    // Finished, it starts over at the welcome page.
    microphone = "Built-in Audio";
    controller.select(SetupStepID::finish);
    controller.handleNext();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(controller.leftAt(), std::nullopt);
    controller.show();
    EXPECT_EQ(controller.selected(), SetupStepID::welcome);
    SetupSuccessSound::usePlayer(nullptr);
}

// A widget's place on the screen.
QRect onScreen(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }

// The practice help opens beside the help link in the window's corner, inside the window, and
// leaves the row under the field readable: its hint says how to hold the key while the user looks
// at the help.
TEST(OnboardingWindowController, ThePracticeHelpLeavesTheHintUnderTheFieldUncovered) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    Assistant assistant;
    assistant.controller.show();
    assistant.controller.select(SetupStepID::practiceHold);
    QWidget* window = assistant.controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }));
    PracticePage* page = assistant.controller.practice()->practicePage(SetupStepID::practiceHold);
    ASSERT_NE(page, nullptr);
    const QString hint = page->stateLabel().fullText();
    ASSERT_TRUE(hint.contains(QStringLiteral("held while you speak"))) << hint.toStdString();

    assistant.controller.handleHelp();
    ASSERT_TRUE(assistant.controller.practice()->helpShown());
    OnboardingPopover* popover = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<OnboardingPopover*>(top); found && found->isVisible()) popover = found;
    ASSERT_NE(popover, nullptr);
    auto* link = window->findChild<QWidget*>(QStringLiteral("setupAssistant.footer.help"));
    ASSERT_NE(link, nullptr);

    const QRect help = onScreen(*popover);
    EXPECT_FALSE(help.intersects(onScreen(page->under())))
        << "the help covers the hint: help " << help.y() << ".." << help.bottom() << ", row " << onScreen(page->under()).y();
    EXPECT_TRUE(window->geometry().contains(help)) << "the help hangs outside the window";
    EXPECT_GT(help.left(), onScreen(*link).right()) << "the help is not beside its link";
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
