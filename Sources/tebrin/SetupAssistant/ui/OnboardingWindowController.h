#pragma once
#include "tebrin/Dictation/Recognition/ModelAsset.h"
#include "tebrin/Dictation/Setup/SetupWizard.h"
#include "tebrin/Settings/Config.h"

#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QFrame;
class QTimer;
class QWidget;

namespace varnoli {

class ConsentChoiceView;
struct DynamicColor;
class MainQueue;
class DownloadRingView;
class FittingLabel;
class MicrophoneFigure;
class ModelDownloadRow;
class ModelFileCheck;
class TroubleHelp;
class OnboardingButton;
class OnboardingFigureControl;
class OnboardingLink;
class OnboardingPageView;
class OnboardingSwitch;
class OnboardingWindow;
class PillButton;
class SetupKeyCheck;
class SetupServerTroubleNotice;
class SetupSuccessMark;
class SuccessLine;
class SymbolImage;
class WizardRootView;
class OnboardingPractice;
struct SelfDictationTarget;

// The setup assistant: one window of fixed width showing one page per step, with Back, the main
// button, a step counter and a help link below. After every event it derives its whole state
// again from the system and the settings. It reaches the application only through the callbacks
// below. Main thread.
class OnboardingWindowController {
public:
    enum class PermissionKind { microphone, accessibility };
    static constexpr int contentWidth = 880, tallestContent = 560, shortestContent = 400;
    static constexpr const char* nextButtonIdentifier = "setupAssistant.footer.next";
    static constexpr const char* backButtonIdentifier = "setupAssistant.footer.back";
    static constexpr const char* microphoneAskButtonIdentifier = "setupAssistant.microphone.ask";
    static constexpr const char* microphoneSettingsButtonIdentifier = "setupAssistant.microphone.openSettings";
    static constexpr const char* microphoneFigureIdentifier = "setupAssistant.microphone.figure";
    static constexpr const char* accessibilityFigureIdentifier = "setupAssistant.accessibility.figure";

    // How the grants are read. This desktop asks no permission to record: the microphone is
    // granted while the sound server names one that a recording would use (its name; none when
    // none answers; unset, the window asks the server itself). Accessibility is whether key events
    // can be posted.
    struct Grants {
        std::function<std::optional<std::string>()> microphone;
        std::function<bool()> accessibility = [] { return false; };
    };

    // The key check is the one the voice keys report to; it outlives the window.
    explicit OnboardingWindowController(SetupKeyCheck& keyCheck);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    // ---- The application's side ----
    std::function<void()> onSetupChanged, onConfigChanged, onSaveFailed, onClipboardHistoryChanged,
        onClipboardHotKeyChanged, onCompleted;
    std::function<void(const std::string& tab)> onOpenSettings;
    Grants grants;
    MainQueue* mainQueue = nullptr;  // required before show(): downloads report on it
    // Whether a hold and a hands-free voice key are bound (both when unset), and what runs while a
    // practice page is on screen (told false when it leaves).
    std::function<bool(const Config&)> holdKeyBound, handsFreeKeyBound;
    std::function<void(bool practising)> onPractising;
    // The dictation's target for our own window, which the practice field takes while a practice
    // page shows; none: dictations never reach the field.
    SelfDictationTarget* dictationTarget = nullptr;
    // The practice pages: their help, and a change of their service notices; the notices they
    // made with makeServerNotice().
    std::function<void()> showPracticeHelp, onServerNoticeChanged;
    std::vector<SetupServerTroubleNotice*> serverNotices;
    std::function<double()> now;  // seconds since 1970
    // Opens a folder or an address with the desktop and tells `opened` on the main queue whether
    // it opened; tests replace it.
    std::function<void(const std::string& place, std::function<void(bool opened)> opened)> openAddress;
    // Asks for a model file under this title and hands over the chosen path; unset, a file dialog
    // over the window asks (tests answer themselves).
    std::function<void(const std::string& title, std::function<void(const std::string& path)> chosen)> chooseFile;

    void show();
    void select(SetupStepID step);
    void cancelDownloads();
    // The dictation's phase and a dictation that ended without text ("failed", "keptForRetry",
    // "nothingTranscribed", "cancelled"), for the practice pages.
    void dictationPhaseChanged(bool recording);
    void dictationEnded(const std::string& ending);
    std::function<void(bool recording)> practicePhaseChanged;
    std::function<void(const std::string& ending)> practiceEnded;
    bool isOpen() const { return isOpen_; }
    SetupStepID selected() const { return selected_; }
    // The step the window was closed at by the user's hand, where it opens again; none after the
    // finish (or before a first close).
    std::optional<SetupStepID> leftAt() const { return leftAt_; }
    const SetupFacts& facts() const { return facts_; }
    QWidget* window() const;
    // The practice steps, their pages, probe and key choice (OnboardingPracticeWiring.cpp).
    OnboardingPractice* practice() const;

