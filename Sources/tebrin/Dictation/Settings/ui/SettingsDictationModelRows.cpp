// The dictation pane's model files: the whisper program, the whisper model and the live-preview
// model with their notes when missing, and the question recheck's model download.
#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Dictation/Setup/ModelFileCheck.h"
#include "tebrin/Dictation/Setup/SetupModelFile.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace varnoli {

namespace fs = std::filesystem;

namespace {


// Trimmed, so a field holding only spaces counts as empty for each caller.
std::string fieldText(const QLineEdit* field) { return trimmed(field->text().toStdString()); }

// The three transcription models the pop-up offers, in its order.
std::vector<ModelAsset> transcriptionAssets() { return {ModelStore::turbo(), ModelStore::large(), ModelStore::medium()}; }

}  // namespace

// Counts in units of 2^30 bytes with one decimal: 1610612736 bytes give "1.5 GB".
QString gigabytes(int64_t bytes) { return QString::asprintf("%.1f GB", double(bytes) / double(1LL << 30)); }

void setCaptionColour(QWidget& caption, bool warning) {
    SettingsPalette::setTextColor(caption, warning ? &SettingsPalette::warning : &SettingsPalette::secondaryLabel);
}

// Default settings with only the whisper model taken from the field, so checks judge the path on
// screen rather than the saved one. Before the fields are made, or with an empty field, the
// default model stands; other settings never come from the user here.
Config SettingsDictationPane::fieldConfig() const {
    Config config;
    if (whisperModelField) {
        const std::string model = fieldText(whisperModelField);
        if (!model.empty()) config.whisperModel = model;
    }
    return config;
}

// ---- Path fields and the advanced section ----

void SettingsDictationPane::makePathFields() {
    std::vector<QString> titles;
    for (const char* key : {"dictation.settings.dictation.finish", "dictation.settings.dictation.listeningDisplay",
                            "dictation.settings.dictation.engine", "dictation.settings.dictation.spokenLanguage",
                            "dictation.settings.dictation.maxLength", "dictation.settings.dictation.silence",
                            "dictation.settings.dictation.newlineKey"})
        titles.push_back(tx(key));
    titles.push_back("whisper-cli");
    titles.push_back(tx("dictation.common.model"));
    titles.push_back(tx("dictation.settings.dictation.whisper.previewModel"));
    // The column is as wide as the longest of these titles, so a new titled row in the form
    // belongs in the list above, or its title may not fit.
    const double label = SettingsUI::formLabelWidth(titles, ":");
    // Never shown: it exists to measure how wide the translated browse button will be.
    QPushButton probe(tx("dictation.settings.dictation.whisper.browse"));
    const double browse = std::ceil(probe.sizeHint().width());
    // The field gets what the label and the button leave. With a label of 120 and a button of 80:
    // 470 - 120 - 12 = 338, then 338 - 80 - 6 = 252. With a label of 200 the first step gives 258,
    // is raised to 280, and the field gets 194. It never falls below 160. The 6 is the spacing
    // used beside the button in makeAdvancedSection.
    const int width = int(std::max(std::max(470 - label - 12, 280.0) - browse - 6, 160.0));
    struct Field {
        // Points to the pane's member, so that the loop can both create the widget and store it
        // there.
        QLineEdit** field;
        QString placeholder;
        const char* identifier;
    };
    const QString models = QString::fromStdString(ModelStore::shownModelsDir());
    for (const Field& entry : {Field{&whisperCLIField, "auto", "whisper_cli"},
                               Field{&whisperModelField, models + "/ggml-large-v3-turbo.bin", "whisper_model"},
                               Field{&previewModelField, models + "/ggml-small.bin", "preview_model"}}) {
        QLineEdit* field = *entry.field = SettingsUI::textField(width, entry.placeholder, entry.identifier);
        // One handler serves the three fields and tells them apart by pointer, hence the field in
        // the capture.
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] { pathFieldEdited(field); });
    }
}

