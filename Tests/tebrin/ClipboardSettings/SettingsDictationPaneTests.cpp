// The dictation pane on the offscreen platform: what it shows for stored values, what each control
// saves, the engine's status, the model files, and the question recheck's download against a
// loopback HTTPS server.
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"

#include "Platform/fake/ManualMainQueue.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/StalledShare.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelServer.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = ModelDownload::Phase::Kind;
using Strings = std::vector<std::string>;
constexpr auto patience = std::chrono::seconds(20);

Strings items(const QComboBox* box) {
    Strings texts;
    for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
    return texts;
}

void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
}

// What the user flips: the card's switch that stands for the checkbox.
void flip(SettingsCheckbox* box) {
    if (box->mirror()) box->mirror()->click();
    else box->click();
}

std::string caption(const QWidget* note) {
    const QLabel* label = note->findChild<QLabel*>();
    return label ? label->text().toStdString() : "";
}

// A model file of the size that counts as complete, without writing its bytes.
void installSparse(const fs::path& file, int64_t bytes) {
    fs::create_directories(file.parent_path());
    test::writeFile(file, "");
    fs::resize_file(file, uintmax_t(bytes));
}

class DictationPaneTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    fs::path models = domain.dir() / "home/.cache/varnoli/models";
    ManualMainQueue main;
    std::vector<AudioInputDevices::Device> microphones;
    bool signedIn = false;
    bool platformRecogniser = false;
    std::optional<QString> chosenFile;
    std::function<std::shared_ptr<ModelDownload>(const ModelAsset&)> makeDownload;
    int changes = 0, saveFailures = 0;

    std::unique_ptr<SettingsDictationPane> makePane() {
        SettingsDictationPane::Surroundings surroundings;
        surroundings.mainQueue = &main;
        surroundings.microphones = [this](const std::string&) { return microphones; };
        surroundings.platformRecogniser = platformRecogniser;
        surroundings.serverSignedIn = [this] { return signedIn; };
        surroundings.makeDownload = makeDownload;
        surroundings.chooseFile = [this](const QString&) { return chosenFile; };
        auto pane = std::make_unique<SettingsDictationPane>(surroundings);
        pane->onChange = [this] { ++changes; };
        pane->onSaveFailed = [this] { ++saveFailures; };
        pane->loadValues(Config::reload());
        return pane;
    }
    // Waits for the answers of the model checks under way and applies them.
    void settle(const SettingsDictationPane& pane) {
        ASSERT_TRUE(main.runUntil([&] { return !pane.checkingModel(); }, patience));
    }
};

