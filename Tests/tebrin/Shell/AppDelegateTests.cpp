#include "Platform/CharacterKeys.h"
#include "Platform/Clock.h"
#include "Platform/XdgDirs.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakeKeyEvents.h"
#include "Platform/fake/FakeGlobalHotkeys.h"
#include "Platform/fake/FakeKeyboardTap.h"
#include "Platform/fake/FakeModifierState.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/FakeTextRecognizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/Foundations/SocketClient.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Dictation/Service/DictationServiceFixture.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"
#include "tebrin/Home/ui/HomeWindowController.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/ClipboardSettings/SettingsWindowFacade.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearningFacade.h"
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"
#include "tebrin/Dictation/Formatting/VoiceEditFlow.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/HUD/DictationHUDFacade.h"
#include "tebrin/Shell/InstanceStart.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Desktop/ProductLinks.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Desktop/ui/AppWindow.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

struct Spawned {
    std::vector<std::string> argv, environment;
};

// A Quick Register panel that writes down what the delegate asks of it; its close reports the
// finish as the real panel does.
struct FakeQuickRegister final : QuickRegisterPanel {
    struct Record {
        std::vector<QuickRegisterSetup> setups;
        std::vector<std::string> calls;
        std::optional<QuickRegister::CopyIndex> copies;
    };
    explicit FakeQuickRegister(std::shared_ptr<Record> record) : record(std::move(record)) {}
    std::shared_ptr<Record> record;
    QuickRegisterHooks hooks_;
    QuickRegisterHooks& hooks() override { return hooks_; }
    void show() override { record->calls.push_back("show"); }
    void bringToFront() override { record->calls.push_back("front"); }
    bool hasWindow() const override { return true; }
    bool isDone() const override { return false; }
    void setRecentCopies(QuickRegister::CopyIndex copies) override { record->copies = std::move(copies); }
    void refresh() override { record->calls.push_back("refresh"); }
    void close() override {
        record->calls.push_back("close");
        if (auto finish = std::exchange(hooks_.onFinish, nullptr)) finish(std::nullopt);
    }
};

// The settings window's dictionary calls.
struct DictionarySettingsCalls final : SettingsWindowFacade {
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    void show(const std::optional<std::string>& tab, bool) override { calls->push_back("show " + tab.value_or("")); }
    void beginAddingWord(const std::string& word) override { calls->push_back("add " + word); }
    void beginAddingWordMadeByVoiceEdit(const std::string& word) override { calls->push_back("made " + word); }
    void dictionaryWillChangeOutside() override { calls->push_back("will change"); }
    void dictionaryDidChangeOutside(const std::string& language, const std::optional<DictionaryEntry>& entry) override {
        calls->push_back("changed " + language + (entry ? " " + entry->correct : ""));
    }
};

struct HUDMessages final : DictationHUDFacade {
    std::shared_ptr<std::vector<std::string>> shown = std::make_shared<std::vector<std::string>>();
    void showMessage(const std::string& message, DictationDelivery::HUDTone, double seconds) override {
        shown->push_back(message + " " + std::to_string(int(seconds)));
    }
    void showFlash(const std::string& message, DictationDelivery::HUDTone, double seconds) override {
        shown->push_back("flash " + message + " " + std::to_string(int(seconds)));
    }
};

// The focused text field of the editor in front, as the accessibility bus reads it: its text and its
// selection (a caret when nothing is selected), in UTF-16 units.
struct EditorField final : Accessibility {
    static constexpr int pid = 4242;
    std::string value;
    int64_t location = 0, length = 0;
    std::shared_ptr<void> element = std::make_shared<int>(1);

    // The text with `selected` selected where it first occurs, or the caret after `caretAfter`.
    void set(const std::string& text, const std::string& selected, const std::string& caretAfter = "") {
        value = text;
        const std::string& mark = selected.empty() ? caretAfter : selected;
        const size_t at = text.find(mark);
        location = int64_t(InsertionText::utf16(text.substr(0, at)).size());
        length = int64_t(InsertionText::utf16(selected).size());
        if (selected.empty()) location += int64_t(InsertionText::utf16(caretAfter).size());
    }
    std::string in(AccessibleRange range) const {
        return InsertionText::utf8(InsertionText::utf16(value).substr(size_t(range.location), size_t(range.length)));
    }
    bool available() override { return true; }
    std::optional<AccessibleFocus> focusedElement(std::optional<int>, double, int&) override {
        return AccessibleFocus{element, "text", false, true, pid};
    }
    AccessibleText readText(const AccessibleFocus&) override { return {value, in({location, length}), location, length}; }
    std::optional<AccessibleRange> selectedRange(const AccessibleFocus&) override { return AccessibleRange{location, length}; }
    std::optional<std::string> textInRange(const AccessibleFocus&, AccessibleRange range) override { return in(range); }
    std::optional<Rect> boundsForRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    int readApplicationRoles(int, double) override { return 0; }
};

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Folders of this test's own, before anything resolves a path.
        const std::pair<const char*, const char*> folders[] = {
            {"TEBRIN_HOME", "home"},         {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
            {"XDG_STATE_HOME", "state"},     {"XDG_CACHE_HOME", "cache"},   {"VARNOLI_LOG_DIR", "logs"},
            {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [variable, below] : folders) {
            fs::create_directories(dir_ / below);
            ::setenv(variable, (dir_ / below).c_str(), 1);
        }
        fs::remove(dir_ / "home");  // made by the first launch
        app_ = test::makeOffscreenApplication();
        UnitTestRun::setActive(true);
        ::setenv("TEBRIN_DEBUG", "1", 1);  // the launch header sets the switch from it
        appLog().setDebugEnabled(true);
    }

    void launch() {
        AppDelegate::Services services;
        services.mainQueue = &queue_;
        services.pasteboard = &pasteboard_;
        services.frontmost = &frontmost_;
        services.ocr = &ocr_;
        services.hotkeys = &hotkeys_;
        services.keyboard = &keyboard_;
        services.copiesSharingTheKeyboard = [this] { return copies_; };
        // The keyboard tap of the test: a fake one, and timers that never fire.
        services.makeDictationHotkeys = [this](MainQueue& main) {
            GlobalKeyMonitor::Environment environment;
            environment.makeTap = [this](KeyboardTap::Handler handler) {
                return std::make_unique<FakeKeyboardTap>(tap_, std::move(handler));
            };
            environment.startTimer = [](double, bool, std::function<void()>) { return Subscription([] {}); };
            environment.queue = [&main](std::function<void()> work) { main.post(std::move(work)); };
            environment.uptime = [] { return 100.0; };
            return std::make_shared<DictationHotkeys>(environment);
        };
        // The microphone and the recognisers of the test.
        services.makeDictationParts = [this] {
            auto recorder = std::make_unique<test::FakeRecorder>(recorderCalls_, dir_.path());
            recorder_ = recorder.get();
            DictationService::Environment environment;
            environment.mainQueue = &queue_;
            environment.makePreview = [this] {
                return std::make_unique<test::FakePreview>(recorderCalls_, previewShutdown_, previewRunning_);
            };
            environment.run = [run = run_](const DictationRunRequest& request) { return (*run)(request); };
            environment.previewShutdownLimit = std::chrono::milliseconds(50);
            return DictationApp::Parts{std::move(recorder), std::move(environment), std::make_unique<FakeSoundPlayer>()};
        };
        services.scheduleAfter = [this](double seconds, std::function<void()>) { scheduled_.push_back(seconds); };
        services.startRepeating = [this](double seconds, std::function<void()> work) {
            repeating_.emplace_back(seconds, std::move(work));
            return Subscription([] {});
        };
        services.spawn = [this](const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
            spawned_.push_back({argv, environment});
            return spawnError_;
        };
        services.open = [this](const std::string& place, std::function<void(bool)> done) {
            opened_.push_back(place);
            done(opens_);
        };
        services.startWatchdog = [this](MainQueue&) { ++watchdogs_; };
        services.terminate = [this] { ++terminated_; };
        services.showStatusItem = false;
        services.retryQueue = &retryQueue_;
        retryQueue_.defaultSend = [this](const BrindlexDictationRequest&, const std::string& key,
                                         const std::shared_ptr<Transcriber::Cancellation>&) {
            return serviceAnswer(retryAnswers_.at(key));
        };
        services.serverSession = &session_;
        services.runAlert = [this](QMessageBox& alert) {
            alerts_.push_back(alert.text().toStdString());
            return alertAnswer_;
        };
        services.history = std::move(presetHistory_);
        services.controlSocket = std::move(presetSocket_);
        services.makeQuickRegister = [this](QuickRegisterSetup setup) {
            quickRegisters_->setups.push_back(setup);
            return std::make_unique<FakeQuickRegister>(quickRegisters_);
        };
        services.accessibility = accessibility_;
        delegate_ = std::make_unique<AppDelegate>(std::move(services));
        delegate_->applicationDidFinishLaunching();
        queue_.runPending();
    }

    static std::string log() {
        appLog().flush();
        return test::readFile(appLog().fileURL());
    }
    // Writes the settings file as another process would.
    static void writeSettings(const std::string& json) {
        fs::path dir = xdg::configHome() / "varnoli";
        fs::create_directories(dir);
        test::writeFile(dir / "jp.varnoli.app.json", json);
    }
    // A row of the status menu or of one of its submenus.
    const StatusMenuRow* menuRow(const std::string& id) {
        for (const StatusMenuRow& top : delegate_->statusItemController().menu().rows) {
            if (top.id == id) return &top;
            for (const StatusMenuRow& inner : top.submenu)
                if (inner.id == id) return &inner;
        }
        return nullptr;
    }
    void choose(const std::string& id) {
        auto* row = menuRow(id);
        ASSERT_TRUE(row && row->action) << id;
        row->action();
        queue_.runPending();
    }

    // What the service answers for each result a resend is to report.
    static BrindlexDictationOutcome serviceAnswer(DictationRetryQueue::ResendResult::Kind kind) {
        using Kind = DictationRetryQueue::ResendResult::Kind;
        using Failure = BrindlexDictationFailure;
        switch (kind) {
        case Kind::sent: return BrindlexDictationOutcome::completed("heard", std::nullopt, std::nullopt);
        case Kind::nothingHeard:
            return BrindlexDictationOutcome::failed(Failure::onServer(BrindlexDictationResult::Failure::nothingRecognized));
        case Kind::failedPermanently: return BrindlexDictationOutcome::failed(Failure::rejected(422, std::nullopt));
        case Kind::stillKept:
        case Kind::skipped: break;
        }
        return BrindlexDictationOutcome::failed(Failure::unreachable("HTTP 503"));
    }
    // A kept text dictation under a UUID made of the number.
    static DictationRetryItem keptText(int n, std::string text, std::optional<std::string> terminal = std::nullopt) {
        char id[40];
        std::snprintf(id, sizeof id, "0190c3a5-7b1e-7c3d-8f00-%012d", n);
        DictationRetryItem item;
        item.id = item.idempotencyKey = id;
        item.createdAt = n;
        item.text = std::move(text);
        item.terminalFailure = std::move(terminal);
        item.lastFailure = "unreachable: HTTP 503";
        item.language = "en";
        return item;
    }

    test::TempDir dir_;
    std::unique_ptr<QApplication> app_;
    ManualMainQueue queue_;
    FakePasteboard pasteboard_{"general"};
    FakeFrontmostApplication frontmost_;
    FakeTextRecognizer recognizer_;
    OCR ocr_{recognizer_};
    FakeGlobalHotkeys hotkeys_;
    FakeModifierState keyboard_;
    std::vector<double> scheduled_;  // the delays asked for, the status flashes' among them
    std::shared_ptr<FakeKeyboardTap::Record> tap_ = std::make_shared<FakeKeyboardTap::Record>();
    std::vector<RunningCopy> copies_;
    std::vector<std::string> recorderCalls_;
    test::FakeRecorder* recorder_ = nullptr;
    PreviewShutdown previewShutdown_;
    bool previewRunning_ = false;
    std::shared_ptr<test::ScriptedRun> run_ = std::make_shared<test::ScriptedRun>();
    std::vector<std::pair<double, std::function<void()>>> repeating_;
    std::vector<Spawned> spawned_;
    std::vector<std::string> opened_;
    bool opens_ = true;  // whether the desktop's opener opens what it is given
    int spawnError_ = 0, watchdogs_ = 0, terminated_ = 0;
    // The dictation service's answers to a resend, by kept item.
    std::map<std::string, DictationRetryQueue::ResendResult::Kind> retryAnswers_;
    DictationRetryQueue retryQueue_{dir_ / "retry-queue", &queue_};
    BrindlexSession session_;
    std::vector<std::string> alerts_;  // the alerts run, by title
    int alertAnswer_ = QMessageBox::RejectRole;
    std::unique_ptr<AppDelegate> delegate_;
    // Made before the launch, as the running instance makes them; none: the delegate makes its own.
    std::shared_ptr<History> presetHistory_;
    std::shared_ptr<SocketServer> presetSocket_;
    std::shared_ptr<FakeQuickRegister::Record> quickRegisters_ = std::make_shared<FakeQuickRegister::Record>();
    std::shared_ptr<Accessibility> accessibility_;  // none: the accessibility bus of the desktop
};