QWidget* SettingsDictationPane::makeAdvancedSection() {
    // Makes a browse button for a member function. The action goes through weakly(), so a click
    // does nothing once the pane is gone.
    auto browse = [this](void (SettingsDictationPane::*action)()) {
        return SettingsUI::button(tx("dictation.settings.dictation.whisper.browse"), weakly([action](SettingsDictationPane& pane) {
                                      (pane.*action)();
                                  }));
    };
    SettingsCard* card = SettingsCards::card({
        {QString("whisper-cli"),
         {SettingsUI::horizontal({whisperCLIField, browse(&SettingsDictationPane::browseForCLI)}, 6),
          SettingsUI::caption(tx("dictation.settings.dictation.whisper.cliHint"))}},
        {tx("dictation.common.model"), {modelPopUp}},
        {std::nullopt,
         {SettingsUI::horizontal({whisperModelField, browse(&SettingsDictationPane::browseForModel)}, 6), modelRefusal,
          modelMissingNote}},
        {tx("dictation.settings.dictation.whisper.previewModel"),
         {SettingsUI::horizontal({previewModelField, browse(&SettingsDictationPane::browseForPreviewModel)}, 6),
          SettingsUI::caption(tx("dictation.settings.dictation.whisper.previewHint")), previewMissingNote}},
    });
    advancedSection = new SettingsDisclosureGroup(tx("dictation.settings.dictation.advanced"), card, false);
    advancedSection->setObjectName("advancedSection");
    advancedSection->onExpandedChanged = [weak = std::weak_ptr(self_)](bool) {
        if (auto self = weak.lock(); self && (*self)->onLayoutChanged) (*self)->onLayoutChanged();
    };
    return advancedSection;
}

// ---- The whisper model pop-up and the path fields ----

void SettingsDictationPane::loadModelChoices(const Config& config) {
    modelPopUp->clear();
    // Only the file name is compared, after the path is expanded: a file in another folder that
    // bears a download's name is shown as that model.
    const std::string chosen = fs::path(Paths::expand(config.whisperModel)).filename().string();
    int selected = -1;
    for (const ModelAsset& asset : transcriptionAssets()) {
        // count() is read before the item is added and so is the index this item will get.
        if (asset.filename == chosen && selected < 0) selected = modelPopUp->count();
        modelPopUp->addItem(QString::fromStdString(asset.title + " — " + asset.sizeLabel));
    }
    // The extra entry exists only while the path matches no offered model. Its index is 3 because
    // three assets come before it; another asset in transcriptionAssets() would have to change
    // this number too.
    if (selected < 0) {
        modelPopUp->addItem(tx("dictation.settings.dictation.newlineKey.custom"));
        selected = 3;
    }
    modelPopUp->setCurrentIndex(selected);
}

void SettingsDictationPane::handleModelChoice(int index) {
    const std::vector<ModelAsset> assets = transcriptionAssets();
    // The custom entry lies just past the assets, so choosing it ends here and leaves the path as
    // it is.
    if (index < 0 || index >= int(assets.size())) return;
    const std::string path = assets[size_t(index)].destination().string();
    // A file picked earlier may still be under check. It is dropped first, or its answer could
    // arrive later and replace the model chosen here.
    dropChosenModelCheck();
    whisperModelField->setText(QString::fromStdString(path));
    save([path](Config& c) { c.whisperModel = path; });
    selectRecognitionItem();
    updateRecognitionStatus();
}

void SettingsDictationPane::pathFieldEdited(QLineEdit* field) {
    std::string text = fieldText(field);
    if (field == whisperCLIField) {
        // An empty program path means "auto", and the field then shows that word as well.
        if (text.empty()) text = "auto";
        save([text](Config& c) { c.whisperCLI = text; });
        field->setText(QString::fromStdString(text));
    } else if (field == whisperModelField) {
        // Typing a path overrules a file still being checked, just as a choice in the pop-up does.
        dropChosenModelCheck();
        save([text](Config& c) { c.whisperModel = text; });
        selectRecognitionItem();
        updateRecognitionStatus();
    } else if (field == previewModelField) {
        // Clearing the field brings back the default preview model.
        if (text.empty()) text = Config().previewModel;
        save([text](Config& c) { c.previewModel = text; });
        // The setting keeps the text as typed, while the field shows the form ModelStore gives for
        // display. setText does not emit editingFinished, so this does not call the handler again.
        field->setText(QString::fromStdString(ModelStore::shownModelFile(text)));
        updateModelNotes();
    }
}

