// The setup assistant's controller on the offscreen platform: what entering a practice step frees,
// the typing grant that the Accessibility page polls for and celebrates, the microphone that
// answers (or not) on the sound server and the sound settings offered for it, the ring after a
// failed download, and closing early: the question, then reopening where it was left.
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/PreferencesStore.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Dictation/Setup/SetupResume.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"
#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"
#include "tebrin/SetupAssistant/ui/PracticePage.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "../Settings/DictationTestHome.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/StalledShare.h"
#include "Support/WhisperFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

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

// A folder "files" in the home with whisper models of the test's own, of these names.
std::filesystem::path whisperModels(const test::DictationTestHome& home, std::initializer_list<const char*> names) {
    const std::filesystem::path files = home.dir / "files";
    std::filesystem::create_directories(files);
    for (const char* name : names) EXPECT_TRUE(test::writeWhisperTestModel(files / name)) << name;
    return files;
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
    // Chooses the file on the row and waits for its check's answer.
    void choose(size_t row) {
        controller.rows()[row]->chooseButton()->click();
        EXPECT_TRUE(main.runUntil([this] { return !controller.checkingModelFile(); }, std::chrono::minutes(1)));
    }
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
    // The page's picture is a picture: nothing in it looks like a switch or a button to press,
    // and a mark tells whether the program can type.
    auto* figure = window->findChild<OnboardingFigureControl*>(QStringLiteral("setupAssistant.accessibility.figure"));
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(figure->findChildren<QAbstractButton*>().empty());
    auto* state = figure->findChild<SymbolImage*>(QStringLiteral("setupAssistant.accessibility.state"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->name(), QStringLiteral("exclamationmark.circle.fill"));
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
    EXPECT_EQ(state->name(), QStringLiteral("checkmark.circle.fill"));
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

// The trouble help on screen, when its popover shows.
TroubleHelp* shownTroubleHelp() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* popover = dynamic_cast<OnboardingPopover*>(top); popover && popover->isVisible())
            if (auto* help = dynamic_cast<TroubleHelp*>(popover->findChild<QWidget*>(QStringLiteral("setupAssistant.troubleHelp"))))
                return help;
    return nullptr;
}

// Without a microphone the page and the help's microphone topic send the user to the desktop's
// sound settings, its input page, where a settings program is installed; where none is, the page
// offers the help and the help's steps stand without a button.
TEST(OnboardingWindowController, TheSoundSettingsAreOfferedOnlyWhereAProgramOpensThem) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    test::TempDir programs;
    std::filesystem::create_directories(programs / "none");
    const std::filesystem::path marker = programs / "ran";
    std::filesystem::create_directories(programs / "mixer");
    // PATH holds nothing else: shell builtins only. It writes its arguments, then "end".
    test::writeFile(programs / "mixer/pavucontrol", "#!/bin/sh\n{ printf '%s\\n' \"$@\"; echo end; } > '" + marker.string() + "'\n");
    auto ran = [&] { return test::readFile(marker).ends_with("end\n"); };
    ASSERT_EQ(::chmod((programs / "mixer/pavucontrol").c_str(), 0755), 0);
    test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    std::optional<test::ScopedEnv> path;
    path.emplace("PATH", (programs / "none").string());

    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.grants.microphone = [] { return std::optional<std::string>(); };
    controller.show();
    controller.select(SetupStepID::microphoneAccess);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    auto* pageButton = window->findChild<OnboardingButton*>(OnboardingWindowController::microphoneSettingsButtonIdentifier);
    ASSERT_NE(pageButton, nullptr);
    ASSERT_FALSE(pageButton->isHidden());

    // None installed: the page's button shows the help, whose microphone steps have no button.
    EXPECT_EQ(pageButton->text().toStdString(), L10n::localized("dictation.setupAssistant.button.openSettings"));
    pageButton->click();
    TroubleHelp* help = nullptr;
    ASSERT_TRUE(processUntil([&] { return (help = shownTroubleHelp()) != nullptr; }));
    EXPECT_EQ(help->topic(), TroubleHelp::Topic::mic);
    EXPECT_EQ(help->stepTexts().size(), 3u);
    EXPECT_TRUE(help->buttonTitles().empty());
    controller.handleHelp();  // closes it
    ASSERT_TRUE(processUntil([&] { return !shownTroubleHelp(); }));

    // One installed: both places open it at its input page.
    path.emplace("PATH", (programs / "mixer").string());
    controller.refresh();
    const std::string open = L10n::localized("dictation.setupAssistant.trouble.mic.open");
    EXPECT_EQ(pageButton->text().toStdString(), open);
    controller.handleHelp();
    ASSERT_TRUE(processUntil([&] { return (help = shownTroubleHelp()) != nullptr; }));
    EXPECT_EQ(help->stepTexts().size(), 3u);
    ASSERT_EQ(help->buttonTitles(), (std::vector<QString>{QString::fromStdString(open)}));
    QPushButton* openButton = nullptr;
    for (QPushButton* button : help->findChildren<QPushButton*>())
        if (button->text().toStdString() == open) openButton = button;
    ASSERT_NE(openButton, nullptr);
    openButton->click();
    ASSERT_TRUE(processUntil(ran));
    EXPECT_EQ(test::readFile(marker), "--tab=4\nend\n");
    EXPECT_TRUE(processUntil([&] { return !shownTroubleHelp(); }));  // the help closed for it
    EXPECT_TRUE(logged(home, "setup assistant: opened the sound settings (pavucontrol)"));

    std::filesystem::remove(marker);
    pageButton->click();
    ASSERT_TRUE(processUntil(ran));
    EXPECT_EQ(test::readFile(marker), "--tab=4\nend\n");
    EXPECT_FALSE(shownTroubleHelp());
}

