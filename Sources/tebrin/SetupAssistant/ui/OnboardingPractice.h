#pragma once
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Common/RecordSlot.h"
#include "tebrin/Dictation/Settings/ui/SettingsAlert.h"
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Dictation/Setup/SetupStep.h"
#include "tebrin/Home/HomeVoiceKey.h"
#include "tebrin/SetupAssistant/ui/HotkeyProbe.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace varnoli {

struct Config;
class MicLevelMeter;
class PracticeHelpView;
class PracticePage;
class SetupKeyCheck;
struct SelfDictationTarget;

// The assistant's two practice steps: which voice key each one teaches, the key probe while a
// practice page is on screen, the practice field as the target of dictation, how each try is
// judged, the help with its microphone level, and choosing another key. It reaches the window
// only through its Host, and hears the voice keys and the microphone's levels through the key
// check. Main thread.
class OnboardingPractice {
public:
    // A voice slot's key as the practice pages use it.
    struct HotkeyMode {
        RecordSlot slot = RecordSlot::voiceHold;
        std::string key;   // "none", a single key ("fn", "option" ...) or a combination
        std::string spec;  // what the probe watches: "fn:hold", "option:toggle", or the combination
        bool isUnbound = false;
        HomeVoiceKey voiceKey() const;
        bool operator==(const HotkeyMode&) const = default;
    };

    // A page's server-trouble box, as the window makes it: its view, and showing or hiding a trouble.
    struct Notice {
        QWidget* view = nullptr;
        std::function<void(const SetupServerTrouble& trouble)> show;
        std::function<void()> hide;
    };

    struct Host {
        std::function<bool()> isOpen;
        std::function<SetupStepID()> selected;
        std::function<std::vector<SetupStepID>()> stepIDs;
        std::function<SetupFacts()> facts;
        std::function<void(SetupStepID)> select;
        std::function<void()> updateDerivedState, updateChrome, refresh;
        std::function<QWidget*()> window, helpAnchor;
        std::function<Notice()> makeServerNotice;
        std::function<bool()> serverSignInNeeded;
        std::function<bool()> microphoneGranted;
        std::function<void(const std::string& tab)> openSettings;
        std::function<void()> configChanged, saveFailed, clipboardHotKeyChanged;
        std::function<void()> showTroubleHelp;  // at its microphone topic
        // The microphones to offer: (source name, display name), and the help's level meter.
        std::function<std::vector<std::pair<std::string, std::string>>()> microphones;
        std::function<void(const std::string& uid)> chooseMicrophone;
        MicLevelMeter* helpMeter = nullptr;
        // The target of dictation the practice field takes while a practice page shows; none:
        // the field takes no dictation.
        SelfDictationTarget* dictationTarget = nullptr;
        SettingsAlertPresenter presentAlert = presentSettingsAlert;
    };

    OnboardingPractice(Host host, HotkeyProbe::MakeTap makeTap, SetupKeyCheck& keyCheck);
    ~OnboardingPractice();

    // ---- Keys ----
    static std::vector<HotkeyMode> hotkeyModes(const Config& config);
    void setHotkeyModes(std::vector<HotkeyMode> modes) { modes_ = std::move(modes); }
    const std::vector<HotkeyMode>& modes() const { return modes_; }
    std::optional<HotkeyMode> mode(SetupStepID step) const;
    void chooseKey(const std::string& key);
    void handleChangeKey(QWidget* sender);
    void handleOtherKeys();
    void handleUseOption();
    void saveKeys(const std::map<RecordSlot, std::string>& keys);
    // The plain and formatted slots that still hold their shipped key and press (`shipped`, a new
    // installation's settings): a practice frees them for the voice keys.
    static std::vector<RecordSlot> dedicatedKeysToRelease(const Config& config, const Config& shipped);
    void releaseDedicatedKeys();
    std::function<Config()> shippedSettings;  // a new installation's settings; tests give others

    // ---- Pages and tries ----
    QWidget* page(SetupStepID step);
    PracticePage* practicePage(SetupStepID step);
    void updatePracticeSteps();
    void applyLiveParts(bool practising);
    void stopLiveParts();
    void dictationPhaseChanged(bool recording);
    void dictationEnded(const RecognitionRoutingDecision::Ending& ending);
    bool receiveDictation(const std::string& text);
    void handleTryAgain();
    bool practiceDone(SetupStepID step) const { return heard_.contains(step); }
    bool dictationTried() const { return dictationTried_; }
    const std::set<SetupStepID>& missed() const { return missed_; }
    std::optional<SetupServerTrouble> troubleShown(SetupStepID step) const;

    // ---- Help ----
    void showHelp();
    void closeHelp();
    bool helpShown() const { return helpPopover_ && !helpPopover_->isHidden(); }
    PracticeHelpView* help() const { return help_; }
    void applyHelpMeter();
    void handleMoreHelp();
    void handleSkipPractice();

    // ---- Probe ----
    HotkeyProbe& probe() { return probe_; }
    void applyProbe(bool on);
    void keyStateChanged(const ProbeKeyState& state);
    void startFnWait();
    void keyDidArrive(DictationMode mode, bool handsFree);
    bool fnMissing(const HotkeyMode& mode) const;
    const ProbeKeyState& latestKeyState() const { return latestKeyState_; }
    bool fnHasArrived() const { return fnHasArrived_; }
    bool isFnWaiting() const { return fnTimer_ != nullptr; }
    // The fn wait ran out (the timer's work, also for tests).
    void fnWaitEnded();

private:
    void tryBeganTheOtherWay(PracticePage& page);
    void practiceWorked(PracticePage& page, const QString& text);
    void tryHeardNothing();
    void tryFoundNoModel(const std::string& flash);
    bool onPracticeStep() const;
    void dropHelp();
    void applyDictationTarget();

    Host host_;
    SetupKeyCheck& keyCheck_;
    HotkeyProbe probe_;
    std::vector<HotkeyMode> modes_;
    std::map<SetupStepID, QString> heard_;
    std::set<SetupStepID> missed_;
    std::map<SetupStepID, QString> trouble_;
    std::map<SetupStepID, QString> copied_;  // nothing fills it
    std::unique_ptr<PracticePage> holdPage_, handsFreePage_;
    std::map<SetupStepID, Notice> notices_;
    std::map<SetupStepID, SetupServerTrouble> shownTrouble_;
    bool listening_ = false;
    bool recognizing_ = false;  // from the end of a try's recording until its dictation ends
    bool dictationTried_ = false;
    bool targetInstalled_ = false;
    QPointer<QWidget> helpPopover_;
    PracticeHelpView* help_ = nullptr;
    bool fnSeen_ = false, otherKeySeen_ = false, fnWaitedLong_ = false, fnHasArrived_ = false;
    std::unique_ptr<QTimer> fnTimer_;
    ProbeKeyState latestKeyState_;
    std::shared_ptr<OnboardingPractice*> self_;
};

}  // namespace varnoli