// A chooser supplied through surroundings_ answers instead of the dialog. No value means that
// nothing was chosen, and callers then leave field and setting alone.
std::optional<QString> SettingsDictationPane::chooseFile(const QString& message) {
    if (surroundings_.chooseFile) return surroundings_.chooseFile(message);
    QFileDialog panel(view_ ? view_->window() : nullptr, message);
    panel.setFileMode(QFileDialog::ExistingFile);
    // Hidden entries are added to the listing, so that files in hidden folders can be picked.
    panel.setFilter(panel.filter() | QDir::Hidden);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().front();
}

// For the two paths that are taken without a check of the file. The setting is named by a member
// pointer, so one body serves both. True means that a file was chosen; it does not tell whether
// the save succeeded.
bool SettingsDictationPane::browse(QLineEdit* field, const char* messageKey, std::string Config::*setting) {
    auto path = chooseFile(tx(messageKey));
    if (!path) return false;
    field->setText(*path);
    save([setting, path = path->toStdString()](Config& c) { c.*setting = path; });
    return true;
}

void SettingsDictationPane::browseForCLI() {
    browse(whisperCLIField, "dictation.settings.dictation.whisper.chooseCli", &Config::whisperCLI);
}

// A cut-short download, a damaged model or a file of another kind is refused when it is chosen, with the reason,
// rather than found out by the next dictation; the model in use stays. The file is read on a worker,
// the row says so meanwhile, and only the latest choice's answer counts.
void SettingsDictationPane::browseForModel() {
    const auto path = chooseFile(tx("dictation.settings.dictation.whisper.chooseModel"));
    if (!path) return;
    // Shown before the check starts and not as a warning; modelFileChecked replaces it with the
    // reason or clears it.
    showModelRefusal(tx("dictation.model.file.checking"), false);
    chosenModelCheck_->start<std::optional<std::string>>(
        [file = path->toStdString()] { return SetupModelFile::refusal(file, SetupModelFile::Kind::whisper); },
        [weak = std::weak_ptr(self_), path = *path](const std::optional<std::string>& refusal) {
            if (auto self = weak.lock()) (*self)->modelFileChecked(path, refusal);
        });
}

void SettingsDictationPane::modelFileChecked(const QString& path, const std::optional<std::string>& refusal) {
    // The pane can outlive its view, and the widgets used below belong to the view.
    if (!view_) return;
    showModelRefusal(refusal ? std::optional(QString::fromStdString(*refusal)) : std::nullopt);
    // A refused file ends here: neither the field nor the setting has been touched, so the model
    // in use stays both shown and saved.
    if (refusal) {
        appLog().log(LogLevel::info, "settings: not using the chosen model file " + path.toStdString() + ": " + *refusal);
        return;
    }
    whisperModelField->setText(path);
    save([path = path.toStdString()](Config& c) { c.whisperModel = path; });
    selectRecognitionItem();
    updateRecognitionStatus();
}

void SettingsDictationPane::dropChosenModelCheck() {
    // With no check running there is nothing to withdraw. Otherwise the row's "checking" text has
    // to go too, since no answer will come to replace it.
    if (!chosenModelCheck_->checking()) return;
    chosenModelCheck_->cancel();
    showModelRefusal(std::nullopt);
}

void SettingsDictationPane::showModelRefusal(const std::optional<QString>& text, bool warning) {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the advanced section is collapsed, and the comparison below would then report changes that
    // are none.
    const bool wasShown = !modelRefusal->isHidden();
    modelRefusal->setText(text.value_or(QString()));
    setCaptionColour(*modelRefusal, warning);
    modelRefusal->setVisible(text.has_value());
    if (wasShown != text.has_value() && onLayoutChanged) onLayoutChanged();
}

bool SettingsDictationPane::checkingModel() const { return chosenModelCheck_->checking() || modelNotesCheck_->checking(); }

void SettingsDictationPane::browseForPreviewModel() {
    if (browse(previewModelField, "dictation.settings.dictation.whisper.choosePreviewModel", &Config::previewModel))
        updateModelNotes();
}