// The ring reads 0% before the speech model's download has started; once that download failed
// and nothing runs, its middle stays empty (a percentage there reads as a download still stuck)
// and it tells a screen reader why, in the row's words.
TEST(OnboardingWindowController, AFailedDownloadLeavesTheRingsMiddleEmpty) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    // A file where the models folder belongs: the download fails as it starts, without a network.
    std::filesystem::create_directories(ModelStore::modelsDir().parent_path());
    test::writeFile(ModelStore::modelsDir(), "");
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.show();
    controller.select(SetupStepID::models);
    ASSERT_EQ(controller.selected(), SetupStepID::models);
    auto* ring = dynamic_cast<DownloadRingView*>(controller.window()->findChild<QWidget*>(QStringLiteral("setupAssistant.model.ring")));
    ASSERT_NE(ring, nullptr);
    ModelDownloadRow& required = *controller.rows().front();
    ASSERT_TRUE(required.asset.required);
    EXPECT_EQ(ring->percent().text(), QStringLiteral("0%"));

    required.button().click();
    ASSERT_EQ(required.download().phase.kind, ModelDownload::Phase::Kind::failed);
    const QString failure = required.statusLabel().text();
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(ring->percent().text(), QString());
    EXPECT_EQ(ring->accessibleName().toStdString(), L10n::localized("dictation.setupAssistant.model.downloading"));
    EXPECT_EQ(ring->accessibleDescription(), failure);

    // The way cleared, a start is no failure any more: the ring reads its percentage again.
    std::filesystem::remove(ModelStore::modelsDir());
    std::filesystem::create_directories(ModelStore::modelsDir());
    test::writeFile(required.asset.destination(), "");
    std::filesystem::resize_file(required.asset.destination(), uintmax_t(required.asset.minimumBytes));
    required.button().click();
    EXPECT_TRUE(required.installed());
    EXPECT_EQ(ring->percent().text(), QString(QChar(0x2713)));
    EXPECT_NE(ring->accessibleDescription(), failure);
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
    // Every requirement is met: dictation works, and the places named are where the assistant is.
    EXPECT_EQ(sheet->informativeText().toStdString(),
              "Dictation is ready to use; what is left is practice. You can open the assistant again with Setup Assistant in "
              "the status menu, or in Settings › General.");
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
    window->close();
    sheet = closeSheet(*window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->informativeText().toStdString(),
              "Dictation may not work until setup is finished. You can open the assistant again with Setup Assistant in the "
              "status menu, or in Settings › General.");
    buttonTitled(*sheet, "dictation.setupAssistant.close.continue")->click();
    ASSERT_TRUE(processUntil([&] { return !window->findChild<QMessageBox*>(); }));

    // Finished, it starts over at the welcome page.
    microphone = "Built-in Audio";
    controller.select(SetupStepID::finish);
    controller.handleNext();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(controller.leftAt(), std::nullopt);
    controller.show();
    EXPECT_EQ(controller.selected(), SetupStepID::welcome);
    // Opened again after it was finished, with every required step done: closing asks nothing,
    // since dictation works.
    window->close();
    ASSERT_TRUE(processUntil([&] { return !controller.isOpen(); }));
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) EXPECT_FALSE(box->isVisible());
    SetupSuccessSound::usePlayer(nullptr);
}