TEST_F(AppDelegateTest, StartUpStartsTheWatchdogTheExpiryTimerAndRecordsThisMachine) {
    launch();
    EXPECT_EQ(watchdogs_, 1);
    ASSERT_EQ(repeating_.size(), 1u);
    EXPECT_EQ(repeating_[0].first, 1800);
    auto peers = test::readFile(Paths::resolvedHome().home / "peers.json");
    EXPECT_THAT(peers, HasSubstr("\"self\": \"" + MachineIdentity::owner() + "\""));
    EXPECT_THAT(peers, HasSubstr("\"label\": \"mac\""));
    // A fresh data folder and no settings: a first run, which opens the setup assistant.
    EXPECT_THAT(log(), HasSubstr("first-run check: data directory new=true, setup marker=none, settings keys=0, "
                                 "enabled=true \u2192 opening the setup assistant"));
    EXPECT_THAT(log(), HasSubstr("setup assistant seen — recorded revision 1"));
    // The launch warm-up: Whisper needs nothing warmed, and this build has no read-back voices.
    EXPECT_THAT(log(), ::testing::ContainsRegex("dictation: warm-up: started nothing in [0-9]+ ms"));
}

// The popup hotkey is registered at start and opens the history; a combination the desktop gives
// to another program shows the status menu's shortcut row until a registration succeeds.
TEST_F(AppDelegateTest, ThePopupHotKeyOpensTheHistoryAndAFailureShowsInTheMenu) {
    const std::pair<uint32_t, uint32_t> popupKey{9, 0x300};
    auto popupIDs = [&] {
        std::vector<uint32_t> ids;
        for (const auto& [id, combination] : hotkeys_.added)
            if (combination == popupKey) ids.push_back(id);
        return ids;
    };
    hotkeys_.taken.insert(popupKey);
    launch();
    EXPECT_TRUE(popupIDs().empty());
    EXPECT_TRUE(delegate_->statusItemController().menu().row("shortcutUnavailable")->visible);

    hotkeys_.taken.clear();
    delegate_->reloadConfiguration();
    ASSERT_EQ(popupIDs().size(), 1u);
    EXPECT_FALSE(delegate_->statusItemController().menu().row("shortcutUnavailable")->visible);
    hotkeys_.fire(popupIDs()[0]);
    queue_.runPending();
    EXPECT_THAT(log(), HasSubstr("hotkey: fired"));
    EXPECT_THAT(log(), HasSubstr("popup: shown (restoring=false"));
}

// The timer reads the retention rules when it fires: a lifetime set by another process while the
// instance runs removes the rows past it.
TEST_F(AppDelegateTest, TheExpiryTimerRemovesRowsPastTheLifetimeInForceWhenItFires) {
    ClipEntry row;
    row.kind = "text";
    row.text = "an old copy";
    row.cid = ContentID::text(*row.text);
    row.tsms = 1'700'000'000'000;  // 2023
    row.owner = "owner";
    row.uid = "5f0c3a52-7d7e-4d3f-9a55-2b1f0c6e1a01";
    std::string line;
    HistoryLine::encode(row, line);
    fs::path store = Paths::resolvedHome().home / "history.jsonl";
    fs::create_directories(store.parent_path());
    test::writeFile(store, line);
    launch();
    EXPECT_THAT(test::readFile(store), HasSubstr("an old copy"));  // no lifetime yet

    writeSettings(R"({"historyTTLDays": 7})");
    ASSERT_EQ(repeating_.size(), 1u);
    repeating_[0].second();
    EXPECT_THAT(test::readFile(store), Not(HasSubstr("an old copy")));
}