// ---- Notes of missing and broken models ----

namespace {

// What the notes say of the model files: the model file cannot serve, or no model can; the preview
// model is missing.
struct ModelFiles {
    std::optional<std::string> refusal;  // why the named model file cannot serve
    std::optional<std::string> serving;  // the file name of another model that serves meanwhile
    bool download = false;               // the named file is one of the downloads
    bool usable = false;                 // some whisper model can serve
    bool previewPresent = false;
};

bool previewModelPresentAt(std::string text) {
    // An empty field stands for the default preview model, the same rule as in pathFieldEdited.
    if (text.empty()) text = Config().previewModel;
    const fs::path path = ModelStore::modelFile(text);
    const ModelAsset small = ModelStore::small();
    // A file with the small model's name has to reach that model's minimum size, so a download cut
    // short counts as missing. A file of another name only has to exist.
    if (path.filename() == small.filename) return ModelStore::isComplete(path, small.minimumBytes);
    // With an error code the lookup does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return fs::exists(path, error);
}

// What the notes say of the files that `config` and the preview field name; read on a worker. The
// whisper model file's refusal is why it cannot serve, as the user reads it; none when it can, or
// when nothing is there (a missing model has a note of its own). A file of a download's name
// is judged as the downloads are, by the completeness rule: one cut short is shown with its size
// against a complete one's. A file of the user's own naming is checked as the transcription checks
// it: one that cannot be read, that is no whisper model or that is damaged. While another complete
// model serves in its place, that one is named.
ModelFiles judgeModelFiles(const Config& config, const std::string& previewText) {
    ModelFiles files;
    files.previewPresent = previewModelPresentAt(previewText);
    // An asset with a URL marks the named file as one of the downloads.
    files.download = !ModelStore::transcriptionModel(config).url.empty();
    const std::string file = ModelStore::modelFile(config.whisperModel);
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // something there and gets a reason instead of passing for an absent file. A download without
    // a fault skips the call for a reason; a file of the user's own naming always goes through it.
    if (!file.empty() && fs::exists(fs::symlink_status(file, error)) &&
        (!files.download || ModelStore::whisperModelFault(file)))
        files.refusal = SetupModelFile::refusal(file, SetupModelFile::Kind::whisper);
    const std::optional<std::string> serving = ModelStore::usableWhisperModelPath(config, ModelStore::modelsDir());
    files.usable = serving.has_value();
    // Named only beside a refusal. If the large model is cut short and the turbo one is complete,
    // refusal holds the reason, usable is true and serving holds the turbo file's name. If the
    // chosen file is simply absent, usable alone says that another one serves.
    if (files.refusal && serving && *serving != file) files.serving = fs::path(*serving).filename().string();
    return files;
}

// How long a check may take before its note says that it checks: the usual check ends sooner, and
// the note does not flicker.
constexpr auto checkingShownAfter = std::chrono::milliseconds(250);

}  // namespace

void SettingsDictationPane::updateModelNotes() {
    // No local whisper model is needed in these cases. The running check is cancelled before the
    // notes are cleared, so that a late answer does not bring them back.
    if (resolved() != "whisper" || (offersServerRecognition && serverRecognition)) {
        modelNotesCheck_->cancel();
        showModelNotes(std::nullopt, true, false);
        return;
    }
    // The field texts are copied here, on the pane's side, because the worker must not touch
    // widgets.
    modelNotesCheck_->start<ModelFiles>([config = fieldConfig(), preview = fieldText(previewModelField)] {
        return judgeModelFiles(config, preview);
    }, [weak = std::weak_ptr(self_)](const ModelFiles& files) {
        auto self = weak.lock();
        if (!self || !(*self)->view_) return;
        // Stays empty when a model serves and the named file was not refused; the note is then
        // removed.
        std::optional<QString> note;
        if (files.refusal) {
            note = QString::fromStdString(*files.refusal);
            if (files.serving) *note += " " + tx("dictation.settings.dictation.whisper.servedBy", {*files.serving});
        } else if (!files.usable) {
            note = tx("dictation.settings.dictation.whisper.modelMissing", {ModelStore::shownModelsDir()});
        }
        // The setup assistant mends one of its downloads; a file of the user's own only the user.
        (*self)->showModelNotes(note, !files.refusal || files.download, !files.previewPresent);
    });
    // Runs once after the delay. If the check has ended by then, its result is already on the row
    // and nothing happens.
    surroundings_.mainQueue->postAfter(checkingShownAfter, weakly([](SettingsDictationPane& pane) {
        if (!pane.modelNotesCheck_->checking() || !pane.view_) return;
        const bool changed = pane.fill(pane.modelMissingNote, true, tx("dictation.model.file.checking"), false);
        // fill() colours its caption as a warning, so the neutral colour has to be set afterwards.
        // The label is there even when fill() changed nothing, because with missing set it leaves
        // one in place.
        setCaptionColour(*pane.modelMissingNote->findChild<QLabel*>(), false);
        if (changed && pane.onLayoutChanged) pane.onLayoutChanged();
    }));
}

