// The formatting pane: its layout, loading, which backend's card is shown, the prompt's style and
// file, and the context switches. The service rows (keys, tests, voice edit) are in
// SettingsFormattingServices.cpp.
#include "tebrin/Dictation/Settings/ui/SettingsFormattingTab.h"

#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Settings/FormatPromptPreset.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace varnoli {
namespace {

struct PromptPresetRow {
    const char* value;
    const char* titleKey;
    const char* captionKey;
};
constexpr std::array<PromptPresetRow, 4> promptPresets{{
    {"standard", "dictation.common.standard", "dictation.settings.formatting.style.standard.hint"},
    {"written", "dictation.settings.formatting.style.written", "dictation.settings.formatting.style.written.hint"},
    {"filler_only", "dictation.settings.formatting.style.fillerOnly", "dictation.settings.formatting.style.fillerOnly.hint"},
    {"custom", "dictation.common.custom", "dictation.settings.formatting.style.custom.hint"},
}};

size_t presetIndex(const std::string& preset) {
    for (size_t i = 0; i < promptPresets.size(); ++i)
        if (preset == promptPresets[i].value) return i;
    return 0;
}

// Enables or disables every control under the view; the prompt editor turns read-only and dims,
// a label is left alone.
void setControlsEnabled(QWidget* view, bool enabled) {
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (auto* editor = qobject_cast<QPlainTextEdit*>(child)) {
            editor->setReadOnly(!enabled);
            auto* dim = new QGraphicsOpacityEffect(editor);
            dim->setOpacity(enabled ? 1.0 : 0.5);
            editor->setGraphicsEffect(dim);
        } else if (auto* field = qobject_cast<QLineEdit*>(child)) {
            if (!field->isReadOnly()) field->setEnabled(enabled);
        } else if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QComboBox*>(child)) {
            child->setEnabled(enabled);
        }
    }
}

QWidget* vertical(const std::vector<QWidget*>& views, int spacing) { return SettingsCards::column(views, spacing); }

}  // namespace