TEST_F(DictationPaneTest, ShowsStoredValuesInRangeAndListsUnknownChoicesOnTheirOwn) {
    domain.store({{"max_recording_seconds", 0},
                  {"auto_stop_silence_seconds", 45},
                  {"auto_stop_silence", false},
                  {"spoken_language", "tlh"},
                  {"input_device_uid", "unplugged-mic"},
                  {"whisper_model", "/models/converted.bin"},
                  {"newline_key", "unicode"},
                  {"dictation_finish", "plain"}});
    microphones = {{1, "usb-1", "USB Mic"}};
    auto pane = makePane();
    EXPECT_EQ(pane->maxRecordingSeconds->field->text().toStdString(), "5");
    EXPECT_EQ(pane->autoStopSilenceSeconds->field->text().toStdString(), "30.0");
    EXPECT_FALSE(pane->autoStopSilenceSeconds->field->isEnabled());
    EXPECT_FALSE(pane->autoStopSilence->isChecked());
    // The stored language is the last item, after a separator, and stays selected.
    const int languages = pane->languagePopUp->count();
    EXPECT_EQ(pane->languagePopUp->itemText(languages - 1).toStdString(), "Other: tlh");
    EXPECT_TRUE(pane->languagePopUp->itemText(languages - 2).isEmpty());
    EXPECT_EQ(pane->languagePopUp->currentIndex(), languages - 1);
    EXPECT_EQ(pane->languageChoices.back(), "tlh");
    EXPECT_EQ(items(pane->inputDevicePopUp), (Strings{"System Default", "USB Mic", "Microphone not connected"}));
    EXPECT_EQ(pane->inputDevicePopUp->currentIndex(), 2);
    EXPECT_EQ(pane->modelPopUp->count(), 4);
    EXPECT_EQ(pane->modelPopUp->currentIndex(), 3);
    EXPECT_EQ(pane->modelPopUp->itemText(0).toStdString(), "Large v3 Turbo — 1.6 GB");
    EXPECT_EQ(pane->newlinePopUp->currentIndex(), 2);
    EXPECT_EQ(pane->finishPopUp->currentIndex(), 0);

    // The Whisper-only languages follow a disabled heading that saves nothing.
    auto heading = std::find(pane->languageChoices.begin(), pane->languageChoices.end(), "");
    ASSERT_NE(heading, pane->languageChoices.end());
    choose(pane->languagePopUp, int(heading - pane->languageChoices.begin()) + 1);
    EXPECT_EQ(changes, 0);
    choose(pane->inputDevicePopUp, 0);
    EXPECT_EQ(Config::reload().inputDeviceUID, "");
    auto english = std::find(pane->languageChoices.begin(), pane->languageChoices.end(), "en");
    ASSERT_NE(english, pane->languageChoices.end());
    choose(pane->languagePopUp, int(english - pane->languageChoices.begin()));
    EXPECT_EQ(Config::reload().spokenLanguage, "en");
    EXPECT_EQ(changes, 2);
    // The list is rebuilt on the next turn of the loop, without the item of its own.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->languageChoices.back() == "tlh", false);
    EXPECT_EQ(pane->languageChoices[size_t(pane->languagePopUp->currentIndex())], "en");
}

TEST_F(DictationPaneTest, EachControlSavesItsOwnSetting) {
    auto pane = makePane();
    struct Row {
        const char* name;
        std::function<void()> act;
        const char* key;
        json stored;  // null: back at its default, so not stored
    };
    const Row rows[] = {
        {"finish", [&] { choose(pane->finishPopUp, 0); }, "dictation_finish", "plain"},
        {"display", [&] { choose(pane->displayPopUp, 2); }, "listening_display", "realtime"},
        {"newline", [&] { choose(pane->newlinePopUp, 1); }, "newline_key", "return"},
        {"switch layout", [&] { flip(pane->switchInputSource); }, "switch_input_source", false},
        {"mute", [&] { flip(pane->muteOutputWhileListening); }, "mute_output_while_listening", false},
        {"screen", [&] { flip(pane->screenContext); }, "screen_context", false},
        {"recheck", [&] { flip(pane->questionRecheck); }, "question_recheck_whisper", false},
        {"silence", [&] { flip(pane->autoStopSilence); }, "auto_stop_silence", false},
        {"longest", [&] { type(pane->maxRecordingSeconds->field, "60"); }, "max_recording_seconds", 60},
        {"silence seconds", [&] { type(pane->autoStopSilenceSeconds->field, "2.5"); }, "auto_stop_silence_seconds", 2.5},
        {"engine", [&] { choose(pane->recognitionPopUp, 0); }, "recognition_backend", "whisper"},
        {"model", [&] { choose(pane->modelPopUp, 2); }, "whisper_model", (models / "ggml-medium.bin").string()},
        {"cli", [&] { type(pane->whisperCLIField, "/opt/whisper/bin/whisper-cli"); }, "whisper_cli",
         "/opt/whisper/bin/whisper-cli"},
        {"cli emptied", [&] { type(pane->whisperCLIField, "  "); }, "whisper_cli", nullptr},
        {"preview", [&] { type(pane->previewModelField, "/m/p.bin"); }, "preview_model", "/m/p.bin"},
        {"preview emptied", [&] { type(pane->previewModelField, ""); }, "preview_model", nullptr},
        {"model emptied", [&] { type(pane->whisperModelField, " "); }, "whisper_model", ""},
    };
    int expectedChanges = 0;
    for (const Row& row : rows) {
        json before = domain.stored();
        row.act();
        json after = domain.stored();
        EXPECT_EQ(changes, ++expectedChanges) << row.name;
        if (row.stored.is_null()) EXPECT_FALSE(after.contains(row.key)) << row.name;
        else EXPECT_EQ(after.value(row.key, json()), row.stored) << row.name;
        // Nothing else changed.
        before.erase(row.key);
        after.erase(row.key);
        EXPECT_EQ(after, before) << row.name;
    }
    // Emptied fields show the saved value.
    EXPECT_EQ(pane->whisperCLIField->text().toStdString(), "auto");
    EXPECT_EQ(pane->previewModelField->text().toStdString(), Config().previewModel);
    EXPECT_TRUE(pane->autoStopSilenceSeconds->field->isEnabled() == false);
}