void SettingsDictationPane::showModelNotes(const std::optional<QString>& modelNote, bool offerSetup, bool previewMissing) {
    // Both results are taken before they are tested; joined directly with ||, a change in the
    // first note would keep the second from being filled.
    const bool changedModel = fill(modelMissingNote, modelNote.has_value(), modelNote.value_or(QString()), offerSetup);
    const bool changedPreview =
        fill(previewMissingNote, previewMissing, tx("dictation.settings.dictation.whisper.previewMissing"));
    if ((changedModel || changedPreview) && onLayoutChanged) onLayoutChanged();
}

// Makes the note match the given state and tells whether it changed. The layout itself is the
// record: an empty one means that no note is shown.
bool SettingsDictationPane::fill(QWidget* note, bool missing, const QString& text, bool offerSetup) {
    QLayout* layout = note->layout();
    const QLabel* shown = note->findChild<QLabel*>();
    // Nothing to do when the note is absent and should be, or is there with the same text. Leaving
    // early spares the caller a needless layout report.
    if (missing == (layout->count() > 0) && (!missing || (shown && shown->text() == text))) return false;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt() hands over the layout item, and the item does not own its widget, so both are
        // deleted, the widget first while the item can still name it.
        delete item->widget();
        delete item;
    }
    if (missing) {
        QLabel* caption = SettingsUI::caption(text);
        caption->setWordWrap(true);
        setCaptionColour(*caption, true);
        layout->addWidget(caption);
        // Without a setup assistant in this program, the note only says what is wrong.
        if (onOpenSetupAssistant && offerSetup)
            layout->addWidget(SettingsUI::button(tx("dictation.settings.dictation.whisper.openSetup"),
                                                 weakly([](SettingsDictationPane& pane) {
                                                     if (pane.onOpenSetupAssistant) pane.onOpenSetupAssistant();
                                                 })));
    }
    note->setVisible(missing);
    return true;
}

// The same rule as the worker's, but run at once on the caller's thread.
bool SettingsDictationPane::previewModelPresent() const { return previewModelPresentAt(fieldText(previewModelField)); }

// ---- The question recheck's model ----

QPushButton* SettingsDictationPane::questionRecheckButton() {
    // Made on first use, so layout and updates can ask for it in either order and get the same
    // button.
    if (!questionRecheckButton_) {
        questionRecheckButton_ = SettingsUI::button({}, weakly([](SettingsDictationPane& pane) {
                                                        pane.handleQuestionRecheckDownload();
                                                    }));
        questionRecheckButton_->setObjectName("questionRecheckButton");
    }
    return questionRecheckButton_;
}

