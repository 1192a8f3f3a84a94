#pragma once
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/Recognition/ModelAsset.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace varnoli {

class DecimalRow;
class MainQueue;
class ModelDownload;
class ModelFileCheck;
class SettingsCheckbox;
class SettingsDisclosureGroup;
class VarnoliNumberRow;
struct SettingsDictationTab;

// The settings pane for how dictation listens and recognises: the engine, the language, the
// microphone, the recording limits, the output keys, the question recheck with its model download,
// and the whisper program and model files. Every control saves at once; main thread only.
class SettingsDictationPane final : public QObject, public SettingsPaneController {
public:
    // What the pane takes from the program around it.
    struct Surroundings {
        // Where downloads and model checks report (the Qt event loop's own when unset).
        MainQueue* mainQueue = nullptr;
        // The selectable microphones, the stored choice kept (none listed when unset).
        std::function<std::vector<AudioInputDevices::Device>(const std::string& keeping)> microphones;
        // The desktop has a speech recogniser of its own ("apple" recognition runs on it).
        bool platformRecogniser = false;
        // The dictation service's account is signed in (never, when unset).
        std::function<bool()> serverSignedIn;
        // Makes one model download (ModelDownload::make on the main queue when unset).
        std::function<std::shared_ptr<ModelDownload>(const ModelAsset&)> makeDownload;
        // Asks the user for a file with this message; none when cancelled (an open panel when unset).
        std::function<std::optional<QString>(const QString& message)> chooseFile;
    };

    explicit SettingsDictationPane(Surroundings surroundings);
    ~SettingsDictationPane() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override {}
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onLayoutChanged;
    std::function<void()> onOpenSetupAssistant;

    // The account of the dictation service changed: the values are loaded afresh.
    void accountDidChange();

    // ---- Controls, for the window and the tests ----
    QComboBox* modelPopUp;
    QComboBox* recognitionPopUp;
    QLabel* recognitionStatus;
    QLineEdit* whisperCLIField = nullptr;
    QLineEdit* whisperModelField = nullptr;
    QComboBox* languagePopUp;
    QComboBox* inputDevicePopUp;
    QLineEdit* previewModelField = nullptr;
    QComboBox* finishPopUp;
    QComboBox* displayPopUp;
    QComboBox* newlinePopUp;
    SettingsCheckbox* switchInputSource;
    SettingsCheckbox* autoStopSilence;
    SettingsCheckbox* muteOutputWhileListening;
    std::unique_ptr<VarnoliNumberRow> maxRecordingSeconds;
    std::unique_ptr<DecimalRow> autoStopSilenceSeconds;
    SettingsDisclosureGroup* advancedSection = nullptr;
    QWidget* modelMissingNote;
    QLabel* modelRefusal;  // that a model file chosen with Choose… is being checked, or why it was not taken
    QWidget* previewMissingNote;
    QLabel* previewEngineCaption;
    SettingsCheckbox* questionRecheck;
    QLabel* questionRecheckStatus;
    SettingsCheckbox* screenContext;

    bool offersServerRecognition = false;
    bool serverRecognition = true;
    std::string recognitionBackend = "apple";
    std::vector<std::string> inputDeviceUIDs;
    std::vector<std::string> languageChoices;
    std::shared_ptr<ModelDownload> questionRecheckDownload;
    std::shared_ptr<ModelDownload> questionRecheckVADDownload;

    // The download, cancel and retry button of the question recheck, made on first use.
    QPushButton* questionRecheckButton();

    // ---- What the controls do ----
    // The default settings with the whisper model of the field, to judge it before it is saved.
    Config fieldConfig() const;
    // The engine that will really run: "apple" or "whisper".
    std::string resolved() const;
    // The engines the pop-up offers, in its order: without the desktop's own recogniser "apple" is
    // served by whisper, and one engine is one choice.
    std::vector<std::string_view> recognitionChoices() const;
    // Reloads the settings, changes them and saves; tells onChange or onSaveFailed.
    bool save(const std::function<void(Config&)>& change);

    void handleRecognitionChoice(int index);
    void handleLanguageChoice(int index);
    void handleInputDeviceChoice(int index);
    void handleModelChoice(int index);
    void handleQuestionRecheckDownload();
    void browseForCLI();
    void browseForModel();
    void browseForPreviewModel();
    void pathFieldEdited(QLineEdit* field);

    void rebuildRecognitionItems(const Config& config);
    void selectRecognitionItem();
    void updateEngineVisibility();
    void updateRecognitionStatus();
    void loadLanguageChoices(const Config& config);
    void loadInputDeviceChoices(const Config& config);
    void loadModelChoices(const Config& config);
    // Checks the model files off the window thread; the notes change when the answer comes.
    void updateModelNotes();
    // A model file is being read to judge it (a chosen one, or the notes' files).
    bool checkingModel() const;
    // Shows `text` in the note while `missing` (with a button to the setup assistant when it can
    // mend it); true when the note changed.
    bool fill(QWidget* note, bool missing, const QString& text, bool offerSetup = true);
    bool previewModelPresent() const;
    void updateQuestionRecheckNote();
    void renderQuestionRecheckProgress();

private:
    void makePathFields();
    void makePopUps();
    void makeCheckboxes();
    void build();
    QWidget* makeAdvancedSection();
    std::optional<QString> chooseFile(const QString& message);
    // Puts a file the user chose into the field and saves it; false when the user cancelled.
    bool browse(QLineEdit* field, const char* messageKey, std::string Config::*setting);
    std::shared_ptr<ModelDownload> makeDownload(const ModelAsset& asset);
    // Applies the check of a model file chosen with Choose…: taken, or refused with the reason.
    void modelFileChecked(const QString& path, const std::optional<std::string>& refusal);
    // A model chosen otherwise (the pop-up, the field) drops the check of a file chosen before.
    void dropChosenModelCheck();
    // Shows `text` under the model field (in orange when `warning`), or hides it.
    void showModelRefusal(const std::optional<QString>& text, bool warning = true);
    void showModelNotes(const std::optional<QString>& modelNote, bool offerSetup, bool previewMissing);
    std::function<void()> weakly(std::function<void(SettingsDictationPane&)> work);

    Surroundings surroundings_;
    std::shared_ptr<SettingsDictationTab> tab_;
    QPointer<QWidget> view_;  // the window that hosts the pane may delete it first
    QPushButton* questionRecheckButton_ = nullptr;
    QWidget* questionRecheckRow_ = nullptr;
    std::shared_ptr<SettingsDictationPane*> self_;  // what closures hold weakly
    std::unique_ptr<MainQueue> ownMainQueue_;  // where none was given
    std::unique_ptr<ModelFileCheck> chosenModelCheck_, modelNotesCheck_;
};

// "%.1f GB" of a byte count, 1 GB being 2^30 bytes.
QString gigabytes(int64_t bytes);
// A caption in the secondary colour, or in the warning orange.
void setCaptionColour(QWidget& caption, bool warning);

}  // namespace varnoli