// A finished setup stays finished, in this process and the next: opened again and left open at a
// quit, the assistant keeps no step to reopen, says why in the log, and the next launch finds
// nothing to resume; a setup never finished still comes back.
TEST(OnboardingWindowController, AfterTheFinishAQuitWithItOpenDoesNotBringItBack) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    const ModelAsset model = ModelStore::transcriptionModel(Config::reload());
    std::filesystem::create_directories(model.destination().parent_path());
    test::writeFile(model.destination(), "");
    std::filesystem::resize_file(model.destination(), uintmax_t(model.minimumBytes));
    auto marker = [] { return Config::resolvedDefaults().store->value(SetupResume::stepKey); };
    const double now = 1'800'000'000;
    {
        Assistant assistant;
        assistant.controller.grants.microphone = [] { return std::optional<std::string>("Built-in Audio"); };
        assistant.controller.grants.accessibility = [] { return true; };
        assistant.controller.now = [&] { return now; };
        assistant.controller.show();
        assistant.controller.select(SetupStepID::accessibility);
        EXPECT_EQ(marker(), "accessibility");
        assistant.controller.cancelDownloads();  // a quit in the middle: it comes back
        EXPECT_EQ(SetupResume::stepToResume(now, [] { return SetupFacts{}; }), SetupStepID::microphoneAccess);
    }
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.grants.microphone = [] { return std::optional<std::string>("Built-in Audio"); };
    controller.grants.accessibility = [] { return true; };
    controller.now = [&] { return now; };
    controller.show();
    controller.select(SetupStepID::finish);
    controller.handleNext();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_TRUE(SetupState::setupFinished());
    EXPECT_TRUE(marker().is_null());

    controller.show();
    controller.select(SetupStepID::models);
    EXPECT_TRUE(marker().is_null());
    controller.cancelDownloads();
    EXPECT_TRUE(marker().is_null());
    EXPECT_TRUE(logged(home, "setup assistant: Varnoli is quitting at models — setup was finished, so it stays closed on the "
                             "next launch"));
    EXPECT_FALSE(logged(home, "setup assistant: Varnoli is quitting at models — it opens again on the next launch"));
    EXPECT_EQ(SetupResume::stepToResume(now, [] { return SetupFacts{}; }), std::nullopt);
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