TEST_F(AppDelegateTest, StatusMenuRowsDoWhatTheySay) {
    launch();
    const std::pair<const char*, const char*> logged[] = {
        {"showHistory", "popup: shown (restoring=false"},
    };
    // The update check reloads the settings and asks the feed (here one on this machine).
    writeSettings(R"({"updateFeedURL": "https://127.0.0.1:9/update-manifest.json"})");
    choose("checkForUpdates");
    EXPECT_THAT(log(), HasSubstr("update: checking https://127.0.0.1:9/update-manifest.json manual=true"));
    for (const auto& [id, line] : logged) {
        choose(id);
        EXPECT_THAT(log(), HasSubstr(line)) << id;
    }
    // Open Varnoli shows the home window.
    choose("openHome");
    ASSERT_NE(delegate_->home().window(), nullptr);
    EXPECT_TRUE(delegate_->home().window()->isVisible());
    // Settings opens the settings window: in the stored basic mode, at the basic page.
    choose("settings");
    auto* settings = dynamic_cast<SettingsWindowController*>(delegate_->settingsWindow.get());
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->window(), nullptr);
    EXPECT_TRUE(settings->window()->isVisible());
    EXPECT_EQ(settings->selectedPaneTab(), SettingsTab::basic);

    choose("pauseRecording");
    EXPECT_TRUE(Config::reload().historyPaused);
    EXPECT_TRUE(delegate_->statusItemController().menu().row("pauseRecording")->checked);
    choose("pauseRecording");  // resuming also settles the history choice and the skip
    Config resumed = Config::reload();
    EXPECT_FALSE(resumed.historyPaused);
    EXPECT_TRUE(resumed.clipboardHistoryChoiceMade);
    choose("skipNextCopy");
    EXPECT_TRUE(Config::reload().historyPaused);
    EXPECT_TRUE(Config::reload().historySkipNext);
    EXPECT_TRUE(delegate_->statusItemController().menu().row("skipNextCopy")->checked);

    choose("about");
    ASSERT_NE(delegate_->aboutWindow().window(), nullptr);
    EXPECT_TRUE(delegate_->aboutWindow().window()->isVisible());

    EXPECT_EQ(terminated_, 0);
    choose("quit");
    EXPECT_EQ(terminated_, 1);
}

TEST_F(AppDelegateTest, MaintenanceRowsShowWithAltAndOpenTheirFoldersWithoutAShell) {
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    const char* ids[] = {"reloadConfig", "openConfigFolder", "openLog"};
    // What the keyboard holds as the menu opens decides.
    statusItem.menuWillShow(false);
    for (const char* id : ids) EXPECT_FALSE(statusItem.menu().row(id)->visible) << id;
    keyboard_.held = ModifierState::option | ModifierState::shift;
    statusItem.menuWillShow(false);
    for (const char* id : ids) EXPECT_TRUE(statusItem.menu().row(id)->visible) << id;
    keyboard_.held = ModifierState::command;
    statusItem.menuWillShow(false);
    for (const char* id : ids) EXPECT_FALSE(statusItem.menu().row(id)->visible) << id;
    keyboard_.held = ModifierState::option;
    statusItem.menuWillShow(false);
    // They sit just above the check-for-updates row.
    EXPECT_EQ(*statusItem.menu().indexOf("openLog") + 1, *statusItem.menu().indexOf("checkForUpdates"));

    choose("openConfigFolder");
    choose("openLog");
    EXPECT_EQ(opened_, (std::vector<std::string>{Paths::dictationDir().string(), appLog().fileURL().string()}));
    EXPECT_TRUE(fs::exists(Paths::dictationDir() / "prompt.txt"));  // seeded before it opens
    // Where nothing on this desktop opens the log, a window says so and keeps its path to copy.
    auto placeToCopy = [] {
        std::vector<std::pair<std::string, std::string>> shown;  // message, place
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->objectName() == "placeToCopy" && box->isVisible())
                shown.emplace_back(box->text().toStdString(), box->findChild<QLineEdit*>()->selectedText().toStdString());
        return shown;
    };
    opens_ = false;
    choose("openLog");
    const std::string logFile = appLog().fileURL().string();
    EXPECT_EQ(placeToCopy(), (std::vector<std::pair<std::string, std::string>>{{L10n::localized("open.failed", {logFile}), logFile}}));
    // The about window's links go the same way, in the one window.
    delegate_->aboutWindow().openSupport();
    EXPECT_EQ(opened_.back(), ProductLinks::support());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(placeToCopy(), (std::vector<std::pair<std::string, std::string>>{
                                 {L10n::localized("open.failed", {ProductLinks::support()}), ProductLinks::support()}}));
    opens_ = true;

    writeSettings(R"({"historyPaused": true})");
    choose("reloadConfig");
    EXPECT_THAT(log(), HasSubstr("settings: reloaded by hand — "));
    EXPECT_TRUE(statusItem.menu().row("pauseRecording")->checked);
}

// The dictation hotkeys owner is wired in at start: its combinations are registered, its key
// monitor's tap is on, and a voice key records; the status menu's cancel row ends the recording.
TEST_F(AppDelegateTest, TheVoiceKeysAreRegisteredAtStartAndReachTheDictationService) {
    launch();
    DictationHotkeys& hotkeys = delegate_->dictationHotkeys();
    EXPECT_TRUE(tap_->enabled);
    EXPECT_TRUE(hotkeys.keyMonitorActive);
    EXPECT_EQ(hotkeys.activeTriggers.at(RecordSlot::translate), "ctrl+alt+t");
    uint32_t translate = 0;
    for (const auto& [id, combination] : hotkeys_.added)
        if (combination == std::pair<uint32_t, uint32_t>{17, 0x1800}) translate = id;
    ASSERT_NE(translate, 0u);
    hotkeys_.fire(translate);
    queue_.runPending();
    EXPECT_THAT(log(), HasSubstr("dictation hotkey translate -> started(translate)"));
    ASSERT_TRUE(recorder_->recording);
    EXPECT_EQ(hotkeys.phase(), DictationHotkeys::Phase::recording);
    EXPECT_EQ(delegate_->controlState().phase, "recording");

    // The cancel row shows while recording and cancels it.
    StatusItemController& statusItem = delegate_->statusItemController();
    statusItem.menuWillShow(false);
    ASSERT_NE(statusItem.menu().row("dictation.cancel"), nullptr);
    EXPECT_TRUE(statusItem.menu().row("dictation.cancel")->visible);
    choose("dictation.cancel");
    EXPECT_FALSE(recorder_->recording);
    EXPECT_THAT(log(), HasSubstr("dictation: the menu's Cancel row — cancelled_recording"));
    statusItem.menuWillShow(false);
    EXPECT_FALSE(statusItem.menu().row("dictation.cancel")->visible);

    // A double tap of the fn key (Right Ctrl) through the tap.
    TapEvent fn;
    fn.type = TapEvent::Type::flagsChanged;
    fn.keyCode = 63;
    for (uint64_t flags : {0x800000u, 0u, 0x800000u, 0u}) {
        fn.flags = flags;
        tap_->handler(fn);
    }
    queue_.runPending();
    EXPECT_THAT(log(), HasSubstr("key monitor: double-tap gesture completed (key fn) — firing"));
    EXPECT_THAT(log(), HasSubstr("dictation hotkey format -> started(format)"));
    hotkeys.onCancel();
    EXPECT_FALSE(recorder_->recording);
    EXPECT_EQ(hotkeys.phase(), DictationHotkeys::Phase::idle);

    // Our own status menu open disarms nothing it has not armed, and is told to the monitor.
    delegate_->statusItemController().onMenuOpenChanged(true);
    EXPECT_TRUE(hotkeys.keyMonitor().ownUIActive);
    delegate_->statusItemController().onMenuOpenChanged(false);
    EXPECT_FALSE(hotkeys.keyMonitor().ownUIActive);

    // A reload registers again and logs the summary; turning every voice key off stops the tap.
    writeSettings(R"({"voice_key_hold": "none", "voice_key_handsfree": "none", "enter_commit": false,
                      "esc_cancel": false})");
    delegate_->reloadConfiguration();
    EXPECT_FALSE(tap_->enabled);
    EXPECT_FALSE(hotkeys.keyMonitorActive);
    EXPECT_THAT(log(), HasSubstr("voice_hold=none voice_handsfree=none translate=ctrl+alt+t voice_plain=none "
                                 "voice_format=none built-in=ctrl+alt+shift+d tap=off"));

    delegate_->applicationWillTerminate();
    EXPECT_TRUE(tap_->removed);
}

