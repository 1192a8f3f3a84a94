#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/TrailingDebounce.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace varnoli {

class MainQueue;
class ModelDownload;
class SettingsCard;
class SettingsDisclosureGroup;
class SettingsHotkeysTab;
struct SettingsTranslationReset;

// The translation pane: the output language of translating dictations, the key that starts one,
// where translation runs (this computer's on-device model, or the dictation service for a
// signed-in user), whether the model can translate the pair here with its download, a test
// translation, and the service's translation prompt.
// Every control saves at once, the prompt 0.6 s after the last keystroke. Main thread only, except
// the test translation.
class SettingsTranslationTab final : public QObject, public SettingsPaneController {
public:
    using Status = TranslationLanguages::Status;
    // Translation on this computer as the pane asks it: the on-device model's state, the pair's
    // status, the model's download and the translation; `systemService` is the real one.
    struct Service {
        std::function<LanguageModelAvailability()> model;  // the on-device model's state now
        std::function<std::string()> failureReason;        // why it failed to load
        std::function<std::optional<Status>(const std::string& source, const std::string& target)> cached;
        // Answers on the main thread.
        std::function<void(const std::string& source, const std::string& target,
                           std::function<void(std::optional<Status>)> answer)> check;
        // The model's download for the settings (ModelDownload on the main queue).
        std::function<std::shared_ptr<ModelDownload>(const Config& config)> makeDownload;
        Translator::Using translate;  // on a worker thread; unset: the on-device model
    };
    static Service systemService(MainQueue& main);

    // The real service (on the Qt main queue) when none is given; the prompt's debounce waits
    // on the main loop when `wait` is unset.
    explicit SettingsTranslationTab(bool showsKey, std::optional<Service> service = std::nullopt,
                                    TrailingDebounce::Wait wait = {});
    ~SettingsTranslationTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onLayoutChanged;
    std::function<void(bool)> onRecordingChanged;
    std::function<void()> onClipboardKeysChanged;

    // ---- State as last loaded ----
    std::vector<std::string> languageChoices;  // the stored value of each pop-up item
    bool offersServer = false;
    bool serverTranslation = true;
    int languagesLook = 0;
    bool downloading = false;  // the model's download runs
    std::shared_ptr<ModelDownload> download;  // made by the first download

    // ---- Controls, for the window and the tests ----
    std::unique_ptr<SettingsHotkeysTab> keys;
    QComboBox* languagePopUp;
    QLabel* languageEcho;
    QComboBox* whereServerPopUp;
    SettingsCard* whereServerRows;
    SettingsCard* translationRows;
    QLabel* backendNotice;
    QLabel* languagesStatus;
    QPushButton* downloadButton;
    QLabel* status;
    QLabel* testResult;
    QPushButton* testButton;
    QPlainTextEdit* promptView;
    SettingsDisclosureGroup* promptGroup;

    // ---- Actions ----
    void handleLanguageChoice(int index);
    void handleWhereServer(int index);
    void handleDownload() { startDownload(); }
    void handleTest();
    void handleResetPrompt();
    void accountDidChange();

    // ---- Refreshing what is shown ----
    void loadLanguageChoices(const Config& config);
    void updateLanguageEcho(const Config& config);
    void updateStatus(const Config& config);
    void updateLanguages(const Config& config);
    void showLanguages(std::optional<Status> status, const Config& config, bool checking);
    // Starts the model's download, or cancels the one under way (what arrived is kept for a resume).
    void startDownload();
    void renderProgress();
    void useDownloadedModel();
    void savePrompt();

    // The sentence the test translates, for a spoken language.
    static std::string sampleSentence(const std::string& spokenLanguage);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void makeControls();
    QWidget* build();
    QWidget* makePromptGroup();
    void fillPrompt();
    bool save(const std::function<void(Config&)>& change);
    std::function<void()> weakly(std::function<void(SettingsTranslationTab&)> work);

    std::unique_ptr<MainQueue> ownQueue_;  // the Qt main queue behind the real service
    Service service_;
    std::shared_ptr<SettingsTranslationReset> reset_;
    std::unique_ptr<TrailingDebounce> promptSaveWork_;
    QPointer<QWidget> view_;
    Subscription accountObserver_;
    std::shared_ptr<SettingsTranslationTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