// Picks one of three states: running, with progress and a cancel button; failed, with the reason
// and a retry button; otherwise the offer to download. The last two show only while the recheck is
// ticked and no model is found for it, whereas a running download shows regardless.
void SettingsDictationPane::updateQuestionRecheckNote() {
    bool running = false;
    if (questionRecheckDownload) {
        // Refreshed first, so that running() and the phase read below are current.
        questionRecheckDownload->refresh();
        running = questionRecheckDownload->running();
    }
    const bool needsShowing = !QuestionRecheckRun::modelPath(fieldConfig()) && questionRecheck->isChecked();
    QPushButton* button = questionRecheckButton();
    // Taken before a branch shows or hides the button; the last line compares against it and
    // reports a layout change only when the button appeared or went away.
    const bool wasHidden = button->isHidden();
    const std::string sizeLabel = ModelStore::turbo().sizeLabel;
    if (running) {
        button->setText(tx("dictation.common.cancel"));
        setCaptionColour(*questionRecheckStatus, false);
        // Sets the status text at once, so the row does not wait for the next progress call.
        renderQuestionRecheckProgress();
        button->show();
        questionRecheckStatus->show();
    } else if (!questionRecheckDownload || questionRecheckDownload->phase.kind != ModelDownload::Phase::Kind::failed ||
               !needsShowing) {
        // Also reached when the row is to be hidden; the texts are then set anyway and simply not
        // seen.
        questionRecheckStatus->setText(tx("dictation.settings.dictation.questionRecheck.modelMissing", {sizeLabel}));
        button->setText(tx("dictation.settings.dictation.questionRecheck.download", {sizeLabel}));
        setCaptionColour(*questionRecheckStatus, true);
        button->setVisible(needsShowing);
        questionRecheckStatus->setVisible(needsShowing);
    } else {
        questionRecheckStatus->setText(QString::fromStdString(questionRecheckDownload->phase.failure));
        setCaptionColour(*questionRecheckStatus, true);
        button->setText(tx("dictation.setupAssistant.button.retry"));
        button->show();
        questionRecheckStatus->show();
    }
    if (button->isHidden() != wasHidden && onLayoutChanged) onLayoutChanged();
}

void SettingsDictationPane::renderQuestionRecheckProgress() {
    // A progress call that arrives after the download has stopped must not overwrite the offer or
    // the failure text.
    if (!questionRecheckDownload || !questionRecheckDownload->running()) return;
    questionRecheckStatus->setText(tx("dictation.settings.dictation.questionRecheck.downloading",
                                      {gigabytes(questionRecheckDownload->receivedBytes).toStdString(),
                                       gigabytes(std::max<int64_t>(questionRecheckDownload->expectedBytes, 1)).toStdString()}));
}

// A maker supplied through surroundings_ comes first, otherwise a real download that works with
// the pane's main queue.
std::shared_ptr<ModelDownload> SettingsDictationPane::makeDownload(const ModelAsset& asset) {
    if (surroundings_.makeDownload) return surroundings_.makeDownload(asset);
    return ModelDownload::make(asset, *surroundings_.mainQueue);
}

void SettingsDictationPane::handleQuestionRecheckDownload() {
    // One button starts and cancels; what a click does depends on the download's state, not on the
    // button's text.
    if (questionRecheckDownload && questionRecheckDownload->running()) {
        questionRecheckDownload->cancel();  // keeps what arrived for the next start
        return;
    }
    // Made once and kept, so a retry or a start after a cancel uses the same object. The callbacks
    // are set before the first start, so that no report from it is missed.
    if (!questionRecheckDownload) {
        questionRecheckDownload = makeDownload(ModelStore::turbo());
        questionRecheckDownload->onProgress = weakly([](SettingsDictationPane& pane) { pane.renderQuestionRecheckProgress(); });
        questionRecheckDownload->onPhaseChange = weakly([](SettingsDictationPane& pane) { pane.updateQuestionRecheckNote(); });
    }
    questionRecheckDownload->start();
    const ModelAsset vad = ModelStore::vad();
    // The second model is fetched only if the saved settings use it and no complete file is there.
    // It gets no callbacks, so the row reports the progress of the first download alone.
    if (Config::readFresh().whisperVAD && !ModelStore::isComplete(vad.destination(), vad.minimumBytes)) {
        if (!questionRecheckVADDownload) questionRecheckVADDownload = makeDownload(vad);
        if (!questionRecheckVADDownload->running()) questionRecheckVADDownload->start();
    }
    // Called after the start, so that the row turns to the running state without waiting for a
    // phase change.
    updateQuestionRecheckNote();
}

}  // namespace varnoli