// Return and Escape are left to a window of ours only while the X server gives it the keyboard
// (or the status menu is open), whatever the toolkit last thought had the focus; a dictation that
// starts asks again.
TEST_F(AppDelegateTest, TheKeysAreTakenUnlessAWindowOfOursHasTheKeyboard) {
    launch();
    GlobalKeyMonitor& monitor = delegate_->dictationHotkeys().keyMonitor();
    StatusItemController& statusItem = delegate_->statusItemController();
    frontmost_.setKeyboardFocusOwner(int(::getpid()));
    delegate_->updateOwnInterface();
    EXPECT_TRUE(monitor.ownUIActive);

    // The status menu opened and closed over another application's window.
    frontmost_.setKeyboardFocusOwner(4242);
    statusItem.onMenuOpenChanged(true);
    EXPECT_TRUE(monitor.ownUIActive);
    statusItem.onMenuOpenChanged(false);
    EXPECT_FALSE(monitor.ownUIActive);

    // The keyboard went to a window of ours without a word from the toolkit: the next dictation
    // finds it so; another application's window when it ends gives the keys back.
    frontmost_.setKeyboardFocusOwner(int(::getpid()));
    delegate_->dictationHotkeys().onMode(DictationMode::fast, true);
    EXPECT_EQ(delegate_->dictationHotkeys().phase(), DictationHotkeys::Phase::recording);
    EXPECT_TRUE(monitor.ownUIActive);
    frontmost_.setKeyboardFocusOwner(std::nullopt);
    delegate_->cancelDictation();
    EXPECT_FALSE(monitor.ownUIActive) << "no window has the keyboard";
}

// A stopped recording is transcribed, becomes a dictation row and is delivered; a start refused
// while the last one is processing and a dictation ending without text say so in the status menu.
TEST_F(AppDelegateTest, AVoiceKeyDictatesIntoTheHistoryAndEndingsShowInTheMenu) {
    launch();
    DictationHotkeys& hotkeys = delegate_->dictationHotkeys();
    StatusItemController& statusItem = delegate_->statusItemController();
    auto transient = [&] { return statusItem.menu().row("transient")->title; };

    run_->next = test::DictationServiceTest::transcript("hello from the keys");
    hotkeys.onMode(DictationMode::fast, true);
    run_->hold();
    hotkeys.onStopAndProcess();
    ASSERT_TRUE(run_->waitUntilRunning());
    EXPECT_EQ(hotkeys.processingStage(), std::optional<std::string>("recognition"));
    // Still processing: another start is refused and the menu says why.
    hotkeys.onMode(DictationMode::format, true);
    EXPECT_THAT(log(), HasSubstr("dictation: refused — busy_processing(fast)"));
    EXPECT_EQ(transient(), L10n::localized("dictation.status.stillProcessing"));
    run_->release();
    ASSERT_TRUE(queue_.runUntil([&] { return hotkeys.phase() == DictationHotkeys::Phase::idle; }, std::chrono::seconds(5)));
    queue_.runPending();
    ASSERT_FALSE(delegate_->history().recent().empty());
    EXPECT_EQ(delegate_->history().recent()[0].bundleId, "jp.varnoli.app");  // a dictation row
    EXPECT_EQ(delegate_->history().recent()[0].text, "hello from the keys");
    EXPECT_THAT(log(), HasSubstr("dictation: insert: "));

    // A missing model is said in the menu and on the HUD.
    const std::string missing = L10n::localized("dictation.flash.whisperModelMissing");
    run_->next = test::DictationServiceTest::ending(RecognitionRoutingDecision::Ending::failed(missing));
    hotkeys.onMode(DictationMode::fast, true);
    hotkeys.onMode(DictationMode::fast, true);
    ASSERT_TRUE(queue_.runUntil([&] { return hotkeys.phase() == DictationHotkeys::Phase::idle; }, std::chrono::seconds(5)));
    queue_.runPending();
    EXPECT_THAT(log(), HasSubstr("dictation: ended as failed — " + missing));
    EXPECT_EQ(transient(), missing);
    // On the dictation display: a warning for six seconds.
    EXPECT_THAT(recorderCalls_, testing::Contains("preview.message " + missing + " tone=3 seconds=6"));

    // A recorder that cannot start: the pill names the cause the user can fix, and stays up as long
    // as the longest outcome message.
    std::vector<double> shownFor;
    statusItem.onScreen = [&, shown = statusItem.onScreen](const std::string& text, HUDMessageTone tone, double seconds) {
        shownFor.push_back(seconds);
        if (shown) shown(text, tone, seconds);
    };
    using Failure = Recorder::RecorderError::Kind;
    const std::pair<Failure, const char*> failures[] = {
        {Failure::engineFailed, "dictation.flash.micError"},
        {Failure::noSoundServer, "dictation.flash.micError.noSoundServer"},
        {Failure::noInputDevice, "dictation.flash.micError.noMicrophone"},
    };
    for (const auto& [failure, key] : failures) {
        recorder_->startFailure = failure;
        shownFor.clear();
        hotkeys.onMode(DictationMode::fast, false);
        EXPECT_THAT(log(), HasSubstr("dictation hotkey fast -> recorder_failed"));
        EXPECT_EQ(transient(), L10n::localized(key));
        EXPECT_EQ(shownFor, std::vector<double>{AppDelegate::failureFlashSeconds}) << key;
    }
}

// While a shortcut recorder of the settings listens no hotkey or gesture of ours takes a key, and
// the reload row refuses; everything comes back once the last recorder has stopped.
TEST_F(AppDelegateTest, AShortcutRecordingHoldsEveryKeyAndTheReloadUntilTheLastRecorderStops) {
    launch();
    DictationHotkeys& hotkeys = delegate_->dictationHotkeys();
    auto transient = [&] { return delegate_->statusItemController().menu().row("transient")->title; };
    const size_t registered = hotkeys_.added.size();
    ASSERT_GT(registered, 1u);  // the popup key and the voice keys
    delegate_->handleShortcutRecordingChanged(true);
    delegate_->handleShortcutRecordingChanged(true);
    EXPECT_TRUE(hotkeys_.added.empty());
    EXPECT_TRUE(delegate_->hotKey().isSuspended);
    EXPECT_TRUE(hotkeys.isSuspended);
    EXPECT_TRUE(hotkeys.keyMonitor().isSuspended);

    writeSettings(R"({"historyPaused": true})");
    delegate_->reloadConfiguration();
    EXPECT_EQ(transient(), L10n::localized("dictation.flash.settingsNotSaved"));
    EXPECT_EQ(scheduled_.back(), 4);
    EXPECT_FALSE(Config::current().historyPaused);
    EXPECT_TRUE(hotkeys_.added.empty());

    delegate_->handleShortcutRecordingChanged(false);
    queue_.runPending();
    EXPECT_TRUE(hotkeys_.added.empty());  // the other recorder still listens
    // A recorder that starts before the resumption has run keeps everything held.
    delegate_->handleShortcutRecordingChanged(false);
    delegate_->handleShortcutRecordingChanged(true);
    queue_.runPending();
    EXPECT_TRUE(hotkeys_.added.empty());
    delegate_->handleShortcutRecordingChanged(false);
    delegate_->handleShortcutRecordingChanged(false);  // never below zero
    EXPECT_EQ(delegate_->recordingCount(), 0);
    queue_.runPending();
    EXPECT_EQ(hotkeys_.added.size(), registered);
    EXPECT_FALSE(delegate_->hotKey().isSuspended);
    EXPECT_FALSE(hotkeys.isSuspended);
    EXPECT_FALSE(hotkeys.keyMonitor().isSuspended);
    delegate_->reloadConfiguration();
    EXPECT_TRUE(Config::current().historyPaused);
}

// The reload says when the voice keys it set up cannot be heard, and draws the icon the settings ask.
TEST_F(AppDelegateTest, AReloadSaysWhenTheVoiceKeysCannotBeHeard) {
    tap_->attachWorks = false;  // the desktop refuses the keyboard tap
    launch();
    auto transient = [&] { return delegate_->statusItemController().menu().row("transient")->title; };
    delegate_->reloadConfiguration();
    EXPECT_FALSE(delegate_->dictationHotkeys().keyMonitorActive);
    EXPECT_EQ(transient(), L10n::localized("dictation.flash.configReloaded.accessibility"));
    EXPECT_EQ(scheduled_.back(), 6);

    writeSettings(R"({"voice_key_hold": "none", "voice_key_handsfree": "none", "enter_commit": false,
                      "esc_cancel": false, "menu_bar_icon_style": "mic"})");
    delegate_->reloadConfiguration();
    EXPECT_EQ(transient(), L10n::localized("dictation.flash.configReloaded"));
    EXPECT_EQ(scheduled_.back(), 2);
    EXPECT_EQ(delegate_->statusItemController().iconStyleDrawn(), "mic");
}

// A hotkey command runs after the key event that fired it: the dictionary key opens the settings
// window, the real one also when no other row opened it before.
TEST_F(AppDelegateTest, TheDictionaryKeyOpensTheSettingsWindow) {
    launch();
    delegate_->dictationHotkeys().onCommand(*HotkeyCommands::named("open_dictionary"));
    EXPECT_EQ(dynamic_cast<SettingsWindowController*>(delegate_->settingsWindow.get()), nullptr);
    queue_.runPending();
    auto* settings = dynamic_cast<SettingsWindowController*>(delegate_->settingsWindow.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->window()->isVisible());
}