// "Choose a model file…" beside each download that a setting names: a file that cannot be the
// model is refused in its row with the reason, and the setting stays; a usable one becomes the
// setting, its row shows it by its own name and size as installed, and the step can be left with
// no download at all.
TEST(OnboardingWindowController, AChosenModelFileIsCheckedAndAUsableOneLetsTheStepGoOn) {
    test::DictationTestHome home;
    test::ScopedEnv language("LANGUAGE", "en");
    auto app = test::makeOffscreenApplication();
    const std::filesystem::path files = home.dir / "files";
    std::filesystem::create_directories(files / "folder.bin");
    auto makeFile = [&](const std::string& name, const std::string& head, uintmax_t size) {
        test::writeFile(files / name, head);
        std::filesystem::resize_file(files / name, size);
        return (files / name).string();
    };
    ASSERT_TRUE(test::writeWhisperTestModel(files / "ggml-base.bin"));
    ASSERT_TRUE(test::writeWhisperTestModel(files / "ggml-tiny.bin"));
    const std::string base = (files / "ggml-base.bin").string(), tiny = (files / "ggml-tiny.bin").string();
    const std::string small = makeFile("ggml-small.bin", "lmgg", 148'000'000);
    const std::string text = makeFile("notes.gguf", "hello", 100);
    const std::string gguf = makeFile("mine.gguf", std::string("GGUF\3\0\0\0", 8) + std::string(16, '\0'), 24);
    ASSERT_EQ(::mkfifo((files / "pipe.bin").c_str(), 0600), 0);

    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    std::string answer;
    std::vector<std::string> titles;
    controller.chooseFile = [&](const std::string& title, std::function<void(const std::string&)> chosen) {
        titles.push_back(title);
        chosen(answer);
    };
    controller.show();
    controller.select(SetupStepID::models);
    ASSERT_EQ(controller.selected(), SetupStepID::models);
    ASSERT_TRUE(controller.facts().whisperCLIReady);  // the copy built beside the tests
    EXPECT_FALSE(controller.facts().modelInstalled);
    EXPECT_FALSE(controller.currentFooter().isEnabled);

    // One chooser for each row a setting names: the transcription, preview and language models.
    const auto& rows = controller.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]->asset.filename, ModelStore::languageModel().filename);
    EXPECT_FALSE(rows[3]->asset.required);
    for (size_t i : {0, 1, 3}) {
        ASSERT_NE(rows[i]->chooseButton(), nullptr) << i;
        EXPECT_EQ(rows[i]->chooseButton()->text().toStdString(), "Choose a model file…");
    }
    EXPECT_EQ(rows[2]->chooseButton(), nullptr);  // the voice-activity model: no setting names it
    const auto buttons = controller.window()->findChildren<PillButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](PillButton* b) { return b->text() == QStringLiteral("Choose a model file…"); }),
              3);

    const std::string defaultModel = Config().whisperModel;
    struct Refused {
        std::string path;
        std::string reason;
    } const refused[] = {
        {small, "ggml-small.bin is 148 MB; a complete one is about 488 MB."},
        {(files / "pipe.bin").string(), "pipe.bin is not a regular file."},
        {(files / "folder.bin").string(), "folder.bin is not a regular file."},
        {text, "notes.gguf is not a whisper model file (ggml)."},
    };
    for (const Refused& file : refused) {
        SCOPED_TRACE(file.path);
        answer = file.path;
        assistant.choose(0);
        EXPECT_EQ(controller.rows()[0]->statusLabel().text().toStdString(), file.reason);
        EXPECT_EQ(Config::reload().whisperModel, defaultModel);
        EXPECT_FALSE(controller.facts().modelInstalled);
    }

    answer = base;
    assistant.choose(0);
    EXPECT_EQ(Config::reload().whisperModel, base);
    EXPECT_TRUE(logged(home, "setup assistant: using the model file " + base));
    ModelDownloadRow& own = *controller.rows()[0];
    EXPECT_EQ(own.asset.title, "ggml-base.bin");
    EXPECT_EQ(own.asset.sizeLabel, ModelStore::sizeLabel(int64_t(std::filesystem::file_size(base))));
    EXPECT_EQ(own.view()->accessibleName().toStdString(), "ggml-base.bin");
    EXPECT_TRUE(own.installed());
    EXPECT_FALSE(own.button().isEnabled());
    EXPECT_TRUE(controller.facts().modelInstalled);
    const SetupFooter footer = controller.currentFooter();
    EXPECT_EQ(footer.primary, SetupFooter::Primary::continueStep);
    EXPECT_TRUE(footer.isEnabled);

    // The live preview's row takes a whisper model of its own name too.
    answer = tiny;
    assistant.choose(1);
    EXPECT_EQ(Config::reload().previewModel, tiny);
    EXPECT_EQ(controller.rows()[1]->asset.title, "ggml-tiny.bin");
    EXPECT_TRUE(controller.rows()[1]->installed());

    // The language model's row takes a GGUF file only.
    answer = text;
    assistant.choose(3);
    EXPECT_EQ(controller.rows()[3]->statusLabel().text().toStdString(), "notes.gguf is not a GGUF model file.");
    EXPECT_EQ(Config::reload().localModel, Config().localModel);
    answer = gguf;
    assistant.choose(3);
    EXPECT_EQ(Config::reload().localModel, gguf);
    EXPECT_EQ(controller.rows()[3]->asset.title, "mine.gguf");
    EXPECT_TRUE(controller.rows()[3]->installed());
    EXPECT_EQ(titles.front(), "Choose a whisper model file");
    EXPECT_EQ(titles.back(), "Choose a GGUF language model file");
}