SettingsFormattingTab::SettingsFormattingTab(TrailingDebounce::Wait wait)
    : reset_(std::make_shared<SettingsFormattingReset>()),
      promptSaveWork_(std::make_unique<TrailingDebounce>(0.6, wait ? std::move(wait) : SettingsUI::mainLoopWait())),
      self_(std::make_shared<SettingsFormattingTab*>(this)) {
    reset_->onSaveFailed = weakly([](SettingsFormattingTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    makeServiceControls();
    makePromptControls();
    build();
    if (BrindlexSession* account = VarnoliServerAccountRegistry::current())
        accountObserver_ = account->didChange.observe(weakly([](SettingsFormattingTab& pane) { pane.accountDidChange(); }));
}

SettingsFormattingTab::~SettingsFormattingTab() {
    self_.reset();
    delete view_.data();
}

std::function<void()> SettingsFormattingTab::weakly(std::function<void(SettingsFormattingTab&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

std::optional<SettingsResetPlan> SettingsFormattingTab::resetPlan() { return varnoli::resetPlan(reset_); }

bool SettingsFormattingTab::save(const std::function<void(Config&)>& change) {
    return savePaneSettings(change, onChange, onSaveFailed);
}

std::string SettingsFormattingTab::promptLanguageOf(const std::string& spokenLanguage) {
    std::string tag;
    for (char c : spokenLanguage) {
        if (c == '_') c = '-';
        if (c == '-' && tag.empty()) continue;  // empty pieces are dropped
        if (c == '-') break;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') tag += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return tag;
}

// ---- Controls ----

void SettingsFormattingTab::makePromptControls() {
    promptManagedNotice = SettingsUI::caption(tx("dictation.settings.formatting.server.promptManaged"));
    promptPresetPopUp = new QComboBox();
    promptPresetPopUp->setObjectName("formatPromptPreset");
    promptPresetPopUp->setAccessibleName(tx("dictation.settings.formatting.style"));
    promptPresetPopUp->setMaximumWidth(260);
    for (const PromptPresetRow& row : promptPresets) promptPresetPopUp->addItem(tx(row.titleKey));
    QObject::connect(promptPresetPopUp, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int index) { handlePromptPreset(index); });
    promptPresetCaption = SettingsUI::caption({});
    promptPresetCaption->setObjectName("formatPromptPresetCaption");
    promptAppleBodyNote = SettingsUI::caption(tx("dictation.settings.formatting.style.standard.appleNote"));
    promptAppleBodyNote->hide();
    promptView = SettingsUI::textEditor(120);
    promptView->setObjectName("formatPrompt");
    promptView->setAccessibleName("prompt.txt");  // the file it edits
    QObject::connect(promptView, &QPlainTextEdit::textChanged, this, [this] {
        if (!promptView->isReadOnly()) promptTextChanged();
    });
    promptView->installEventFilter(this);
    fixMisreadings = new SettingsCheckbox(tx("dictation.settings.formatting.contextFix"));
    fixMisreadings->setObjectName("formatFixMisreadings");
    QObject::connect(fixMisreadings, &QCheckBox::clicked, this,
                     [this](bool on) { save([on](Config& c) { c.formatFixMisreadings = on; }); });
    spokenPunctuation = new SettingsCheckbox(tx("dictation.settings.formatting.spokenPunctuation"));
    spokenPunctuation->setObjectName("spokenPunctuation");
    QObject::connect(spokenPunctuation, &QCheckBox::clicked, this,
                     [this](bool on) { save([on](Config& c) { c.spokenPunctuation = on; }); });
}

void SettingsFormattingTab::build() {
    std::vector<QWidget*> groups{makeBackendGroup(), makePromptGroup()};
    if (Config::current().showBetaSettingsPanes) groups.push_back(voiceEditSection = makeVoiceEditSection());
    view_ = SettingsUI::pane(groups);
}

QWidget* SettingsFormattingTab::makeBackendGroup() {
    whereServerRows = SettingsCards::card({{tx("dictation.settings.formatting.where"), {whereServerPopUp, whereCaption}}});
    backendSection = SettingsCards::card({{tx("dictation.settings.formatting.backend"), {backendNotice}}});
    autoRows = SettingsCards::card({{std::nullopt, {autoStatus}}});
    // The on-device model is named for this desktop, not with another platform's product name.
    // The download stands in a row of its own, shown only while a download is offered, so that the
    // state's row never keeps a hidden button; it names the model it fetches.
    onDeviceDownloadRow = new SettingsCardRow(std::nullopt, {onDeviceModelTitle}, {onDeviceDownloadButton});
    onDeviceDownloadRow->hide();
    appleRows = new SettingsCard({new SettingsCardRow(tx("dictation.settings.formatting.onDevice"), {appleStatus}, {}),
                                  onDeviceDownloadRow, new SettingsCardRow(std::nullopt, {appleTestResult}, {appleTestButton})});
    openaiRows = SettingsCards::card({
        {tx("dictation.settings.formatting.provider"), {openaiProviderPopUp}},
        {tx("dictation.settings.formatting.openai.baseURL"), {openaiBaseURLField}},
        {tx("dictation.common.model"), {openaiModelField}},
        {tx("dictation.settings.formatting.effort"), {openaiEffortPopUp}},
        {tx("dictation.settings.formatting.maxTokens"), {openaiMaxTokens->container}},
        {tx("dictation.settings.formatting.timeout"), {openaiTimeout->container}},
        {tx("dictation.settings.formatting.openai.key"), {openaiKeyField, openaiKeyButton, openaiKeyStatus}},
        {std::nullopt, {openaiHint, openaiTestButton, openaiTestResult}},
    });
    openaiRows->setObjectName("openaiRows");
    appleRows->setObjectName("appleRows");
    autoRows->setObjectName("autoRows");
    return vertical({whereServerRows, backendSection, autoRows, appleRows, openaiRows}, 8);
}

QWidget* SettingsFormattingTab::makePromptGroup() {
    SettingsCard* style = SettingsCards::card(
        {{tx("dictation.settings.formatting.style"), {promptPresetPopUp, promptPresetCaption, promptAppleBodyNote}}});
    QPushButton* resetButton =
        SettingsUI::button(tx("dictation.settings.prompt.resetToDefault"), [this] { handleResetPrompt(); });
    QWidget* editor = vertical({promptView, resetButton, SettingsUI::caption(tx("dictation.settings.formatting.prompt.hint"))}, 8);
    // The prompt is read and written as paragraphs: the editor takes the group's whole width, not
    // the narrow box a text view asks for by itself.
    editor->layout()->setAlignment(promptView, Qt::Alignment());
    promptDisclosure = new SettingsDisclosureGroup(tx("dictation.settings.formatting.showPrompt"), editor, false);
    promptDisclosure->onExpandedChanged = [this](bool) {
        if (onLayoutChanged) onLayoutChanged();
    };
    SettingsCard* context = SettingsCards::card({
        {std::nullopt, {fixMisreadings, SettingsUI::caption(tx("dictation.settings.formatting.contextFix.hint"))}},
        {std::nullopt, {spokenPunctuation, SettingsUI::caption(tx("dictation.settings.formatting.spokenPunctuation.hint"))}},
    });
    promptRows = vertical({promptManagedNotice, style, promptDisclosure, context}, 8);
    return promptRows;
}

// ---- Loading ----

void SettingsFormattingTab::loadValues(const Config& config) {
    // Text typed in the last moments is written before the fields are filled again, so a reload
    // (an account change, the window shown again) never drops it.
    flushPendingPrompt();
    backend = config.formatBackend;
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    offersServer = !config.varnoliServerDisabled && account && account->isSignedIn();
    serverFormatting = config.serverFormatting;
    openaiBaseURLField->setText(QString::fromStdString(config.openaiBaseURL));
    openaiModelField->setEditText(QString::fromStdString(config.openaiModel));
    openaiProviderPopUp->setCurrentIndex(int(OpenAIProviders::detect(config.openaiBaseURL)));
    const auto& efforts = Config::validOpenAIReasoningEfforts;
    const auto effort = std::find(efforts.begin(), efforts.end(), config.openaiReasoningEffort);
    openaiEffortPopUp->setCurrentIndex(effort == efforts.end() ? 0 : int(effort - efforts.begin()));
    openaiMaxTokens->setValue(std::clamp<int64_t>(config.maxTokens, 256, 64000));
    openaiTimeout->setValue(std::clamp<int64_t>(int64_t(std::round(config.openaiTimeoutSeconds)), 10, 300));
    openaiKeyField->clear();
    formattingModel = config.openaiModel;
    loadVoiceEditValues(config);
    openaiTestResult->clear();
    appleTestResult->clear();
    promptLanguage = promptLanguageOf(config.spokenLanguage);
    localModel = config.localModel;
    fixMisreadings->setChecked(config.formatFixMisreadings);
    spokenPunctuation->setChecked(config.spokenPunctuation);
    const std::string prompt = DictationFiles::readPrompt(Paths::dictationDir() / "prompt.txt");
    {
        const QSignalBlocker quiet(promptView);
        promptView->setPlainText(QString::fromStdString(prompt));
    }
    selectPromptPreset(FormatPromptPreset::resolve(prompt, promptLanguage));
    updateBackendVisibility();
    updateKeyStatus();
}

void SettingsFormattingTab::accountDidChange() { loadValues(settingsForPanes()); }

// ---- Which cards are shown ----

void SettingsFormattingTab::updateBackendVisibility() {
    const bool managed = offersServer && serverFormatting;
    whereServerRows->setVisible(offersServer);
    whereServerPopUp->setCurrentIndex(serverFormatting ? 0 : 1);
    whereCaption->setText(tx(serverFormatting    ? "dictation.settings.formatting.where.caption.server"
                             : backend == "openai" ? "dictation.settings.formatting.where.caption.openai"
                                                   : "dictation.settings.formatting.where.caption.apple"));
    backendSection->setVisible(!offersServer);
    // "auto" is the on-device model on this desktop: its card, with the model's state and download,
    // stands for both, and the automatic card's line would only repeat it.
    autoRows->setVisible(false);
    appleRows->setVisible(!managed && (backend == "apple" || backend == "auto"));
    openaiRows->setVisible(!managed && backend == "openai");
    promptManagedNotice->setVisible(managed);
    setControlsEnabled(promptRows, !managed);
    updateAppleBodyNote();
    backendNotice->setText(tx(backend == "apple"  ? "dictation.settings.formatting.backend.apple.hint"
                              : backend == "auto" ? "dictation.settings.formatting.backend.config.auto"
                                                  : "dictation.settings.formatting.backend.config.openai"));
    if (!managed && (backend == "auto" || backend == "apple")) updateAppleStatus();
    if (onLayoutChanged) onLayoutChanged();
}

void SettingsFormattingTab::handleWhereServer(int index) {
    if (index < 0 || index > 1) return;
    serverFormatting = index == 0;
    save([on = serverFormatting](Config& c) { c.serverFormatting = on; });
    updateBackendVisibility();
}

void SettingsFormattingTab::updateAppleBodyNote() {
    bool shown = false;
    if (!(offersServer && serverFormatting))
        shown = Formatter::sendsAppleBody(promptView->toPlainText().toStdString(), resolveBackend(backend),
                                          promptLanguage);
    if (shown == promptAppleBodyNote->isVisibleTo(promptAppleBodyNote->parentWidget())) return;
    promptAppleBodyNote->setVisible(shown);
    if (onLayoutChanged) onLayoutChanged();
}

// ---- The prompt ----

void SettingsFormattingTab::selectPromptPreset(const std::string& preset) {
    const size_t index = presetIndex(preset);
    promptPresetPopUp->setCurrentIndex(int(index));
    promptPresetCaption->setText(tx(promptPresets[index].captionKey));
    updateAppleBodyNote();
}

void SettingsFormattingTab::handlePromptPreset(int index) {
    if (index < 0 || index >= int(promptPresets.size())) return;
    const std::string preset = promptPresets[size_t(index)].value;
    if (preset != "custom") {
        applyPromptPreset(preset);
        return;
    }
    save([](Config& c) { c.formatPromptPreset = "custom"; });
    promptPresetCaption->setText(tx(promptPresets[size_t(index)].captionKey));
    updateAppleBodyNote();
    if (!promptDisclosure->isExpanded()) {
        promptDisclosure->setExpanded(true);
        if (onLayoutChanged) onLayoutChanged();
    }
}

void SettingsFormattingTab::applyPromptPreset(const std::string& preset) {
    std::optional<std::string> text;
    for (const auto& [name, body] : FormatPromptPreset::texts(promptLanguage))
        if (name == preset) text = body;
    if (!text) return;
    promptSaveWork_->cancel();
    {
        const QSignalBlocker quiet(promptView);
        promptView->setPlainText(QString::fromStdString(*text));
    }
    savePrompt(preset);
    selectPromptPreset(preset);
}

void SettingsFormattingTab::handleResetPrompt() { applyPromptPreset("standard"); }

void SettingsFormattingTab::savePrompt(const std::string& preset) {
    promptSaveWork_->cancel();
    if (DictationFiles::writeText(promptView->toPlainText().toStdString(), Paths::dictationDir() / "prompt.txt")) {
        if (onSaveFailed) onSaveFailed();
        return;
    }
    save([&preset](Config& c) { c.formatPromptPreset = preset; });
}

void SettingsFormattingTab::promptTextChanged() {
    promptSaveWork_->schedule(weakly([](SettingsFormattingTab& pane) { pane.promptEditingEnded(); }));
}

void SettingsFormattingTab::promptEditingEnded() {
    const std::string preset = FormatPromptPreset::resolve(promptView->toPlainText().toStdString(), promptLanguage);
    savePrompt(preset);
    selectPromptPreset(preset);
}

void SettingsFormattingTab::flushPendingPrompt() { promptSaveWork_->runNow(); }

bool SettingsFormattingTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == promptView && event->type() == QEvent::FocusOut && !promptView->isReadOnly()) promptEditingEnded();
    return QObject::eventFilter(watched, event);
}

void SettingsFormattingTab::endEditing() { flushPendingPrompt(); }

}  // namespace varnoli