// Another copy on the same display keeps the keyboard: this one registers nothing and taps nothing.
TEST_F(AppDelegateTest, AnotherCopyOnTheSameDisplayKeepsTheKeyboard) {
    copies_ = {{4242, "/opt/varnoli/bin/varnoli-app"}};
    launch();
    DictationHotkeys& hotkeys = delegate_->dictationHotkeys();
    EXPECT_FALSE(hotkeys.ownsGlobalInput);
    EXPECT_FALSE(hotkeys.keyMonitorActive);
    EXPECT_FALSE(tap_->attached);
    EXPECT_EQ(hotkeys.activeTriggers, DictationHotkeys::triggersWithoutGlobalInput());
    for (const auto& [id, combination] : hotkeys_.added) EXPECT_EQ(combination, (std::pair<uint32_t, uint32_t>{9, 0x300}));
    EXPECT_THAT(log(), HasSubstr("another copy of this app is already running (pid 4242 at /opt/varnoli/bin/varnoli-app) — "
                                 "this one will not register dictation hotkeys and will not install the keyboard tap."));
}

TEST_F(AppDelegateTest, RelaunchStartsThisExecutableToWaitForThisProcessThenQuits) {
    launch();
    choose("relaunch");
    ASSERT_EQ(spawned_.size(), 1u);
    EXPECT_EQ(spawned_[0].argv, (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()}));
    EXPECT_EQ(spawned_[0].environment, (std::vector<std::string>{"VARNOLI_RELAUNCH_PID=" + std::to_string(::getpid())}));
    EXPECT_EQ(terminated_, 1);

    spawnError_ = ENOENT;
    delegate_->relaunch();
    EXPECT_EQ(terminated_, 1);  // still running
    EXPECT_THAT(log(), HasSubstr("relaunch: failed to spawn: No such file or directory"));
}

// The row appears when a request was refused and stays until it is chosen or the API is on again.
TEST_F(AppDelegateTest, ABlockedRequestShowsTheBlockedRowUntilTheAPIIsOn) {
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    EXPECT_FALSE(statusItem.menu().row("aiBlocked")->visible);
    statusItem.menuWillShow(false);
    EXPECT_FALSE(statusItem.menu().row("historyNotSaved")->visible);  // a history that is saved
    delegate_->apiServer().onBlockedRequest();
    EXPECT_TRUE(statusItem.menu().row("aiBlocked")->visible);
    statusItem.menuWillShow(false);
    EXPECT_TRUE(statusItem.menu().row("aiBlocked")->visible);  // still off
    writeSettings(R"({"apiEnabled": true})");
    statusItem.menuWillShow(false);
    EXPECT_FALSE(statusItem.menu().row("aiBlocked")->visible);
}

// A history.jsonl that cannot be read is never written over, and the menu says that the history
// is not being saved, with the reason as the row's tooltip; a healthy history shows no such row.
TEST_F(AppDelegateTest, AHistoryThatIsNotSavedShowsInTheMenuWithItsReason) {
    fs::create_directories(dir_ / "home" / "history.jsonl");
    fs::permissions(dir_ / "home", fs::perms::owner_all, fs::perm_options::replace);
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    statusItem.menuWillShow(false);
    const StatusMenuRow* row = statusItem.menu().row("historyNotSaved");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->visible);
    EXPECT_EQ(row->title, L10n::localized("status.historyNotSaved"));
    EXPECT_EQ(row->toolTip, (dir_ / "home" / "history.jsonl").string() + " is not a regular file");
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / "history.jsonl"));
}

TEST_F(AppDelegateTest, PinSyncHearsWhenTheApplicationBecomesActive) {
    launch();
    auto count = [] {
        std::string text = log();
        size_t n = 0;
        for (size_t at = text.find("the application became active"); at != std::string::npos;
             at = text.find("the application became active", at + 1))
            ++n;
        return n;
    };
    FrontApplication own{"Varnoli", "jp.varnoli.app", ::getpid()};
    FrontApplication other{"Editor", "org.editor", 1};
    frontmost_.activate(own);
    frontmost_.activate(own);  // a second window of ours: still active
    queue_.runPending();
    EXPECT_EQ(count(), 1u);
    frontmost_.activate(other);
    frontmost_.activate(own);
    queue_.runPending();
    EXPECT_EQ(count(), 2u);
}

TEST_F(AppDelegateTest, ShutdownClosesTheControlSocketAndRemovesTheAPISocket) {
    launch();
    fs::path home = Paths::resolvedHome().home;
    ASSERT_TRUE(fs::exists(fs::symlink_status(home / "varnoli.sock")));
    ASSERT_TRUE(fs::exists(fs::symlink_status(home / "api.sock")));
    delegate_->applicationWillTerminate();
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "varnoli.sock")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "api.sock")));
    std::string text = log();
    EXPECT_LT(text.find("quit: step 1 control socket"), text.find("quit: step 5 API socket"));
}

// The running instance serves its control socket from the loaded history before the launch: a
// request is answered at once; the delegate keeps that socket (nothing else is bound in its place),
// takes its command words once it forwards them, and closes it at quit.
TEST_F(AppDelegateTest, AControlSocketStartedBeforeTheLaunchServesAtOnceAndIsKept) {
    presetHistory_ = std::make_shared<History>();
    presetHistory_->add(std::string("kept before the launch"));
    auto commands = std::make_shared<std::function<void(SocketServer::Command)>>();
    presetSocket_ = makeControlSocket(*presetHistory_, queue_, [commands](SocketServer::Command command) {
        if (*commands) (*commands)(command);
    }, PinsCLI::imageMaterializer());
    const std::string path = presetSocket_->path();
    const int boundBefore = presetSocket_->fd();
    ASSERT_GE(boundBefore, 0);
    auto reply = SocketClient::request(nlohmann::json{{"op", "pins-export"}, {"path", (dir_ / "pins.json").string()}}, path);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value("count", -1), 0) << reply->dump();

    std::shared_ptr<History> history = presetHistory_;
    launch();
    EXPECT_EQ(&delegate_->history(), history.get());
    EXPECT_EQ(delegate_->socketServer().fd(), boundBefore);
    *commands = delegate_->socketCommandHandler();
    EXPECT_EQ(SocketClient::send("show", path), SocketClient::Delivery::taken);
    queue_.runUntil([] { return log().find("socket: show") != std::string::npos; }, std::chrono::seconds(5));
    EXPECT_THAT(log(), HasSubstr("socket: show"));

    delegate_->applicationWillTerminate();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// The retry rows sit between the cancel and the permission rows, hidden while nothing waits; kept
// dictations and a lapsed sign-in show them and turn the status icon to its warning.
TEST_F(AppDelegateTest, KeptDictationsShowTheRetryRowsAndTheIconWarning) {
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    const StatusMenuModel& menu = statusItem.menu();
    auto shown = [&](const char* id) { return menu.row(id)->visible; };
    EXPECT_LT(*menu.indexOf(DictationCancelItem::rowId), *menu.indexOf(DictationRetryMenuItems::countRowId));
    EXPECT_LT(*menu.indexOf(DictationRetryMenuItems::signInRowId), *menu.indexOf(DictationPermissions::rowId));
    EXPECT_FALSE(shown(DictationRetryMenuItems::countRowId));
    EXPECT_FALSE(shown(DictationRetryMenuItems::signInRowId));
    EXPECT_EQ(statusItem.iconState(), StatusItemController::IconState::idle);

    // The queue's news reaches the rows on the main queue.
    ASSERT_TRUE(retryQueue_.enqueue(keptText(1, "a"), std::nullopt));
    ASSERT_TRUE(retryQueue_.enqueue(keptText(2, "b"), std::nullopt));
    queue_.runPending();
    EXPECT_TRUE(shown(DictationRetryMenuItems::countRowId));
    EXPECT_EQ(menu.row(DictationRetryMenuItems::countRowId)->title, L10n::localized("dictation.retry.menu.count", {2}));
    EXPECT_EQ(statusItem.iconState(), StatusItemController::IconState::warning);

    // Discarding: nothing changes when the user cancels, everything goes when confirmed.
    choose(DictationRetryMenuItems::discardRowId);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0], L10n::localized("dictation.retry.discard.title", {2}));
    EXPECT_EQ(delegate_->retryMenuItems().pendingCount(), 2);
    alertAnswer_ = QMessageBox::DestructiveRole;
    choose(DictationRetryMenuItems::discardRowId);
    EXPECT_EQ(delegate_->retryMenuItems().pendingCount(), 0);
    EXPECT_FALSE(shown(DictationRetryMenuItems::countRowId));
    EXPECT_EQ(statusItem.iconState(), StatusItemController::IconState::idle);
    // With nothing kept there is nothing to confirm.
    delegate_->confirmDiscardRetryQueue();
    EXPECT_EQ(alerts_.size(), 2u);

    // A sign-in that can no longer be renewed, seen as the menu opens.
    {
        std::lock_guard guard(session_.lock);
        session_.stored = BrindlexSession::Stored{};
    }
    statusItem.menuWillShow(false);
    EXPECT_TRUE(shown(DictationRetryMenuItems::signInRowId));
    EXPECT_EQ(statusItem.iconState(), StatusItemController::IconState::warning);
    choose(DictationRetryMenuItems::signInRowId);
    EXPECT_THAT(log(), HasSubstr("varnoli-server: sign-in requested from the status menu"));
}