// A model file on a share that stopped answering: the row says that the model is being checked
// while the window goes on, and takes the file once the share answers.
TEST(OnboardingWindowController, AModelFileOnAStalledShareIsCheckedWhileTheWindowGoesOn) {
    test::DictationTestHome home;
    test::ScopedEnv language("LANGUAGE", "en");
    auto app = test::makeOffscreenApplication();
    const std::filesystem::path files = whisperModels(home, {"ggml-base.bin"});
    test::StalledShare share(files, home.dir.path());
    if (!share.available()) GTEST_SKIP() << share.error();
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    const std::string onShare = (share.folder() / "ggml-base.bin").string();
    const std::string local = (home.dir / "local/ggml-tiny.bin").string();
    std::filesystem::create_directories(home.dir / "local");
    ASSERT_TRUE(test::writeWhisperTestModel(local));
    std::string chosen = onShare;
    controller.chooseFile = [&](const std::string&, std::function<void(const std::string&)> answer) { answer(chosen); };
    controller.show();
    controller.select(SetupStepID::models);
    share.stall();
    controller.rows()[0]->chooseButton()->click();
    EXPECT_TRUE(controller.checkingModelFile());
    EXPECT_TRUE(controller.rows()[0]->statusLabel().isVisible());
    EXPECT_EQ(controller.rows()[0]->statusLabel().text().toStdString(), "Checking the model…");
    EXPECT_EQ(Config::reload().whisperModel, Config().whisperModel);
    // The preview's row is checked on its own meanwhile: its answer comes, the other row's waits.
    chosen = local;
    controller.rows()[1]->chooseButton()->click();
    ASSERT_TRUE(assistant.main.runUntil([&] { return Config::reload().previewModel == local; }, std::chrono::minutes(1)));
    EXPECT_EQ(controller.rows()[0]->statusLabel().text().toStdString(), "Checking the model…");
    EXPECT_TRUE(controller.checkingModelFile());
    chosen = onShare;
    EXPECT_TRUE(share.resume());
    ASSERT_TRUE(assistant.main.runUntil([&] { return !controller.checkingModelFile(); }, std::chrono::minutes(1)));
    EXPECT_EQ(Config::reload().whisperModel, onShare);
    EXPECT_TRUE(controller.rows()[0]->installed());
    EXPECT_TRUE(controller.rows()[1]->installed());
}

// Offline, the background download of the speech model fails and its row says why, the ring's
// middle empty. A file chosen for another row leaves that row and the ring as they were (not
// "0%", as if a download had begun); a file chosen for the speech model's own row is shown done,
// by its name, with the ring's tick.
TEST(OnboardingWindowController, OfflineAChosenFileIsShownDoneAndLeavesTheOtherRowsAsTheyWere) {
    test::DictationTestHome home;
    test::ScopedEnv offline("VARNOLI_MODEL_HOST", "https://127.0.0.1:9");
    auto app = test::makeOffscreenApplication();
    const std::filesystem::path files = whisperModels(home, {"ggml-base.bin", "ggml-tiny.bin"});
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.grants.microphone = [] { return std::optional<std::string>("Built-in Audio"); };
    controller.grants.accessibility = [] { return true; };
    std::string answer;
    controller.chooseFile = [&](const std::string&, std::function<void(const std::string&)> chosen) { chosen(answer); };
    controller.show();
    controller.select(SetupStepID::accessibility);
    controller.select(SetupStepID::models);  // leaving the typing step starts the download
    auto* ring = dynamic_cast<DownloadRingView*>(controller.window()->findChild<QWidget*>(QStringLiteral("setupAssistant.model.ring")));
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(assistant.main.runUntil([&] { return !controller.rows().front()->running(); }, std::chrono::minutes(2)));
    const std::string noConnection = L10n::localized("dictation.model.noConnection");
    EXPECT_EQ(controller.rows().front()->statusLabel().text().toStdString(), noConnection);
    EXPECT_EQ(ring->percent().text(), QString());

    answer = (files / "ggml-tiny.bin").string();
    assistant.choose(1);
    ASSERT_EQ(Config::reload().previewModel, answer);
    EXPECT_EQ(controller.rows()[1]->asset.title, "ggml-tiny.bin");
    EXPECT_TRUE(controller.rows()[1]->installed());
    ModelDownloadRow& required = *controller.rows().front();
    EXPECT_EQ(required.statusLabel().text().toStdString(), noConnection);
    EXPECT_EQ(required.button().text().toStdString(), L10n::localized("dictation.setupAssistant.button.retry"));
    EXPECT_EQ(ring->percent().text(), QString());

    answer = (files / "ggml-base.bin").string();
    assistant.choose(0);
    ModelDownloadRow& chosen = *controller.rows().front();
    EXPECT_EQ(chosen.asset.title, "ggml-base.bin");
    EXPECT_EQ(chosen.statusLabel().text().toStdString(),
              L10n::localized("dictation.setupAssistant.status.installedPrefix") + L10n::localized("dictation.model.own.purpose"));
    EXPECT_EQ(chosen.button().text().toStdString(), L10n::localized("dictation.setupAssistant.status.installed"));
    EXPECT_FALSE(chosen.button().isEnabled());
    EXPECT_EQ(ring->percent().text(), QString(QChar(0x2713)));
    EXPECT_TRUE(controller.currentFooter().isEnabled);
}