    // The content height for a screen's visible height and a title bar: at most 560, at least 400.
    static int contentHeight(double visibleHeight, double titleBar);
    // The models to offer with these settings: none with the platform recogniser.
    static std::vector<ModelAsset> modelAssets(const Config& config);
    // The same, each with the setting a file of the user's goes to (none for the voice-activity
    // model, which no setting names).
    struct OfferedModel {
        ModelAsset asset;
        std::string Config::* setting = nullptr;
    };
    static std::vector<OfferedModel> offeredModels(const Config& config);
    static std::string welcomeLead(const struct HomeVoiceKey& key);
    static std::string privacyLine(const SetupPrivacy& privacy);
    // The entries (identifier, name) of a microphone menu and the selected index.
    struct MicrophoneEntries {
        std::vector<std::pair<std::string, std::string>> entries;
        int selected = 0;
    };
    static MicrophoneEntries microphoneEntries(const std::string& stored,
                                               const std::vector<std::pair<std::string, std::string>>& devices,
                                               const std::string& defaultName, const std::string& missingName);

    // ---- Used by the pages ----
    void refresh();
    void updateDerivedState();
    SetupFooter currentFooter() const;
    void updateChrome();
    void applyLiveParts();
    void stopLiveParts();
    void buildRows(const Config& config);
    void showPage(SetupStepID step);
    void rememberStep();
    void applyLaunchAtLoginDefault();
    OnboardingPageView* page(QWidget* figure, FittingLabel* title, FittingLabel* lead, std::optional<double> bottom);
    FittingLabel* titleLabel();
    FittingLabel* leadLabel(double size = 14, double minSize = 13, double wrapSize = 13);
    // A note of one size that wraps into at most `lines` lines of `width`.
    static FittingLabel* noteLabel(double size, const DynamicColor& color, double width, int lines,
                                   Qt::Alignment alignment = Qt::AlignHCenter);
    void open(const std::string& address);
    const std::vector<std::unique_ptr<ModelDownloadRow>>& rows() const { return rows_; }
    bool downloadAllActive() const { return downloadAllActive_; }
    // A model file the user chose is being read to judge it.
    bool checkingModelFile() const;

    // Actions.
    void handleBack();
    void handleNext();
    void handleHelp();
    void handleLaunchAtLogin();
    void handleDownloadAll();
    void handleMicrophoneAsk();
    void handleMicrophoneSettings();
    void handleAccessibilityButton();
    void handleShowOptionalModels();
    // "Choose a model file…" of the row whose file the setting names; the chosen file is checked on
    // a worker while the row says so, then named by the setting, or refused in the row.
    void handleChooseModelFile(std::string Config::* setting);
    void modelFileChosen(std::string Config::* setting, const std::string& path);
    void modelFileChecked(std::string Config::* setting, const std::string& path, const std::optional<std::string>& refusal);
    // The rows whose file the setting names.
    void forRowsOf(std::string Config::* setting, const std::function<void(ModelDownloadRow&)>& act);
    void languageModelInstalled(const std::filesystem::path& file);

    // The window's own events.
    bool windowShouldClose();
    void windowWillClose();
    void windowDidBecomeKey();

    // Model step.
    void startRequiredDownloadIfNeeded();
    void startNextMissingDownload();
    void refreshWhisperCLI();
    void updateModelSummaries();
    void applyModels();
    std::unique_ptr<SetupServerTroubleNotice> makeServerNotice();
    void leaveServerForThisMac();
    static bool serverSignInNeeded();

    // Permission steps.
    void applyPermissionSteps();
    void applyPermissionPoll();
    void permissionCameIn(PermissionKind kind);

private:
    friend class OnboardingWindow;
    void makeWindow();
    void buildContent();
    void buildPages();
    OnboardingPageView* welcomePage();
    OnboardingPageView* finishPage();
    OnboardingPageView* microphonePage();
    OnboardingPageView* accessibilityPage();
    OnboardingPageView* modelsPage();
    void celebrateFinish();
    void fillRowStacks();
    // The row's reports to the page: its state, the ring's fraction, the end of its download.
    void wireRow(ModelDownloadRow& row, std::string Config::* setting);
    // What could not be opened, for the help to say: why, and the path or address to copy.
    struct OpenFailure {
        std::string message, place;
    };
    void showTroubleHelp(int topic, const std::optional<OpenFailure>& failure = std::nullopt);
    // Opens a folder or an address; where nothing opens it, the help's log topic says so (the text
    // of `failureKey`) and shows the place to copy.
    void openOrShowPlace(const std::string& place, const char* failureKey);
    // Starts the desktop's sound settings at its input page; false (logged) when none is
    // installed or it did not start.
    bool openSoundSettings();
    void showHelpPopover(QWidget* content, QWidget* keyboardFocus = nullptr);
    void applyFinishState();
    void applyLaunchAtLoginDefaultOnLeaving();
    void applyClipboardHistoryState(const Config& config);
    void showLaunchNote(const std::string& text, bool warning);
    void cancelRowDownloads(bool keepResumeData);
    void celebrateGrant(PermissionKind kind);
    void closeHelp();
    ModelDownloadRow* requiredRow() const;
    bool anyRowRunning() const;