struct ResendCase {
    std::vector<DictationRetryQueue::ResendResult::Kind> answers;
    bool historyOff;
    const char* flash;  // none: the status line keeps what it showed
    const char* line;
    std::vector<FormatArg> flashArguments = {};
};

// One flash tells the worst news of a resend; a sent text the history does not take goes to the
// clipboard.
TEST_F(AppDelegateTest, SendAgainSummarisesTheResendInOneFlashTheWorseNewsFirst) {
    using Kind = DictationRetryQueue::ResendResult::Kind;
    const ResendCase cases[] = {
        {{Kind::sent, Kind::stillKept, Kind::failedPermanently}, false, "dictation.flash.serverFailed",
         "sent 1, still kept 1, nothing heard 0"},
        {{Kind::sent, Kind::stillKept, Kind::nothingHeard}, false, "dictation.flash.resendFailed",
         "sent 1, still kept 1, nothing heard 1"},
        // Where the text went, and the key that types it.
        {{Kind::nothingHeard, Kind::sent}, false, "dictation.flash.resent.history", "sent 1, still kept 0, nothing heard 1",
         {"Super+Ctrl+V"}},
        {{Kind::sent}, true, "dictation.flash.resent.clipboard", "sent 1, still kept 0, nothing heard 0"},
        {{Kind::nothingHeard}, false, "dictation.flash.noSpeech", "sent 0, still kept 0, nothing heard 1"},
    };
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    int round = 0;
    for (const ResendCase& c : cases) {
        const std::string where = c.flash;
        writeSettings(c.historyOff ? R"({"historyPaused": true})" : "{}");
        Config::reload();
        statusItem.flash("before", 1);
        std::vector<std::string> texts;
        for (Kind kind : c.answers) {
            ++round;
            const DictationRetryItem item = keptText(round, "resent text " + std::to_string(round));
            retryAnswers_[item.id] = kind;
            if (kind == Kind::sent) texts.push_back(*item.text);
            ASSERT_TRUE(retryQueue_.enqueue(item, std::nullopt));
        }
        const size_t rowsBefore = delegate_->history().recent().size();
        delegate_->resendRetryQueue();
        delegate_->resendRetryQueue();  // ignored while the first runs
        ASSERT_TRUE(queue_.runUntil([&] { return delegate_->retryMenuItems().resendableCount() == int(
                                                     std::count(c.answers.begin(), c.answers.end(), Kind::stillKept)) &&
                                                 log().find("resend finished — " + std::string(c.line)) != std::string::npos; },
                                    std::chrono::seconds(5))) << where;
        queue_.runPending();
        EXPECT_EQ(statusItem.menu().row("transient")->title, L10n::localized(c.flash, c.flashArguments)) << where;
        if (c.historyOff) {
            EXPECT_EQ(pasteboard_.string(), std::optional<std::string>(texts.front())) << where;
            EXPECT_EQ(delegate_->history().recent().size(), rowsBefore) << where;
        } else if (!texts.empty()) {
            EXPECT_EQ(delegate_->history().recent()[0].text, texts.front()) << where;
        }
        // The kept ones stay for the next round to skip; clear them.
        alertAnswer_ = QMessageBox::DestructiveRole;
        delegate_->confirmDiscardRetryQueue();
    }
    // Each resend finished once, though "send again" was chosen twice each time.
    const std::string text = log();
    size_t finished = 0;
    for (size_t at = text.find("resend finished"); at != std::string::npos; at = text.find("resend finished", at + 1)) ++finished;
    EXPECT_EQ(finished, std::size(cases));
}

// Items the service refused for good are not sent again: nothing is flashed, the icon still warns.
TEST_F(AppDelegateTest, SendAgainWithOnlyRefusedItemsSendsNothing) {
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    ASSERT_TRUE(retryQueue_.enqueue(keptText(1, "refused", "rejected (HTTP 413, too_long)"), std::nullopt));
    queue_.runPending();
    statusItem.flash("before", 1);
    choose(DictationRetryMenuItems::sendAgainRowId);
    EXPECT_THAT(log(), HasSubstr("varnoli-server: resend finished — sent 0, still kept 0, nothing heard 0"));
    EXPECT_EQ(statusItem.menu().row("transient")->title, "before");
    EXPECT_FALSE(menuRow(DictationRetryMenuItems::sendAgainRowId)->enabled);
    EXPECT_EQ(statusItem.iconState(), StatusItemController::IconState::warning);
}

// Before the first dictation the add-word key opens the Dictionary pane with the word copied; once
// there are dictations it opens Quick Register over them, newest first, and feeds it the copies of
// other applications (not the credential) once indexed in the background.
TEST_F(AppDelegateTest, TheAddWordKeyOpensTheDictionaryPaneThenQuickRegister) {
    launch();
    auto settings = std::make_unique<DictionarySettingsCalls>();
    auto calls = settings->calls;
    delegate_->settingsWindow = std::move(settings);
    pasteboard_.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "校正"}}}});
    delegate_->beginRegistering(DictionaryAction::addWord);
    EXPECT_EQ(*calls, (std::vector<std::string>{"show dictionary", "add 校正"}));
    EXPECT_THAT(log(), HasSubstr("add_word: no dictation yet, the Dictionary pane; field: "));
    EXPECT_TRUE(quickRegisters_->setups.empty());

    delegate_->history().add(ClipEntry::dictation("資料の構成をお願いします", MachineIdentity::owner(), 2000));
    delegate_->history().add(ClipEntry::dictation("古い文です", MachineIdentity::owner(), 1000));
    delegate_->history().add(std::string("校正"));
    delegate_->history().add(std::string("AKIAIOSFODNN7EXAMPLE 暗号"));
    writeSettings(R"({"spoken_language": "ja_JP"})");
    Config::reload();
    delegate_->addWord();
    ASSERT_EQ(quickRegisters_->setups.size(), 1u);
    const QuickRegisterSetup& setup = quickRegisters_->setups[0];
    ASSERT_EQ(setup.items.size(), 2u);
    EXPECT_EQ(setup.items[0].text, "資料の構成をお願いします");
    EXPECT_EQ(setup.defaultLanguage, "ja");
    EXPECT_FALSE(setup.offered);  // the clipboard did not change since a dictation
    EXPECT_TRUE(delegate_->quickRegisterOpen());
    EXPECT_TRUE(delegate_->dictation->learning->quickRegisterOpen());
    EXPECT_THAT(log(), HasSubstr("add_word: Quick Register over 2 dictation(s), starting from nothing; field: "));
    queue_.runUntil([&] { return quickRegisters_->copies.has_value(); }, std::chrono::seconds(10));
    ASSERT_TRUE(quickRegisters_->copies);
    EXPECT_EQ(quickRegisters_->copies->at("こうせい"), std::vector<std::string>{"校正"});
    EXPECT_FALSE(quickRegisters_->copies->count("あんごう"));
    EXPECT_EQ(quickRegisters_->calls, (std::vector<std::string>{"show", "refresh"}));

    delegate_->beginRegistering(DictionaryAction::addWord);  // an open panel only comes to the front
    EXPECT_EQ(quickRegisters_->calls.back(), "front");
    EXPECT_EQ(quickRegisters_->setups.size(), 1u);
}

