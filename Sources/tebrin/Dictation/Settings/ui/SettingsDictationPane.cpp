// The dictation pane: its layout, the pane save, the engine, language and microphone lists, and
// loading every control from one settings record. The model files and the question recheck's
// download are in SettingsDictationModelRows.cpp.
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"

#include "Platform/MainQueue.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Setup/ModelFileCheck.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <array>

namespace varnoli {

namespace {

// Row order of the engine pop-up. A stored "auto" is not in this list; the pop-up shows it as
// whichever engine it resolves to.
constexpr std::array<std::string_view, 2> recognitionValues{"apple", "whisper"};

// Every value other than "apple" gets the Whisper title, so a third engine in recognitionValues
// would need its own case here.
QString recognitionTitle(std::string_view value) { return value == "apple" ? "System speech" : "Whisper"; }
// This table and the two after it turn a pop-up row into the value to save, and loadValues()
// searches them to turn a stored value back into a row. Their order must match the order in which
// makePopUps() adds the titles.
constexpr std::array<DictationFinish, 2> finishValues{DictationFinish::plain, DictationFinish::format};
constexpr std::array<ListeningDisplay, 3> displayValues{ListeningDisplay::instant, ListeningDisplay::realtimeHandsfree,
                                                        ListeningDisplay::realtime};
// Stored as plain strings in Config::newlineKey, so renaming an entry would leave settings already
// saved under the old name without a match, and loadValues() would then show row 0.
constexpr std::array<const char*, 3> newlineValues{"shift_return", "return", "unicode"};

// A pop-up that refreshes its items just before its menu opens.
class RefreshingPopUp final : public QComboBox {
public:
    // Optional; while it is empty the box behaves like a plain QComboBox. Of the pop-ups made
    // here, only the microphone list sets it.
    std::function<void()> menuNeedsUpdate;
    void showPopup() override {
        // Must run before the base call, which lays out the menu from the items present at that
        // moment.
        if (menuNeedsUpdate) menuNeedsUpdate();
        QComboBox::showPopup();
    }
};

// The key does double duty: it looks up the visible text and, untranslated, becomes the object
// name, so the widget can be found whatever the language.
SettingsCheckbox* checkbox(const char* key) {
    auto* box = new SettingsCheckbox(tx(key));
    box->setObjectName(key);
    return box;
}

QWidget* captionWithInfo(const char* caption, const char* detail, const char* accessibilityLabel) {
    return SettingsUI::horizontal({SettingsUI::caption(tx(caption)), new SettingsInfoButton(tx(detail), tx(accessibilityLabel))},
                                  6);
}

// A separator takes up an index of its own in a QComboBox. Lists kept parallel to the rows
// therefore need a placeholder entry for it, as in loadLanguageChoices().
void addSeparator(QComboBox* box) { box->insertSeparator(box->count()); }

}  // namespace

// self_ is a shared cell holding the pane's address. Callbacks that may outlive the pane keep a
// weak pointer to that cell and do nothing once the destructor has dropped it.
SettingsDictationPane::SettingsDictationPane(Surroundings surroundings)
    : surroundings_(std::move(surroundings)), tab_(std::make_shared<SettingsDictationTab>()),
      self_(std::make_shared<SettingsDictationPane*>(this)) {
    // Has to come before the two model checks, which dereference the queue. A queue supplied by
    // the caller stays the caller's; only the fallback is owned here.
    if (!surroundings_.mainQueue) {
        ownMainQueue_ = makeQtMainQueue();
        surroundings_.mainQueue = ownMainQueue_.get();
    }
    chosenModelCheck_ = std::make_unique<ModelFileCheck>(*surroundings_.mainQueue);
    modelNotesCheck_ = std::make_unique<ModelFileCheck>(*surroundings_.mainQueue);
    // tab_ is shared with the reset plan and can outlive the pane, hence the weak wrapper. The
    // pane's own onSaveFailed is looked up when the failure happens, so it may be assigned after
    // construction.
    tab_->onSaveFailed = weakly([](SettingsDictationPane& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    recognitionStatus = SettingsUI::caption({});
    recognitionStatus->setObjectName("recognitionStatus");
    previewEngineCaption = SettingsUI::caption({});
    questionRecheckStatus = SettingsUI::caption({});
    questionRecheckStatus->setObjectName("questionRecheckStatus");
    // Both notes are created empty and hidden. Pointers to the members are looped over so that the
    // new widget is stored in the pane itself.
    for (QWidget** note : {&modelMissingNote, &previewMissingNote}) {
        // A grid, not a box: the card takes vertical boxes apart, and the note must stay one view.
        *note = new QWidget;
        auto* layout = new QGridLayout(*note);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        (*note)->hide();
    }
    modelMissingNote->setObjectName("modelMissingNote");
    modelRefusal = SettingsUI::caption({});
    modelRefusal->setObjectName("modelRefusal");
    modelRefusal->setWordWrap(true);
    setCaptionColour(*modelRefusal, true);
    modelRefusal->hide();
    previewMissingNote->setObjectName("previewMissingNote");
    makeCheckboxes();
    makePathFields();
    makePopUps();
    questionRecheckButton()->hide();
    questionRecheckStatus->hide();
    // A default-constructed Config supplies the default values of the two number rows, so they
    // aren't repeated here.
    const Config defaults;
    // The limits 5 and 3600 appear again in loadValues(), which clamps the stored value before
    // showing it. Change both places together.
    maxRecordingSeconds = std::make_unique<VarnoliNumberRow>(
        5, 3600, 5, tx("dictation.common.seconds"), defaults.maxRecordingSeconds,
        tx("dictation.settings.dictation.maxLength.hint"), [weak = std::weak_ptr(self_)](int64_t seconds) {
            if (auto self = weak.lock()) (*self)->save([seconds](Config& c) { c.maxRecordingSeconds = seconds; });
        });
    // The range 1.5 to 30 is written three times: here, in the hint text on the next line, and in
    // the clamp in loadValues().
    autoStopSilenceSeconds = std::make_unique<DecimalRow>(
        1.5, 30, 0.5, tx("dictation.common.seconds"), defaults.autoStopSilenceSeconds,
        tx("dictation.settings.dictation.silence.hint") + "(1.5-30.0)", [weak = std::weak_ptr(self_)](double seconds) {
            if (auto self = weak.lock()) (*self)->save([seconds](Config& c) { c.autoStopSilenceSeconds = seconds; });
        });
    // Comes last because build() places the controls made above into cards and reads the
    // containers of both number rows.
    build();
}

// Dropping self_ first turns the weak callbacks into no-ops before the widgets go, so nothing
// triggered while the view is being deleted reaches a half-destroyed pane through them.
SettingsDictationPane::~SettingsDictationPane() {
    self_.reset();
    delete view_.data();
}

// Wraps work so that it runs only while the pane exists. The lock keeps the cell alive, not the
// pane, so the result must be called on the thread that destroys the pane.
std::function<void()> SettingsDictationPane::weakly(std::function<void(SettingsDictationPane&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

// The namespace qualifier is needed: inside the class, the member's own name hides the free
// function.
std::optional<SettingsResetPlan> SettingsDictationPane::resetPlan() { return varnoli::resetPlan(tab_); }

// The common route by which the controls here save. Each handler passes a change that sets only
// the fields it owns, so settings belonging to other controls are not overwritten with what this
// pane happens to show.
bool SettingsDictationPane::save(const std::function<void(Config&)>& change) {
    return savePaneSettings(change, onChange, onSaveFailed);
}

// ---- Controls ----

void SettingsDictationPane::makeCheckboxes() {
    // One table row per switch: where to store the new widget, its text key, and the Config flag
    // it edits. The pointer to member lets one handler serve them all.
    struct Box {
        SettingsCheckbox** box;
        const char* key;
        bool Config::*field;
    };
    const Box boxes[] = {
        {&switchInputSource, "dictation.settings.dictation.abcInputSource", &Config::switchInputSource},
        {&autoStopSilence, "dictation.settings.dictation.silence.enabled", &Config::autoStopSilence},
        {&muteOutputWhileListening, "dictation.settings.dictation.muteOutput", &Config::muteOutputWhileListening},
        {&screenContext, "dictation.settings.dictation.screenContext", &Config::screenContext},
        {&questionRecheck, "dictation.settings.dictation.questionRecheck", &Config::questionRecheckWhisper},
    };
    for (const Box& entry : boxes) {
        SettingsCheckbox* box = *entry.box = checkbox(entry.key);
        // clicked is emitted for user action but not for setChecked(), so loading values into the
        // switches doesn't write them back to the settings.
        QObject::connect(box, &QCheckBox::clicked, box, [this, box, field = entry.field](bool on) {
            // Keeps the seconds row usable only while the silence stop is on. loadValues() sets
            // the same state itself, since setChecked() doesn't reach this handler. The row is
            // created after the switches, which is fine because it is only touched on a click.
            if (box == autoStopSilence) {
                autoStopSilenceSeconds->field->setEnabled(on);
                autoStopSilenceSeconds->stepper->setEnabled(on);
            }
            save([field, on](Config& c) { c.*field = on; });
            if (box == questionRecheck) updateQuestionRecheckNote();
        });
    }
}

void SettingsDictationPane::makePopUps() {
    // activated fires only when the user picks a row, not on setCurrentIndex(), so loading and
    // rebuilding the lists saves nothing. It also fires when the current row is picked again, so
    // handlers must tolerate an unchanged choice.
    auto popUp = [this](const char* name, auto action) {
        auto* box = new RefreshingPopUp();
        box->setObjectName(name);
        QObject::connect(box, QOverload<int>::of(&QComboBox::activated), this, action);
        return box;
    };
    newlinePopUp = popUp("newlineKey", [this](int index) {
        if (index < 0 || index >= int(newlineValues.size())) return;
        save([index](Config& c) { c.newlineKey = newlineValues[size_t(index)]; });
    });
    // Rows 0 and 1 correspond to "shift_return" and "return"; the translated title added next
    // becomes row 2, "unicode". Picking row 2 therefore saves newlineValues[2].
    for (const char* title : {"Shift + Return", "Return"}) newlinePopUp->addItem(title);
    newlinePopUp->addItem(tx("dictation.settings.dictation.newlineKey.unicode"));
    finishPopUp = popUp("dictationFinish", [this](int index) {
        if (index < 0 || index >= int(finishValues.size())) return;
        save([index](Config& c) { c.dictationFinish = finishValues[size_t(index)]; });
    });
    // Same order as finishValues: row 0 is plain, row 1 is format.
    for (const char* key : {"dictation.finish.plain", "dictation.finish.format"}) finishPopUp->addItem(tx(key));
    displayPopUp = popUp("listeningDisplay", [this](int index) {
        if (index < 0 || index >= int(displayValues.size())) return;
        save([index](Config& c) { c.listeningDisplay = displayValues[size_t(index)]; });
    });
    // Same order as displayValues, so row 1 saves realtimeHandsfree.
    for (const char* key : {"dictation.listeningDisplay.instant", "dictation.listeningDisplay.realtimeHandsfree",
                            "dictation.listeningDisplay.realtime"})
        displayPopUp->addItem(tx(key));
    modelPopUp = popUp("whisperModel", [this](int index) { handleModelChoice(index); });
    auto* microphones = popUp("inputDevice", [this](int index) { handleInputDeviceChoice(index); });
    // Microphones can come and go while the pane is open, so the list is rebuilt each time the
    // menu opens. The settings are read afresh so that the selected row matches the latest stored
    // device.
    microphones->menuNeedsUpdate = [this] { loadInputDeviceChoices(Config::reload()); };
    inputDevicePopUp = microphones;
    languagePopUp = popUp("spokenLanguage", [this](int index) { handleLanguageChoice(index); });
    recognitionPopUp = popUp("recognitionBackend", [this](int index) { handleRecognitionChoice(index); });
    // A first fill without the server row. loadValues() rebuilds the list once it has a settings
    // record to decide from.
    for (std::string_view value : recognitionChoices()) recognitionPopUp->addItem(recognitionTitle(value));
}

// Arranges controls that already exist; it reads no settings, so values appear only after
// loadValues().
void SettingsDictationPane::build() {
    SettingsCard* finishCard = SettingsCards::card({
        {tx("dictation.settings.dictation.finish"),
         {finishPopUp, SettingsUI::caption(tx("dictation.settings.dictation.finish.caption"))}},
        {tx("dictation.settings.dictation.listeningDisplay"),
         {displayPopUp,
          captionWithInfo("dictation.settings.dictation.listeningDisplay.caption",
                          "dictation.settings.dictation.livePreview.detail",
                          "dictation.settings.dictation.livePreview.hint.a11y"),
          previewEngineCaption}},
    });
    // The recheck switch and its download row are always put in the card, and their rows are
    // hidden below when there is no platform recogniser. That way loadValues() can set the switch
    // without checking whether it exists.
    SettingsCard* recognitionCard = SettingsCards::card({
        {tx("dictation.settings.dictation.engine"), {recognitionPopUp, recognitionStatus}},
        {tx("dictation.settings.dictation.inputDevice"),
         {inputDevicePopUp, SettingsUI::caption(tx("dictation.settings.dictation.inputDevice.caption"))}},
        {tx("dictation.settings.dictation.spokenLanguage"),
         {languagePopUp, captionWithInfo("dictation.settings.dictation.spokenLanguage.caption",
                                         "dictation.settings.dictation.spokenLanguage.detail",
                                         "dictation.settings.dictation.spokenLanguage.hint.a11y")}},
        {std::nullopt, {questionRecheck, SettingsUI::caption(tx("dictation.settings.dictation.questionRecheck.caption"))}},
        {std::nullopt, {questionRecheckButton(), questionRecheckStatus}},
    });
    // The recheck listens again to what the desktop's own recogniser heard: without one it never
    // runs, so neither its switch nor its model's download is offered.
    if (!surroundings_.platformRecogniser)
        for (QWidget* row : recognitionCard->rows())
            if (row->isAncestorOf(questionRecheck) || row->isAncestorOf(questionRecheckStatus)) row->hide();
    SettingsCard* recordingCard = SettingsCards::card({
        {tx("dictation.settings.dictation.maxLength"), {maxRecordingSeconds->container}},
        {std::nullopt, {autoStopSilence}},
        {tx("dictation.settings.dictation.silence"),
         {autoStopSilenceSeconds->container,
          captionWithInfo("dictation.settings.dictation.silence.caption", "dictation.settings.dictation.silence.detail",
                          "dictation.settings.dictation.silence.hint.a11y")}},
        {std::nullopt,
         {muteOutputWhileListening, SettingsUI::caption(tx("dictation.settings.dictation.muteOutput.caption")),
          SettingsUI::caption(tx("dictation.settings.dictation.muteOutput.fallback.caption"))}},
    });
    SettingsCard* outputCard = SettingsCards::card({
        {tx("dictation.settings.dictation.newlineKey"),
         {newlinePopUp, SettingsUI::caption(tx("dictation.settings.dictation.newlineKey.hint"))}},
        {std::nullopt,
         {switchInputSource, SettingsUI::caption(tx("dictation.settings.dictation.abcInputSource.hint"))}},
        {std::nullopt, {screenContext, SettingsUI::caption(tx("dictation.settings.dictation.screenContext.caption"))}},
    });
    view_ = SettingsUI::pane({finishCard, recognitionCard, recordingCard, outputCard, makeAdvancedSection()});
}

// ---- The recognition engine ----

std::string SettingsDictationPane::resolved() const {
    // Starts from fieldConfig() and then applies the engine held by the pane, so the answer
    // follows the current choice. The result is narrowed to two names: whatever doesn't resolve to
    // "apple" counts as "whisper".
    Config config = fieldConfig();
    config.recognitionBackend = recognitionBackend;
    return resolveRecognitionBackend(config, surroundings_.platformRecogniser) == "apple" ? "apple" : "whisper";
}

// Row numbers depend on this list. With a platform recogniser, "apple" is 0 and "whisper" is 1;
// without one, "whisper" is 0.
std::vector<std::string_view> SettingsDictationPane::recognitionChoices() const {
    if (surroundings_.platformRecogniser) return {recognitionValues.begin(), recognitionValues.end()};
    return {"whisper"};
}

void SettingsDictationPane::rebuildRecognitionItems(const Config& config) {
    // The answer is kept in a member, so later index checks agree with the rows actually built,
    // even if the sign-in state changes before the next rebuild.
    offersServerRecognition = !config.varnoliServerDisabled && surroundings_.serverSignedIn &&
                              surroundings_.serverSignedIn();
    // Clearing also loses the selection, so selectRecognitionItem() has to follow, as it does in
    // loadValues().
    recognitionPopUp->clear();
    for (std::string_view value : recognitionChoices()) recognitionPopUp->addItem(recognitionTitle(value));
    // Always the last row, which makes its index equal to recognitionChoices().size(): 2 with a
    // platform recogniser, 1 without.
    if (offersServerRecognition) recognitionPopUp->addItem(tx("dictation.settings.server.name"));
}

void SettingsDictationPane::selectRecognitionItem() {
    const std::vector<std::string_view> choices = recognitionChoices();
    // A stored server preference counts only while the server row is on offer; otherwise the local
    // engine is shown.
    if (offersServerRecognition && serverRecognition) return recognitionPopUp->setCurrentIndex(int(choices.size()));
    // What runs is shown: "auto" as the engine it resolves to, "apple" without the desktop's own
    // recogniser as whisper, which serves it.
    const std::string backend = resolved();
    const auto found = std::find(choices.begin(), choices.end(), backend);
    recognitionPopUp->setCurrentIndex(found == choices.end() ? 0 : int(found - choices.begin()));
}

// Translates a row into engine settings. With a platform recogniser and the server offered, row 2
// turns on server recognition and leaves the local engine as it was, while row 1 stores "whisper"
// and turns the server off. Any other index changes nothing.
void SettingsDictationPane::handleRecognitionChoice(int index) {
    const std::vector<std::string_view> choices = recognitionChoices();
    if (index == int(choices.size()) && offersServerRecognition) {
        serverRecognition = true;
        save([](Config& c) { c.serverRecognition = true; });
    } else if (index >= 0 && index < int(choices.size())) {
        recognitionBackend = choices[size_t(index)];
        // When the server row isn't on offer, the stored server preference is left alone, so
        // picking a local engine while signed out doesn't erase it.
        const bool offered = offersServerRecognition;
        if (offered) serverRecognition = false;
        save([backend = recognitionBackend, offered](Config& c) {
            c.recognitionBackend = backend;
            if (offered) c.serverRecognition = false;
        });
    } else {
        return;
    }
    // Both read the members set above, so they must run after the choice has been applied.
    updateRecognitionStatus();
    updateEngineVisibility();
}

void SettingsDictationPane::updateEngineVisibility() {
    // Tests the chosen engine, not the resolved one: "auto" keeps the advanced section available
    // even when it currently resolves to "apple".
    if (recognitionBackend == "apple" && surroundings_.platformRecogniser) {
        advancedSection->hide();
        previewEngineCaption->setText(tx("dictation.settings.dictation.previewEngine.appleIntelligence"));
    } else {
        // Hidden as well while the server does the recognition.
        advancedSection->setVisible(!(offersServerRecognition && serverRecognition));
        previewEngineCaption->setText(tx("dictation.settings.dictation.previewEngine.whisper"));
    }
    // Reported last, because hiding or showing the section changes the size of the pane.
    if (onLayoutChanged) onLayoutChanged();
}

// The first matching case wins: server, then the system engine, then Whisper with a usable model,
// then "auto" without one, then a chosen Whisper whose model is missing. Only the last is coloured
// as a warning, and it names the size of the model.
void SettingsDictationPane::updateRecognitionStatus() {
    auto show = [this](const QString& text, bool warning) {
        recognitionStatus->setText(text);
        setCaptionColour(*recognitionStatus, warning);
    };
    const bool automatic = recognitionBackend == "auto";
    if (offersServerRecognition && serverRecognition) {
        show(tx("dictation.settings.dictation.engine.server"), false);
    } else if (resolved() == "apple") {
        show(tx(automatic ? "dictation.settings.dictation.engine.noWhisperModel"
                          : "dictation.settings.dictation.engine.appleIntelligence.hint"),
             false);
    } else if (ModelStore::hasUsableWhisperModel(fieldConfig())) {
        show(tx(automatic ? "dictation.settings.dictation.engine.whisperFound" : "dictation.settings.dictation.engine.whisper"),
             false);
    } else if (automatic) {
        show(tx("dictation.settings.dictation.engine.appleUnavailable"), false);
    } else {
        show(tx("dictation.settings.dictation.engine.whisperModelMissing",
                {ModelStore::transcriptionModel(fieldConfig()).sizeLabel}),
             true);
    }
    // Runs in every case, so the model notes follow each change of engine.
    updateModelNotes();
}

// ---- Language and microphone ----

void SettingsDictationPane::loadLanguageChoices(const Config& config) {
    // languageChoices runs parallel to the rows of the pop-up, with an empty entry for each row
    // that can't be chosen. Both are cleared together, and every row added must add exactly one
    // entry.
    languagePopUp->clear();
    languageChoices.clear();
    auto* model = qobject_cast<QStandardItemModel*>(languagePopUp->model());
    bool whisperOnly = false;
    const std::vector<Config::SpokenLanguage> rows = Config::spokenLanguages();
    for (const Config::SpokenLanguage& row : rows) {
        // The heading is inserted once, before the first language the system engine lacks.
        // Languages after that point all land beneath it, so the grouping relies on
        // spokenLanguages() listing the system engine's languages first.
        if (!row.onApple && !whisperOnly) {
            whisperOnly = true;
            addSeparator(languagePopUp);
            languagePopUp->addItem(tx("dictation.settings.dictation.spokenLanguage.whisperOnly"));
            // The heading is an ordinary item, so it is disabled to keep it from being picked.
            if (model) model->item(languagePopUp->count() - 1)->setEnabled(false);
            // Two placeholders, for the separator and the heading. With three languages above,
            // those take rows 3 and 4, and the first Whisper-only language is row 5 in both lists.
            languageChoices.insert(languageChoices.end(), 2, "");
        }
        languagePopUp->addItem(QString::fromStdString(row.title + " (" + row.code + ")"));
        languageChoices.push_back(row.code);
    }
    int selected = -1;
    // The index refers to rows, not to the pop-up, whose numbering is shifted by the separator and
    // heading. The language is therefore looked up again by its code.
    if (auto index = Config::spokenLanguageIndex(config.spokenLanguage)) {
        auto it = std::find(languageChoices.begin(), languageChoices.end(), rows[*index].code);
        if (it != languageChoices.end()) selected = int(it - languageChoices.begin());
    }
    // A stored language that isn't listed gets a row of its own at the end, so the pop-up doesn't
    // misreport the setting. With 8 rows present, the separator becomes row 8 and the extra row 9,
    // which is selected.
    if (selected < 0) {
        addSeparator(languagePopUp);
        languagePopUp->addItem(tx("dictation.common.other", {config.spokenLanguage}));
        languageChoices.push_back("");
        languageChoices.push_back(config.spokenLanguage);
        selected = languagePopUp->count() - 1;
    }
    languagePopUp->setCurrentIndex(selected);
}

void SettingsDictationPane::handleLanguageChoice(int index) {
    // Empty entries mark the separators and the heading, which have no language to save.
    if (index < 0 || index >= int(languageChoices.size()) || languageChoices[size_t(index)].empty()) return;
    save([code = languageChoices[size_t(index)]](Config& c) { c.spokenLanguage = code; });
    // Rebuilding removes the extra row once a listed language is stored. It waits for the next
    // turn of the event loop because it clears the very box whose signal is being handled.
    QTimer::singleShot(0, this, [this] { loadLanguageChoices(Config::reload()); });
}

void SettingsDictationPane::loadInputDeviceChoices(const Config& config) {
    inputDevicePopUp->clear();
    // Entry 0 belongs to the default-device row added next; from here on each row added gets its
    // uid in the same position.
    inputDeviceUIDs = {""};
    inputDevicePopUp->addItem(tx("dictation.settings.dictation.inputDevice.default"));
    std::vector<AudioInputDevices::Device> devices;
    // Without a microphone source the list holds just the default row, plus the stored device if
    // one is set.
    if (surroundings_.microphones) devices = surroundings_.microphones(config.inputDeviceUID);
    for (const AudioInputDevices::Device& device : devices) {
        inputDevicePopUp->addItem(QString::fromStdString(device.name));
        inputDeviceUIDs.push_back(device.uid);
    }
    const std::string& stored = config.inputDeviceUID;
    // A chosen microphone that is unplugged keeps a row, so opening the menu neither hides nor
    // alters the choice. With two devices present and a third stored, the entries are default,
    // first, second, stored, and row 3 is selected.
    if (!stored.empty() && std::find(inputDeviceUIDs.begin(), inputDeviceUIDs.end(), stored) == inputDeviceUIDs.end()) {
        inputDevicePopUp->addItem(tx("dictation.settings.dictation.inputDevice.missing"));
        inputDeviceUIDs.push_back(stored);
    }
    auto it = std::find(inputDeviceUIDs.begin(), inputDeviceUIDs.end(), stored);
    inputDevicePopUp->setCurrentIndex(it == inputDeviceUIDs.end() ? 0 : int(it - inputDeviceUIDs.begin()));
}

void SettingsDictationPane::handleInputDeviceChoice(int index) {
    if (index < 0 || index >= int(inputDeviceUIDs.size())) return;
    // The uid is copied into the change, so it doesn't depend on the list, which is rebuilt
    // whenever the menu opens. Picking the row for a missing device simply stores the same uid
    // again.
    save([uid = inputDeviceUIDs[size_t(index)]](Config& c) { c.inputDeviceUID = uid; });
}

// ---- Loading ----

void SettingsDictationPane::loadValues(const Config& config) {
    // Set before anything else because the engine rows, the status text and the visibility of the
    // advanced section are all worked out from these two members.
    recognitionBackend = config.recognitionBackend;
    serverRecognition = config.serverRecognition;
    rebuildRecognitionItems(config);
    // The path fields are filled before selectRecognitionItem(), which goes through resolved() and
    // fieldConfig().
    whisperCLIField->setText(QString::fromStdString(config.whisperCLI));
    whisperModelField->setText(QString::fromStdString(ModelStore::shownModelFile(config.whisperModel)));
    selectRecognitionItem();
    loadModelChoices(config);
    loadLanguageChoices(config);
    loadInputDeviceChoices(config);
    // For this and the two similar look-ups below, a stored value missing from the table shows row
    // 0.
    auto finish = std::find(finishValues.begin(), finishValues.end(), config.dictationFinish);
    finishPopUp->setCurrentIndex(finish == finishValues.end() ? 0 : int(finish - finishValues.begin()));
    auto display = std::find(displayValues.begin(), displayValues.end(), config.listeningDisplay);
    displayPopUp->setCurrentIndex(display == displayValues.end() ? 0 : int(display - displayValues.begin()));
    previewModelField->setText(QString::fromStdString(ModelStore::shownModelFile(config.previewModel)));
    auto newline = std::find(newlineValues.begin(), newlineValues.end(), config.newlineKey);
    newlinePopUp->setCurrentIndex(newline == newlineValues.end() ? 0 : int(newline - newlineValues.begin()));
    switchInputSource->setChecked(config.switchInputSource);
    // Brings an out-of-range stored value within the row's limits: 2 is shown as 5, and 7200 as
    // 3600.
    maxRecordingSeconds->setValue(std::clamp<int64_t>(config.maxRecordingSeconds, 5, 3600));
    autoStopSilence->setChecked(config.autoStopSilence);
    autoStopSilenceSeconds->setValue(std::clamp(config.autoStopSilenceSeconds, 1.5, 30.0));
    // Repeats what the click handler does, since setChecked() above doesn't trigger it.
    autoStopSilenceSeconds->field->setEnabled(config.autoStopSilence);
    autoStopSilenceSeconds->stepper->setEnabled(config.autoStopSilence);
    muteOutputWhileListening->setChecked(config.muteOutputWhileListening);
    questionRecheck->setChecked(config.questionRecheckWhisper);
    screenContext->setChecked(config.screenContext);
    // The notes, status and visibility come last, once every control and member holds the new
    // values.
    updateQuestionRecheckNote();
    updateRecognitionStatus();
    updateEngineVisibility();
}

// Signing in or out can add or remove the server row, which also affects the selection, status and
// advanced section, so everything is reloaded.
void SettingsDictationPane::accountDidChange() { loadValues(settingsForPanes()); }

}  // namespace varnoli
