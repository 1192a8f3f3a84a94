#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/TrailingDebounce.h"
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
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace varnoli {

class ModelDownload;
class SettingsCard;
class SettingsCheckbox;
struct ModelAsset;
class SettingsDisclosureGroup;
class VarnoliNumberRow;
struct SettingsFormattingReset;

// The formatting pane: which model formats dictations, the prompt's style and its file, the
// context switches, the OpenAI-compatible service with its key and connection test, the on-device
// model's state with its download and test, and the voice-edit service. It holds no setting of its own: every control saves at
// once, the prompt 0.6 s after the last keystroke. Main thread only, except the connection tests.
class SettingsFormattingTab final : public QObject, public SettingsPaneController {
public:
    // The wait of the prompt's debounce (the main loop's when unset).
    explicit SettingsFormattingTab(TrailingDebounce::Wait wait = {});
    ~SettingsFormattingTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onLayoutChanged;
    // Asks whether a stored key may be deleted; the answer comes later (a sheet on the window
    // when unset). Tests answer in place of the user.
    std::function<void(const QString& message, const QString& detail, std::function<void(bool)> answer)> confirmRemoval;
    // Makes the on-device model's download; without it the card offers no download.
    std::function<std::shared_ptr<ModelDownload>(const ModelAsset&)> makeDownload;

    // ---- State as last loaded ----
    std::string backend = "apple";
    bool offersServer = false;
    bool serverFormatting = true;
    std::string formattingModel;
    std::string promptLanguage;
    std::string localModel;  // the "local_model" file the runtime loads

    // ---- Controls, for the window and the tests ----
    QLabel* backendNotice;
    QComboBox* whereServerPopUp;
    QLabel* whereCaption;
    SettingsCard* whereServerRows;
    SettingsCard* backendSection;
    QLabel* promptManagedNotice;
    QWidget* promptRows = nullptr;
    QLabel* autoStatus;
    SettingsCard* autoRows;
    QLabel* appleStatus;
    QLabel* appleTestResult;
    QPushButton* appleTestButton;
    QPushButton* onDeviceDownloadButton;  // downloads, cancels or retries the on-device model
    QLabel* onDeviceModelTitle;  // the model the download fetches
    QWidget* onDeviceDownloadRow;  // the download's row, shown while a download is offered
    std::shared_ptr<ModelDownload> onDeviceDownload;  // made at the first click
    SettingsCard* appleRows;
    QComboBox* openaiProviderPopUp;
    QComboBox* openaiEffortPopUp;
    QLineEdit* openaiBaseURLField;
    QComboBox* openaiModelField;
    std::unique_ptr<VarnoliNumberRow> openaiMaxTokens;
    std::unique_ptr<VarnoliNumberRow> openaiTimeout;
    QLineEdit* openaiKeyField;
    QPushButton* openaiKeyButton;
    QLabel* openaiKeyStatus;
    QLabel* openaiHint;
    QLabel* openaiTestResult;
    QPushButton* openaiTestButton;
    SettingsCard* openaiRows;
    QComboBox* voiceEditProviderPopUp;
    QComboBox* voiceEditEffortPopUp;
    QLineEdit* voiceEditBaseURLField;
    QComboBox* voiceEditModelField;
    QLineEdit* voiceEditKeyField;
    QPushButton* voiceEditKeyButton;
    QLabel* voiceEditKeyStatus;
    QLabel* voiceEditModelNote;
    QWidget* voiceEditSection = nullptr;  // only when the beta panes are shown at build time
    QPlainTextEdit* promptView;
    QComboBox* promptPresetPopUp;
    QLabel* promptPresetCaption;
    QLabel* promptAppleBodyNote;
    SettingsDisclosureGroup* promptDisclosure = nullptr;
    SettingsCheckbox* fixMisreadings;
    SettingsCheckbox* spokenPunctuation;

    // ---- Actions ----
    void handleWhereServer(int index);
    void handlePromptPreset(int index);
    void handleResetPrompt();
    void handleProvider(int index);
    void handleEffort(int index);
    void handleSaveOpenAIKey();
    void handleSaveVoiceEditKey();
    void handleTestOpenAI();
    void handleTestApple();
    void handleOnDeviceDownload();
    void handleVoiceEditProvider(int index);
    void handleVoiceEditEffort(int index);
    void promptTextChanged();
    void promptEditingEnded();
    void accountDidChange();
    // A text field's or combo box's text, trimmed and saved under its setting.
    void commit(QWidget* control, const QString& text);

    // ---- Refreshing what is shown ----
    void updateBackendVisibility();
    void updateAppleStatus();
    void renderOnDeviceProgress();
    void updateAppleBodyNote();
    void selectPromptPreset(const std::string& preset);
    void applyPromptPreset(const std::string& preset);
    void savePrompt(const std::string& preset);
    void updateKeyStatus();
    void updateVoiceEditRows();
    void updateVoiceEditModelNote();

    // Where the formatting key and the voice-edit key are kept for what the fields show now.
    using KeyPlace = OpenAIProviders::KeyItem;
    KeyPlace formattingKeyPlace() const;
    KeyPlace voiceEditKeyPlace() const;
    std::optional<OpenAIProvider> voiceEditProvider() const;
    // Reloads the settings, changes them and saves; tells onChange or onSaveFailed.
    bool save(const std::function<void(Config&)>& change);

    // What the connection tests ask: an error text, or none for a service that answered.
    static std::optional<std::string> probeOpenAI();
    static std::optional<std::string> probeApple();
    // The warning that the voice-edit model will not take effect; none when it will.
    static std::optional<std::string> voiceEditModelNoteFor(const Config& config);
    // "ja_JP" gives "ja".
    static std::string promptLanguageOf(const std::string& spokenLanguage);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void loadVoiceEditValues(const Config& config);
    void makeServiceControls();
    void makeOnDeviceControls();
    void onDeviceModelInstalled();
    void makePromptControls();
    void build();
    QWidget* makeBackendGroup();
    QWidget* makePromptGroup();
    QWidget* makeVoiceEditSection();
    void store(QLineEdit* field, const KeyPlace& place, QLabel* status);
    void writeKey(const std::string& key, const KeyPlace& place, QLabel* status);
    void runTest(QPushButton* button, QLabel* result, std::optional<std::string> (*probe)());
    void flushPendingPrompt();
    std::function<void()> weakly(std::function<void(SettingsFormattingTab&)> work);

    std::shared_ptr<SettingsFormattingReset> reset_;
    std::unique_ptr<TrailingDebounce> promptSaveWork_;
    QPointer<QWidget> view_;
    Subscription accountObserver_;
    std::shared_ptr<SettingsFormattingTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