// Clicking elsewhere parks the panel; the next add-word key within ten minutes brings it back at
// its dictation with what the user had, and a registration's finish flashes on the HUD.
TEST_F(AppDelegateTest, AParkedPanelComesBackAndAFinishFlashes) {
    launch();
    auto hud = std::make_unique<HUDMessages>();
    auto shown = hud->shown;
    delegate_->dictation->hud = std::move(hud);
    delegate_->history().add(ClipEntry::dictation("資料の構成をお願いします", MachineIdentity::owner(), 2000));
    delegate_->beginRegistering(DictionaryAction::addWord);
    auto* panel = dynamic_cast<FakeQuickRegister*>(delegate_->quickRegister());
    ASSERT_TRUE(panel);
    panel->hooks().onPark(QuickRegister::Parked{"資料の構成をお願いします", QuickRegister::Span{2, 2}, "校正", true,
                                                double(std::time(nullptr))});
    panel->close();
    EXPECT_FALSE(delegate_->quickRegisterOpen());
    EXPECT_THAT(log(), HasSubstr("add_word: Quick Register parked for 10 min"));
    EXPECT_EQ(delegate_->clipboardSinceParked(), QuickRegister::ClipboardSince::from(pasteboard_.changeCount()));

    delegate_->beginRegistering(DictionaryAction::addWord);
    EXPECT_THAT(log(), HasSubstr("add_word: Quick Register brought back; field: "));
    ASSERT_EQ(quickRegisters_->setups.size(), 2u);
    EXPECT_EQ(quickRegisters_->setups[1].resume, (QuickRegister::Resume{QuickRegister::Span{2, 2}, "校正", true, std::nullopt}));

    auto* second = dynamic_cast<FakeQuickRegister*>(delegate_->quickRegister());
    ASSERT_TRUE(second);
    second->hooks().afterWrite("ja", DictionaryEntry{"校正", "構成", true});
    std::exchange(second->hooks().onFinish, nullptr)(std::string("校正 を登録しました"));
    EXPECT_FALSE(delegate_->quickRegisterOpen());
    EXPECT_EQ(*shown, std::vector<std::string>{"校正 を登録しました 4"});
}

// The add-word key starts Quick Register from the first source that gives a pair: the correction
// watch's offer, a voice edit's, the selection fixed by hand in the last dictation, a word fixed in
// the field; without a pair, from the selection (in a dictation or not), else a word copied since
// the dictation. The user's answer goes back to the learning for the watch's pair and the user's
// own fixes, never for a voice edit's. An offer of the watch replaces a voice edit's pending one,
// so a second press does not start from the older pair.
TEST_F(AppDelegateTest, TheAddWordKeyStartsFromTheFirstSourceThatGivesAPair) {
    using Pair = VoiceEditDictionary::Pair;
    auto field = std::make_shared<EditorField>();
    accessibility_ = field;
    frontmost_.set(FrontApplication{"Editor", "org.example.Editor", EditorField::pid});
    writeSettings(R"({"spoken_language": "ja_JP"})");
    launch();
    Config::reload();
    auto* learning = dynamic_cast<DictionaryLearning*>(delegate_->dictation->learning.get());
    ASSERT_TRUE(learning);

    // One dictation typed into the editor: the newest row of the history, and the clipboard noted.
    const std::string said = "資料の構成をお願いします";
    run_->next = test::DictationServiceTest::transcript(said);
    DictationHotkeys& hotkeys = delegate_->dictationHotkeys();
    hotkeys.onMode(DictationMode::fast, true);
    hotkeys.onStopAndProcess();
    ASSERT_TRUE(queue_.runUntil([&] { return hotkeys.phase() == DictationHotkeys::Phase::idle &&
                                             delegate_->clipboardSince().accounted; },
                                std::chrono::seconds(10)));
    queue_.runPending();
    DictationDelivery::State& state = delegate_->dictation->deliveryState();
    const auto typed = [&] { return DictationCorrection::LastDictation{said, said, "ja", EditorField::pid, systemClock().now()}; };

    // A voice edit of the test's own in the delegate's place: its model answers 厚生 for the
    // selected 構成, typed on keys and a clipboard of its own.
    FakePasteboard editPasteboard{"voice edit"};
    FakeKeyEvents editKeys;
    TextInserter::Desktop editDesktop{editPasteboard, frontmost_, editKeys, queue_,
                                      [] { return std::unique_ptr<CharacterKeys>(); }, nullptr};
    auto made = std::make_unique<VoiceEditFlow>(VoiceEditFlow::Environment{
        .accessibility = *field,
        .pasteboard = editPasteboard,
        .main = queue_,
        .frontmost = frontmost_,
        .clock = systemClock(),
        .readings = *delegate_->readings,
        .insertionDesktop = [&]() -> TextInserter::Desktop& { return editDesktop; },
        .keyboard = [this]() -> ModifierState& { return keyboard_; },
        .serviceIdle = [] { return true; },
        .serviceRecording = [] { return false; },
        .startInstruction = [] { return ControlOutcome::of(ControlOutcome::Kind::notRecording); },
        .finishInstruction = [] { return ControlOutcome::of(ControlOutcome::Kind::notRecording); },
        .markInstruction = [](bool) {},
        .correctionWatchActive = [] { return false; },
        .finishCorrectionWatch = [] {},
        .clearCorrectionWatchOffer = [learning] { learning->takeOffer(); },
        .enableChromiumAccessibility = [](int) {},
        .showMessage = [](const std::string&, HUDMessageTone, double) {},
        .flash = [](const std::string&, double) {},
        .alertSound = [] {},
        .successPillWidth = [](const std::string&) { return 100.0; },
        .addWordKey = [] { return std::string("ctrl+alt+r"); },
        .ask = [](const Config&, const std::string&, const std::string&) {
            return VoiceEdit::Asked{FormatOutcome::formatted("<answer>厚生</answer>"), ""};
        },
        .pause = [](double) {},
    });
    VoiceEditFlow* flow = made.get();
    delegate_->dictation->voiceEdit = std::move(made);
    struct Restores {
        std::unique_ptr<AppDelegate>& delegate;
        ~Restores() { delegate->dictation->voiceEdit.reset(); }  // before the edit's desk goes
    } restores{delegate_};
    auto voiceEditOffers = [&] {
        field->set(said, "構成");
        flow->apply("厚生に直して", VoiceEdit::Target{EditorField::pid, "構成", true}, std::nullopt);
        return queue_.runUntil([&] { return flow->dictionaryOffer().has_value(); }, std::chrono::seconds(10));
    };
    auto watchOffers = [&] {
        learning->considerCorrection({{"構成", "校正"}, {said, said, "ja", EditorField::pid, "org.example.Editor"}});
        return learning->correctionWatchOffer().has_value();
    };
    // Whether the learning now turns this pair down: an answer noted as declined.
    auto declined = [&](const Pair& pair) {
        const auto verdict = learning->judge({{pair.misheard, pair.correct}, {said, said, "ja", EditorField::pid, std::nullopt}});
        return std::holds_alternative<DictionaryLearning::NoOffer>(verdict) &&
               std::get<DictionaryLearning::NoOffer>(verdict) == DictionaryLearning::NoOffer::declined;
    };

    struct Case {
        std::string what;
        std::function<bool()> arrange;  // false when the situation could not be made
        std::string source;             // as the log line names it (its start for a picked selection)
        std::optional<Pair> fieldFix;
        bool picked;
        std::optional<std::string> offered;
        bool registered;                      // the user's answer in the panel
        std::function<bool()> answerReached;  // how the learning took the answer
    };
    const Pair watched{"校正", "構成"}, edited{"厚生", "構成"}, fixedInField{"公正", "構成"};
    const Case cases[] = {
        {"the watch's offer after a voice edit's", [&] {
             // The user then fixed the word by hand: the caret after it.
             return voiceEditOffers() && watchOffers() && !flow->dictionaryOffer() &&
                    (field->set("資料の校正をお願いします", "", "資料の校正"), true);
         },
         "the correction watch's pair", watched, false, std::nullopt, true,
         [&] { return log().find("correction watch: registered") != std::string::npos; }},
        {"a second press within 20 s", [] { return true; }, "nothing", std::nullopt, false, std::nullopt, false,
         [] { return true; }},
        // The edit typed its answer over the selection: the caret stands after it.
        {"a voice edit's offer", [&] { return voiceEditOffers() && (field->set("資料の厚生をお願いします", "", "資料の厚生"), true); },
         "the voice edit's correction", edited, false, std::nullopt, false,
         [&] { return !declined(edited); }},
        {"the selection fixed by hand",
         [&] { return state.lastDictation = typed(), field->set("資料の校正をお願いします", "校正"), true; },
         "the selection fixed by hand (position)", watched, false, std::nullopt, false, [&] { return declined(watched); }},
        {"a word fixed in the field",
         [&] { return state.lastDictation = typed(), field->set("資料の公正をお願いします", "", "資料の公正"), true; },
         "a word fixed in the field", fixedInField, false, std::nullopt, false, [&] { return declined(fixedInField); }},
        {"a selection in a dictation", [&] { return state.lastDictation.reset(), field->set(said, "構成"), true; },
         "the selection, words ", std::nullopt, true, std::nullopt, false, [] { return true; }},
        {"a selection in no dictation", [&] { return field->set("全然別の言葉", "別の言葉"), true; },
         "the selection, not in a dictation — offered", std::nullopt, false, "別の言葉", false, [] { return true; }},
        {"nothing selected", [&] { return field->set(said, "", said), true; }, "nothing", std::nullopt, false, std::nullopt,
         false, [] { return true; }},
        {"a word copied since the dictation",
         [&] { return pasteboard_.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "議事録"}}}}), true; },
         "a word copied since, offered", std::nullopt, false, "議事録", false, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.arrange());
        const size_t before = log().size(), opened = quickRegisters_->setups.size();
        delegate_->addWord();
        ASSERT_EQ(quickRegisters_->setups.size(), opened + 1);
        const QuickRegisterSetup& setup = quickRegisters_->setups.back();
        EXPECT_EQ(setup.items.at(0).text, said);
        EXPECT_EQ(setup.fieldFix, c.fieldFix);
        EXPECT_EQ(setup.picked.has_value(), c.picked);
        EXPECT_EQ(setup.offered, c.offered);
        EXPECT_THAT(log().substr(before), HasSubstr("add_word: Quick Register over 1 dictation(s), starting from " + c.source));
        auto* panel = dynamic_cast<FakeQuickRegister*>(delegate_->quickRegister());
        ASSERT_TRUE(panel);
        std::exchange(panel->hooks().onFinish, nullptr)(c.registered ? std::optional<std::string>("登録しました") : std::nullopt);
        EXPECT_TRUE(c.answerReached());
        queue_.runPending();
        ASSERT_FALSE(delegate_->quickRegisterOpen());
    }
}