// The model fields name the files that are used: with the cache folder elsewhere, the default
// settings' files are the ones in its models folder, shown with "~" only where it lies in the home.
TEST_F(DictationPaneTest, TheModelFieldsShowTheFilesOfTheCacheFolderInUse) {
    struct Case {
        const char* name;
        fs::path cache;
        std::string shownFolder;
    } const cases[] = {
        {"outside the home", domain.dir() / "elsewhere", (domain.dir() / "elsewhere/varnoli/models").string()},
        {"inside the home", domain.dir() / "home/cached", "~/cached/varnoli/models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv cache("XDG_CACHE_HOME", c.cache.string());
        auto pane = makePane();
        EXPECT_EQ(pane->previewModelField->text().toStdString(), c.shownFolder + "/ggml-small.bin");
        EXPECT_EQ(pane->whisperModelField->text().toStdString(), c.shownFolder + "/ggml-large-v3-turbo.bin");
        // Emptied, the preview field is back at the default, shown where it is.
        type(pane->previewModelField, "");
        EXPECT_EQ(pane->previewModelField->text().toStdString(), c.shownFolder + "/ggml-small.bin");
    }
}

// A file chosen by hand is checked as the setup assistant checks it: one that cannot be the model
// (cut short, of another kind, damaged within) is refused with the reason beside the field and the
// model in use stays; a whisper model of a name of its own is taken whatever its size.
TEST_F(DictationPaneTest, AFileChosenByHandIsCheckedThenSavedAndShownAsACustomModel) {
    auto pane = makePane();
    chosenFile = std::nullopt;  // the panel cancelled
    pane->browseForModel();
    EXPECT_EQ(changes, 0);
    const std::string inUse = Config::reload().whisperModel;
    const fs::path files = domain.dir() / "files";
    installSparse(files / "ggml-small.bin", 148'000'000);  // a download cut short
    test::writeFile(files / "notes.bin", "not a model");
    test::writeFile(files / "hollow.bin", "lmgg");  // ggml's magic number and nothing of a model
    const struct Refused {
        fs::path file;
        std::string reason;
    } refused[] = {
        {files / "ggml-small.bin", "ggml-small.bin is 148 MB; a complete one is about 488 MB."},
        {files / "notes.bin", "notes.bin is not a whisper model file (ggml)."},
        {files / "hollow.bin", "hollow.bin is damaged: its header, vocabulary or weights do not fit a whisper model."},
        {files, "files is not a regular file."},
    };
    for (const Refused& file : refused) {
        SCOPED_TRACE(file.file);
        chosenFile = QString::fromStdString(file.file.string());
        pane->browseForModel();
        settle(*pane);
        EXPECT_FALSE(pane->modelRefusal->isHidden());
        EXPECT_EQ(pane->modelRefusal->text().toStdString(), file.reason);
        EXPECT_EQ(Config::reload().whisperModel, inUse);
        EXPECT_EQ(changes, 0);
    }

    const fs::path converted = files / "converted.bin";
    ASSERT_TRUE(test::writeWhisperTestModel(converted));  // a model of a name of its own
    chosenFile = QString::fromStdString(converted.string());
    pane->browseForModel();
    settle(*pane);
    EXPECT_TRUE(pane->modelRefusal->isHidden());
    EXPECT_EQ(Config::reload().whisperModel, converted.string());
    pane->loadValues(Config::reload());
    EXPECT_EQ(pane->modelPopUp->currentIndex(), 3);
    EXPECT_EQ(pane->modelPopUp->itemText(3).toStdString(), "Custom");
    pane->recognitionBackend = "whisper";
    pane->updateRecognitionStatus();
    EXPECT_EQ(pane->recognitionStatus->text(), tx("dictation.settings.dictation.engine.whisper"));
}

// Whether a model check's worker thread runs in this process (Linux keeps the last 15 characters
// of its name).
bool modelCheckRuns() {
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (test::readFile(task.path() / "comm") == "app.model-check\n") return true;
    return false;
}

// A model on a share that stopped answering holds no window: the row says that the model is being
// checked, the pane goes on answering, and the verdict shows once the share answers again. A later
// choice wins over the answer for the earlier one.
TEST_F(DictationPaneTest, AModelFileThatCannotBeReadYetIsCheckedWhileThePaneGoesOn) {
    const fs::path files = domain.dir() / "files";
    fs::create_directories(files);
    ASSERT_TRUE(test::writeWhisperTestModel(files / "shared.bin"));
    test::writeFile(files / "hollow.bin", "lmgg");
    test::StalledShare share(files, domain.dir().path());
    if (!share.available()) GTEST_SKIP() << share.error();
    domain.store({{"recognition_backend", "whisper"}});
    auto pane = makePane();
    settle(*pane);
    pane->view()->show();
    pane->advancedSection->setExpanded(true);
    const std::string inUse = Config::reload().whisperModel;
    const QString checking = tx("dictation.model.file.checking");

    // Chosen with Choose…: checked on a worker, taken when the share answers.
    share.stall();
    chosenFile = QString::fromStdString((share.folder() / "shared.bin").string());
    pane->browseForModel();
    EXPECT_TRUE(pane->modelRefusal->isVisible());
    EXPECT_EQ(pane->modelRefusal->text(), checking);
    EXPECT_TRUE(pane->checkingModel());
    const int changed = changes;
    choose(pane->languagePopUp, 1);  // the pane answers meanwhile
    EXPECT_EQ(changes, changed + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Config::reload().whisperModel, inUse);
    EXPECT_TRUE(share.resume());
    settle(*pane);
    EXPECT_FALSE(pane->modelRefusal->isVisible());
    EXPECT_EQ(Config::reload().whisperModel, chosenFile->toStdString());

    // The field names a damaged model on the stalled share: after a moment its note says that it is
    // being checked, then what is wrong with it.
    share.stall();
    pane->whisperModelField->setText(QString::fromStdString((share.folder() / "hollow.bin").string()));
    pane->updateRecognitionStatus();
    main.advance(std::chrono::seconds(1));
    main.runPending();
    EXPECT_TRUE(pane->modelMissingNote->isVisible());
    EXPECT_EQ(caption(pane->modelMissingNote), checking.toStdString());
    EXPECT_TRUE(share.resume());
    settle(*pane);
    EXPECT_EQ(caption(pane->modelMissingNote), tx("dictation.model.file.damaged", {"hollow.bin"}).toStdString());

    // A file chosen while the answer for another is awaited: the earlier answer, when it comes, is dropped.
    test::writeFile(files / "notes.bin", "not a model");
    share.stall();
    pane->browseForModel();  // the model on the share again
    chosenFile = QString::fromStdString((files / "notes.bin").string());
    pane->browseForModel();
    settle(*pane);
    EXPECT_EQ(pane->modelRefusal->text().toStdString(), "notes.bin is not a whisper model file (ggml).");
    EXPECT_TRUE(share.resume());
    ASSERT_TRUE(test::eventually([] { return !modelCheckRuns(); }));  // the earlier check has its answer
    main.runPending();
    EXPECT_EQ(pane->modelRefusal->text().toStdString(), "notes.bin is not a whisper model file (ggml).");
    EXPECT_EQ(Config::reload().whisperModel, (share.folder() / "shared.bin").string());
}

TEST_F(DictationPaneTest, TheEngineStatusFollowsTheChoiceTheModelsAndTheAccount) {
    struct Row {
        const char* backend;
        bool turbo, platform, signedIn;
        int item;
        const char* status;
        bool advanced, modelNote;
    };
    const Row rows[] = {
        // Without the desktop's own recogniser whisper serves "apple": Whisper is what is shown.
        {"apple", false, false, false, 0, "dictation.settings.dictation.engine.whisperModelMissing", true, true},
        {"apple", true, false, false, 0, "dictation.settings.dictation.engine.whisper", true, false},
        {"apple", false, true, false, 0, "dictation.settings.dictation.engine.appleIntelligence.hint", false, false},
        {"whisper", false, false, false, 0, "dictation.settings.dictation.engine.whisperModelMissing", true, true},
        {"whisper", true, true, false, 1, "dictation.settings.dictation.engine.whisper", true, false},
        {"auto", true, true, false, 1, "dictation.settings.dictation.engine.whisperFound", true, false},
        {"auto", false, true, false, 0, "dictation.settings.dictation.engine.noWhisperModel", true, false},
        {"auto", false, false, false, 0, "dictation.settings.dictation.engine.appleUnavailable", true, true},
        {"whisper", false, false, true, 1, "dictation.settings.dictation.engine.server", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.backend) + (row.turbo ? " turbo" : "") + (row.platform ? " platform" : "") +
                     (row.signedIn ? " signed in" : ""));
        fs::remove_all(models);
        if (row.turbo) installSparse(models / "ggml-large-v3-turbo.bin", 1'500'000'000);
        domain.store({{"recognition_backend", row.backend}});
        platformRecogniser = row.platform;
        signedIn = row.signedIn;
        auto pane = makePane();
        settle(*pane);
        // One choice an engine: the system's own only where the desktop has one.
        Strings offered = row.platform ? Strings{"System speech", "Whisper"} : Strings{"Whisper"};
        if (row.signedIn) offered.push_back(tx("dictation.settings.server.name").toStdString());
        EXPECT_EQ(items(pane->recognitionPopUp), offered);
        EXPECT_EQ(pane->recognitionPopUp->currentIndex(), row.item);
        EXPECT_EQ(pane->recognitionStatus->text(), tx(row.status, {"1.6 GB"}));
        EXPECT_EQ(!pane->advancedSection->isHidden(), row.advanced);
        EXPECT_EQ(!pane->modelMissingNote->isHidden(), row.modelNote);
        if (row.modelNote) {
            EXPECT_EQ(caption(pane->modelMissingNote),
                      tx("dictation.settings.dictation.whisper.modelMissing", {"~/.cache/varnoli/models"}).toStdString());
        }
        // Without a setup assistant the note has no button that would open it.
        EXPECT_EQ(pane->modelMissingNote->findChild<QPushButton*>(), nullptr);
        if (!row.signedIn) continue;
        // Signing out removes the service's item at once and selects the local engine's.
        signedIn = false;
        pane->accountDidChange();
        EXPECT_EQ(items(pane->recognitionPopUp), Strings{"Whisper"});
        EXPECT_EQ(pane->recognitionPopUp->currentIndex(), 0);
        EXPECT_FALSE(pane->advancedSection->isHidden());
    }
}

TEST_F(DictationPaneTest, TheModelNoteOpensTheSetupAssistantWhereThereIsOne) {
    auto pane = makePane();
    settle(*pane);
    int opened = 0;
    pane->onOpenSetupAssistant = [&] { ++opened; };
    pane->recognitionBackend = "whisper";
    pane->updateRecognitionStatus();
    settle(*pane);
    EXPECT_EQ(pane->modelMissingNote->findChild<QPushButton*>(), nullptr);  // the note was already filled
    pane->modelMissingNote->hide();
    installSparse(models / "ggml-medium.bin", 1'400'000'000);
    pane->updateRecognitionStatus();
    settle(*pane);
    EXPECT_TRUE(pane->modelMissingNote->isHidden());
    fs::remove(models / "ggml-medium.bin");
    pane->updateRecognitionStatus();
    settle(*pane);
    auto* button = pane->modelMissingNote->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(opened, 1);
}

// The model file the field names is shown as such when it cannot serve, whatever else is
// installed: a download cut short with its size against a complete one's (and the model that
// serves meanwhile), a file that is no whisper model, no file at all. The setup assistant is
// offered where it can mend it, not for a model file of the user's own.
TEST_F(DictationPaneTest, AModelFileThatCannotServeIsShownAsSuchWithItsSize) {
    const fs::path files = domain.dir() / "files", turbo = models / "ggml-large-v3-turbo.bin";
    installSparse(turbo, 812'000'000);
    fs::create_directories(files);
    test::writeFile(files / "converted.bin", "not a model");
    const std::string cut = "ggml-large-v3-turbo.bin is 812 MB; a complete one is about 1.6 GB.";
    struct Row {
        const char* name;
        fs::path file;
        bool anotherServes;  // a complete ggml-medium.bin in the models folder
        std::string note;
        bool setup;
    };
    const Row rows[] = {
        {"a download cut short", turbo, false, cut, true},
        {"a download cut short, another model serving", turbo, true, cut + " Meanwhile dictation uses ggml-medium.bin.", true},
        // A file of a name of its own is what dictation runs with, whatever else is installed.
        {"no whisper model", files / "converted.bin", true, "converted.bin is not a whisper model file (ggml).", false},
        {"a folder", files, false, "files is not a regular file.", true},
    };
    // A model of the user's own naming cut short: only its contents tell, as the transcription's
    // model check reads them.
    const auto small = test::writeWhisperTestModel(files / "mine.bin");
    ASSERT_TRUE(small);
    const std::string whole = test::readFile(*small);
    test::writeFile(files / "mine-cut.bin", whole.substr(0, whole.size() / 2));
    std::vector<Row> all(std::begin(rows), std::end(rows));
    all.push_back({"a model of its own cut short", files / "mine-cut.bin", true,
                   tx("dictation.model.file.damaged", {"mine-cut.bin"}).toStdString(), false});
    all.push_back({"a model of its own", *small, true, "", false});
    // The pane opens on a model that is not there; the field then names the row's file.
    domain.store({{"whisper_model", (files / "none.bin").string()}});
    for (const Row& row : all) {
        SCOPED_TRACE(row.name);
        if (row.anotherServes) installSparse(models / "ggml-medium.bin", 1'533'763'059);
        else fs::remove(models / "ggml-medium.bin");
        auto pane = makePane();
        pane->onOpenSetupAssistant = [] {};
        pane->recognitionBackend = "whisper";
        pane->whisperModelField->setText(QString::fromStdString(row.file.string()));
        pane->updateRecognitionStatus();
        settle(*pane);
        EXPECT_EQ(pane->modelMissingNote->isHidden(), row.note.empty());
        EXPECT_EQ(caption(pane->modelMissingNote), row.note);
        EXPECT_EQ(pane->modelMissingNote->findChild<QPushButton*>() != nullptr, row.setup);
    }
    // Mended: the note goes.
    fs::remove(models / "ggml-medium.bin");
    auto pane = makePane();
    pane->recognitionBackend = "whisper";
    pane->whisperModelField->setText(QString::fromStdString(turbo.string()));
    pane->updateRecognitionStatus();
    settle(*pane);
    EXPECT_FALSE(pane->modelMissingNote->isHidden());
    installSparse(turbo, ModelStore::turbo().minimumBytes);
    pane->updateRecognitionStatus();
    settle(*pane);
    EXPECT_TRUE(pane->modelMissingNote->isHidden());
}

TEST_F(DictationPaneTest, ARefusedSaveIsReportedAndTheControlKeepsTheChoice) {
    auto pane = makePane();
    test::writeFile(domain.file(), "{ not JSON any more");
    flip(pane->screenContext);
    EXPECT_EQ(saveFailures, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(pane->screenContext->isChecked());
}

// Downloads of the recheck model from the test's server: the assets keep their names and places
// and take the server's address and sizes.
class RecheckDownloadTest : public DictationPaneTest {
public:
    test::ModelServer server{domain.dir().path()};
    std::string turbo = test::randomBytes(300'000, 3), vad = test::randomBytes(20'000, 4);
    std::string turboQuery;

    RecheckDownloadTest() {
        platformRecogniser = true;  // the recheck follows the desktop's own recogniser
        test::put(server.folder / "ggml-large-v3-turbo.bin", turbo);
        test::put(server.folder / "ggml-silero-v5.1.2.bin", vad);
        makeDownload = [this](const ModelAsset& asset) {
            ModelAsset served = asset;
            const bool isTurbo = asset.filename == ModelStore::turbo().filename;
            served.url = server.url(asset.filename + (isTurbo ? turboQuery : ""));
            served.expectedBytes = served.minimumBytes = int64_t(isTurbo ? turbo.size() : vad.size());
            return ModelDownload::make(served, main, [](const fs::path&) { return std::optional<int64_t>(1LL << 40); });
        };
    }
    bool settled(SettingsDictationPane& pane) {
        return main.runUntil([&] { return !pane.questionRecheckDownload->running(); }, patience);
    }
};

// The recheck runs only after the desktop's own recogniser: without one, its switch and its
// 1.6 GB download are not on screen, even when the stored setting asks for it.
TEST_F(DictationPaneTest, TheQuestionRecheckIsOfferedOnlyWithAPlatformRecogniser) {
    domain.store({{"question_recheck_whisper", true}});
    for (bool platform : {false, true}) {
        platformRecogniser = platform;
        auto pane = makePane();
        QWidget* view = pane->view();
        view->resize(900, 1400);
        view->show();
        QCoreApplication::processEvents();
        ASSERT_NE(pane->questionRecheck->mirror(), nullptr);  // the card draws the switch in its place
        EXPECT_EQ(pane->questionRecheck->mirror()->isVisible(), platform);
        EXPECT_EQ(pane->questionRecheckButton()->isVisible(), platform);
        EXPECT_EQ(pane->questionRecheckStatus->isVisible(), platform);
        EXPECT_TRUE(pane->languagePopUp->isVisible()) << "the rest of its card stays";
    }
}

TEST_F(RecheckDownloadTest, TheRecheckModelDownloadsWithProgressAndResumesAfterACancel) {
    turboQuery = "?stall=100000";
    auto pane = makePane();
    QPushButton* button = pane->questionRecheckButton();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text().toStdString(), "Download (1.6 GB)");
    EXPECT_EQ(pane->questionRecheckStatus->text(), tx("dictation.settings.dictation.questionRecheck.modelMissing", {"1.6 GB"}));
    // Switched off, nothing is offered.
    flip(pane->questionRecheck);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(pane->questionRecheckStatus->isHidden());
    flip(pane->questionRecheck);
    EXPECT_FALSE(button->isHidden());

    domain.newLines();
    button->click();
    EXPECT_EQ(button->text().toStdString(), "Cancel");
    ASSERT_TRUE(main.runUntil([&] { return pane->questionRecheckDownload->receivedBytes >= 100'000; }, patience));
    EXPECT_EQ(pane->questionRecheckStatus->text().toStdString(), "Downloading… 0.0 GB of 0.0 GB");
    button->click();  // cancels
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->questionRecheckDownload->phase.kind, Kind::idle);
    EXPECT_EQ(button->text().toStdString(), "Download (1.6 GB)");

    button->click();  // resumes from what arrived
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->questionRecheckDownload->phase.kind, Kind::installed);
    EXPECT_EQ(test::readFile(models / "ggml-large-v3-turbo.bin"), turbo);
    EXPECT_THAT(domain.newMessages("INFO"), ::testing::Contains("resuming ggml-large-v3-turbo.bin (0.1 MB already)"));
    Strings requests = server.requests();
    EXPECT_THAT(requests, ::testing::Contains(::testing::HasSubstr("/ggml-large-v3-turbo.bin range=bytes=100000-")));
    // The voice-activity model came along, since whisper_vad is on.
    ASSERT_TRUE(main.runUntil([&] { return !pane->questionRecheckVADDownload->running(); }, patience));
    EXPECT_EQ(test::readFile(models / "ggml-silero-v5.1.2.bin"), vad);
    // A model that is complete needs no offer.
    fs::resize_file(models / "ggml-large-v3-turbo.bin", 1'500'000'000);
    pane->updateQuestionRecheckNote();
    EXPECT_TRUE(button->isHidden());
}

TEST_F(RecheckDownloadTest, AFailedDownloadShowsItsMessageAndOffersARetry) {
    turboQuery = "?status=404";
    domain.store({{"whisper_vad", false}});
    auto pane = makePane();
    pane->questionRecheckButton()->click();
    ASSERT_TRUE(settled(*pane));
    EXPECT_EQ(pane->questionRecheckDownload->phase.kind, Kind::failed);
    EXPECT_EQ(pane->questionRecheckStatus->text().toStdString(), pane->questionRecheckDownload->phase.failure);
    EXPECT_THAT(pane->questionRecheckDownload->phase.failure, ::testing::HasSubstr("404"));
    EXPECT_EQ(pane->questionRecheckButton()->text().toStdString(), "Try Again");
    EXPECT_EQ(pane->questionRecheckVADDownload, nullptr);
}

// The pane in the settings window: reached by name, listed in the sidebar, and reset by the
// window's restore-defaults sheet.
TEST_F(DictationPaneTest, TheWindowShowsThePaneAndRestoresItsDefaults) {
    History::Options options;
    options.dataFolder = domain.dir() / "data";
    options.scratchDir = domain.dir() / "data/scratch";
    options.owner = [] { return std::string("owner-test"); };
    History history(options);
    domain.store({{"max_recording_seconds", 90}, {"sounds", false}});
    Config::reload();
    SettingsWindowController window(history);
    window.dictationSurroundings.mainQueue = &main;
    int saveFailedFlashes = 0;
    window.onDictationSaveFailed = [&] { ++saveFailedFlashes; };
    window.show("dictation", false);
    ASSERT_EQ(window.selectedPaneTab(), SettingsTab::dictation);
    auto* field = window.window()->findChild<QLineEdit*>("whisper_model");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "~/.cache/varnoli/models/ggml-large-v3-turbo.bin");
    auto tabs = window.visibleTabs();
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), SettingsTab::dictation), tabs.end());

    window.handleRestoreDefaults();
    auto* sheet = window.window()->findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == tx("dictation.settings.reset.button")) button->click();
    EXPECT_FALSE(domain.stored().contains("max_recording_seconds"));
    EXPECT_EQ(domain.stored().value("sounds", true), false);  // not a key of this pane

    // A refused save reaches the application's flash.
    test::writeFile(domain.file(), "{ not JSON");
    auto* box = window.window()->findChild<SettingsCheckbox*>("dictation.settings.dictation.screenContext");
    ASSERT_NE(box, nullptr);
    flip(box);
    EXPECT_EQ(saveFailedFlashes, 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