    // The frame.
    SetupKeyCheck& keyCheck_;
    QPointer<OnboardingWindow> window_;
    int builtWindowHeight_ = tallestContent;
    bool isOpen_ = false;
    QPointer<WizardRootView> root_;
    QPointer<OnboardingPageView> pageHolder_;
    QPointer<OnboardingButton> nextButton_, backButton_;
    QPointer<OnboardingLink> helpLink_;
    QPointer<FittingLabel> countLabel_;
    std::map<SetupStepID, QPointer<QWidget>> pages_;
    QPointer<FittingLabel> welcomeLead_, privacyLine_;
    SetupStepID selected_ = SetupStepID::welcome;
    std::vector<SetupWizard::Step> steps_;
    SetupFacts facts_;
    std::optional<SetupFacts> reportedFacts_;
    bool micGranted_ = false, axGranted_ = false;
    QPointer<QWidget> helpPopover_;
    QPointer<TroubleHelp> troubleHelp_;  // the trouble help last shown in the popover
    QPointer<SetupSuccessMark> finishMark_;
    QPointer<OnboardingSwitch> launchAtLogin_;
    QPointer<FittingLabel> launchNote_;
    bool finishCelebrated_ = false;
    QPointer<ConsentChoiceView> useHistoryChoice_, declineHistoryChoice_;
    bool terminating_ = false;
    bool closeConfirmed_ = false;
    bool warnsOnClose_ = true;  // false when it was opened after setup was finished
    std::optional<SetupStepID> leftAt_;
    bool sawMicrophoneStep_ = false;

    // Permission steps.
    QPointer<OnboardingButton> micAskButton_, micSettingsButton_, axButton_;
    QPointer<SuccessLine> micGrantedLine_, axGrantedLine_;
    QPointer<OnboardingFigureControl> micFigure_, axFigure_;
    QPointer<MicrophoneFigure> micPicture_;
    std::optional<std::string> microphoneName_;  // the microphone that answers, as last read
    QPointer<FittingLabel> micCaption_, axCaption_;
    QPointer<SymbolImage> axState_;
    std::set<PermissionKind> awaitingReturn_, returnedWithoutGrant_;
    QPointer<QTimer> permissionPoll_;
    bool trustRequested_ = false;

    // Model step.
    std::vector<std::unique_ptr<ModelDownloadRow>> rows_;
    QPointer<QWidget> requiredRowsStack_, optionalRowsStack_;
    QPointer<OnboardingLink> optionalToggle_;
    QPointer<FittingLabel> modelsTitle_, modelsLead_;
    QPointer<FittingLabel> modelsNote_, whisperCLIStatus_, appleUnsupportedNote_, modelsSummary_;
    QPointer<DownloadRingView> ring_;
    bool usesAppleRecognition_ = false;
    bool downloadAllActive_ = false;
    ModelDownloadRow* queuedRow_ = nullptr;
    std::set<const ModelDownloadRow*> downloadAllTried_;  // the rows this round of "Download All" started
    std::vector<std::string Config::*> rowSettings_;  // beside rows_: the setting of each row's file
    // The check of a file the user chose, one for each setting that names a file (the model's, the
    // preview model's, the language model's), made on first use.
    std::vector<std::pair<std::string Config::*, std::unique_ptr<ModelFileCheck>>> fileChecks_;
    ModelFileCheck& fileCheck(std::string Config::* setting);
    bool whisperCLIReady_ = false;
    QPointer<PillButton> downloadAllButton_;

    // Practice steps (kept by the practice pages).
    bool dictationTried_ = false;
    std::map<SetupStepID, int> practiceHeard_;
    struct PracticeParts;
    std::shared_ptr<PracticeParts> practiceParts_;
    void attachPractice();

    // Views placed centred on a page, at a top (or a middle) below the page's top.
    struct Placement {
        QPointer<QWidget> view;
        double y = 0;
        bool middle = false;
    };
    std::map<QWidget*, std::vector<Placement>> placements_;
    void placeCentred(QWidget* view, QWidget* page, double y, bool middle);
    void relayout(QWidget* page);
    QPointer<QWidget> closeSheet_;

    std::shared_ptr<OnboardingWindowController*> self_ = std::make_shared<OnboardingWindowController*>(this);

protected:
    // A callback that does nothing once the controller is gone.
    template <typename F>
    std::function<void()> weakly(F body) {
        return [weak = std::weak_ptr<OnboardingWindowController*>(self_), body] {
            if (auto self = weak.lock()) body(**self);
        };
    }
};

}  // namespace varnoli