// The popup's register-word row opens Quick Register at that dictation: one of the recent ones, or
// an older one added after them; a blank row opens nothing.
TEST_F(AppDelegateTest, ThePopupsRegisterWordRowOpensQuickRegisterAtThatDictation) {
    launch();
    writeSettings(R"({"spoken_language": "ja_JP", "debug_log": true})");
    Config::reload();
    ASSERT_TRUE(delegate_->popupController()->onRegisterWord);
    delegate_->history().add(ClipEntry::dictation("資料の構成をお願いします", MachineIdentity::owner(), 2000));
    delegate_->history().add(ClipEntry::dictation("古い文です", MachineIdentity::owner(), 1000));
    struct Case {
        std::string text;
        size_t items, start;
    };
    const Case cases[] = {
        {" 古い文です\n", 2, 1},    // among the recent dictations, found by its trimmed text
        {"ずっと前の文", 3, 2},     // older than the recent ones: added after them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        delegate_->popupController()->onRegisterWord(ClipEntry::dictation(c.text, MachineIdentity::owner(), 500));
        ASSERT_FALSE(quickRegisters_->setups.empty());
        const QuickRegisterSetup& setup = quickRegisters_->setups.back();
        ASSERT_EQ(setup.items.size(), c.items);
        EXPECT_EQ(setup.startIndex, c.start);
        EXPECT_EQ(setup.items[c.start].text, trimmed(c.text));
        EXPECT_EQ(setup.defaultLanguage, "ja");
        EXPECT_FALSE(setup.fieldFix || setup.picked || setup.offered || setup.resume);
        EXPECT_THAT(log(), HasSubstr("add_word: Quick Register from the history, dictation " + std::to_string(c.start) +
                                     " of " + std::to_string(c.items)));
    }
    EXPECT_EQ(quickRegisters_->setups.back().items.back().date, 0.5);  // the row's time
    const size_t opened = quickRegisters_->setups.size();
    delegate_->popupController()->onRegisterWord(ClipEntry::dictation(" \n", MachineIdentity::owner(), 500));
    EXPECT_EQ(quickRegisters_->setups.size(), opened);
}

// A settings file that cannot be read is said on screen once, and the status menu's pause row
// shows recording paused for it (the file and the reason as its tooltip); the pause holds
// meanwhile, for the file is never written over, and the repaired file ends it.
TEST_F(AppDelegateTest, AnUnreadableSettingsFilePausesRecordingWithTheReasonInTheMenu) {
    const std::string broken = R"({"ignoredApps": ["org.keepassxc.KeePassXC"],)";
    writeSettings(broken);
    launch();
    StatusItemController& statusItem = delegate_->statusItemController();
    EXPECT_EQ(statusItem.transientMessage(), L10n::localized("status.settingsUnreadable.flash"));
    statusItem.clearFlash();
    statusItem.menuWillShow(false);
    EXPECT_EQ(statusItem.transientMessage(), std::nullopt);  // said once while it lasts
    const fs::path file = xdg::configHome() / "varnoli" / "jp.varnoli.app.json";
    const StatusMenuRow* pause = menuRow("pauseRecording");
    ASSERT_TRUE(pause);
    EXPECT_TRUE(pause->checked);
    EXPECT_EQ(pause->title, L10n::localized("status.pauseRecording.settingsUnreadable"));
    EXPECT_EQ(pause->toolTip, file.string() + " is not valid JSON");
    EXPECT_THAT(log(), HasSubstr("[ERROR] settings: " + file.string() + " is not valid JSON; the default settings"));

    choose("pauseRecording");
    EXPECT_EQ(statusItem.transientMessage(), L10n::localized("dictation.flash.settingsNotSaved"));
    EXPECT_TRUE(menuRow("pauseRecording")->checked);
    EXPECT_EQ(test::readFile(file), broken);

    writeSettings(R"({"ignoredApps": ["org.keepassxc.KeePassXC"]})");
    statusItem.menuWillShow(false);
    EXPECT_FALSE(menuRow("pauseRecording")->checked);
    EXPECT_EQ(menuRow("pauseRecording")->title, L10n::localized("status.pauseRecording"));
    EXPECT_EQ(menuRow("pauseRecording")->toolTip, "");
}

TEST(AppDelegateOwnWrites, AQuickRegisterWatchFollowsTheProgramsOwnWrites) {
    struct Case {
        AppDelegate::ClipboardSince before;
        int64_t changeCount;
        bool programsOwn;
        std::optional<int64_t> accounted;
        bool changedByUser;
    };
    const Case cases[] = {
        {{std::nullopt, false}, 5, true, std::nullopt, false},  // no watch
        {{4, true}, 5, true, 4, true},                         // already changed
        {{4, false}, 4, false, 4, false},                       // the write it accounted for
        {{4, false}, 5, true, 5, false},                        // the next write, a dictation or restore
        {{4, false}, 5, false, 4, true},                        // the next write, a copy
        {{4, false}, 6, true, 4, true},                         // something came in between
    };
    for (const auto& c : cases) {
        auto since = c.before;
        AppDelegate::followOwnWrite(since, c.changeCount, c.programsOwn);
        EXPECT_EQ(since.accounted, c.accounted) << c.changeCount;
        EXPECT_EQ(since.changedByUser, c.changedByUser) << c.changeCount;
    }
}

TEST(AppDelegateQuickRegister, ReadsTheSettingsAndTheHistoryAsTheFlowNeeds) {
    EXPECT_EQ(quickRegisterDefaultLanguage("ja_JP"), "ja");
    EXPECT_EQ(quickRegisterDefaultLanguage("auto"), "auto");
    EXPECT_EQ(quickRegisterDefaultLanguage(""), "");
    std::vector<ClipEntry> rows;
    for (int i = 0; i < 320; ++i) {
        ClipEntry copy;
        copy.kind = "text";
        copy.text = "copy " + std::to_string(i);
        copy.tsms = 1000 + i;
        rows.push_back(copy);
    }
    for (int i = 0; i < 60; ++i) rows.push_back(ClipEntry::dictation("said " + std::to_string(i), "me", 5000 + i));
    const auto dictations = quickRegisterDictations(rows);
    ASSERT_EQ(dictations.size(), 50u);
    EXPECT_EQ(dictations.front(), (std::pair<std::string, double>{"said 59", 5.059}));
    const auto copies = quickRegisterCopiedTexts(rows);
    ASSERT_EQ(copies.size(), 300u);  // the newest 300, never a dictation
    EXPECT_EQ(copies.front(), "copy 319");
    EXPECT_EQ(copies.back(), "copy 20");
}

TEST(AppDelegateFieldSummary, DescribesWhatTheProbeRead) {
    EXPECT_EQ(fieldSummary(std::nullopt, "no focused element"), "not read (no focused element)");
    FocusedFieldRead read{"日本", "a😀b", std::make_pair(int64_t(2), int64_t(3)), "agree"};
    EXPECT_EQ(fieldSummary(read, "AX"), "AX — 2 chars selected, value 4, range 2+3, agree");
    EXPECT_EQ(fieldSummary(FocusedFieldRead{std::nullopt, std::nullopt, std::nullopt, "unknown"}, "AX"),
              "AX — no selected text, no value, no range, unknown");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