QPushButton* helpButton(TroubleHelp& help, const std::string& key) {
    for (QPushButton* button : help.findChildren<QPushButton*>())
        if (button->text().toStdString() == L10n::localized(key)) return button;
    return nullptr;
}

// Show Log Folder and Contact Support go through the desktop's opener. Where it opens nothing
// (xdg-open ends with 3 on a desktop without a file manager or a browser), the help comes back at
// its log topic, saying so, with the folder's path or the page's address selected in a field that
// has the keyboard, to be copied; the failure is logged. An opener that opens it closes the help
// and nothing more.
TEST(OnboardingWindowController, WhereNothingOpensTheLogFolderTheHelpShowsWhereItIs) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    test::TempDir opener;
    // Ends with the status its file holds; PATH holds nothing else, so no xdg-open of the system runs.
    test::writeFile(opener / "xdg-open", "#!/bin/sh\nread status < \"${0%/*}/status\"\nexit \"$status\"\n");
    ::chmod((opener / "xdg-open").c_str(), 0755);
    test::writeFile(opener / "status", "3");
    test::ScopedEnv path("PATH", opener.path().string());
    Assistant assistant;
    OnboardingWindowController& controller = assistant.controller;
    controller.show();
    controller.select(SetupStepID::models);
    ASSERT_TRUE(processUntil([&] { return controller.window()->isVisible(); }));

    struct Case {
        const char* button;
        const char* failure;
        std::string place;
    } const cases[] = {
        {"dictation.setupAssistant.trouble.log.show", "dictation.setupAssistant.trouble.log.showFailed",
         (home.dir / "logs").string()},
        {"dictation.setupAssistant.trouble.log.contact", "dictation.setupAssistant.trouble.log.contactFailed",
         "https://varnoli.jp/contact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        controller.handleHelp();
        TroubleHelp* help = shownTroubleHelp();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->topic(), TroubleHelp::Topic::log);
        EXPECT_EQ(help->failurePlace(), nullptr);
        helpButton(*help, c.button)->click();
        // The help stays up while the opener runs, and says in itself that nothing opened the place.
        QPointer<TroubleHelp> asked = help;
        EXPECT_EQ(shownTroubleHelp(), help);
        ASSERT_TRUE(assistant.main.runUntil([&] { return asked && asked->failurePlace(); }, std::chrono::minutes(2)));
        EXPECT_EQ(shownTroubleHelp(), help);
        EXPECT_EQ(help->topic(), TroubleHelp::Topic::log);
        QPlainTextEdit* field = help->failurePlace();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->toPlainText().toStdString(), c.place);
        EXPECT_EQ(field->textCursor().selectedText().toStdString(), c.place);
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_EQ(field->accessibleName().toStdString(), L10n::localized(c.failure));
        const auto labels = help->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            return label->isVisibleTo(help) && label->text().toStdString() == L10n::localized(c.failure);
        }));
        // Every line of the place shows: the field is as tall as its text.
        EXPECT_LE(field->document()->size().height() * QFontMetricsF(field->font()).lineSpacing(),
                  field->viewport()->height() + 1);
        // Another topic hides the failure; coming back shows it again.
        help->showTopic(TroubleHelp::Topic::mic);
        EXPECT_EQ(help->failurePlace(), nullptr);
        help->showTopic(TroubleHelp::Topic::log);
        EXPECT_NE(help->failurePlace(), nullptr);
        controller.handleHelp();  // closes it
        EXPECT_EQ(shownTroubleHelp(), nullptr);
    }
    EXPECT_EQ(std::ranges::count(home.logLines(), std::string("[WARN] open: xdg-open did not open it: exited with status 3")), 2);

    // An opener that opens it: the help stays closed.
    test::writeFile(opener / "status", "0");
    controller.handleHelp();
    helpButton(*shownTroubleHelp(), "dictation.setupAssistant.trouble.log.show")->click();
    const size_t before = home.logLines().size();
    ASSERT_TRUE(assistant.main.runUntil([] { return shownTroubleHelp() == nullptr; }, std::chrono::minutes(2)));
    EXPECT_EQ(home.logLines().size(), before);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
