#pragma once
#include "tebrin/Dictation/Common/HotkeyCommand.h"
#include "tebrin/Dictation/Keys/HotkeyHolder.h"
#include "tebrin/Dictation/Settings/ui/SettingsAlert.h"
#include "tebrin/Dictation/Settings/ui/ShortcutRecorder.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/Config.h"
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

namespace varnoli {

class InlineCallout;
class SettingsCheckbox;
struct SettingsHotkeysReset;

// The clipboard sections the Shortcuts tab appends under the dictation keys (built by the window).
struct KeyboardShortcutSections {
    QWidget* globalHistory = nullptr;
    QWidget* history = nullptr;
    QWidget* transforms = nullptr;
    QWidget* fixedOperations = nullptr;
};

// One line of the keys pane that edits one dictation trigger: a pop-up of choices and a recorder
// shown while a combination is recorded.
class HotkeyTriggerRow {
public:
    virtual ~HotkeyTriggerRow() = default;
    QComboBox* popUp = nullptr;
    std::unique_ptr<ShortcutRecorder> recorder;

    virtual std::string title() const = 0;
    virtual std::string fallback() const = 0;  // offered when the setting holds no combination
    virtual bool allowsGestures() const = 0;
    virtual HotkeyHolder holder() const = 0;
    virtual std::string trigger(const Config& config) const = 0;
    virtual void setTrigger(const std::string& value, Config& config) const = 0;
    // The value itself when it is a combination, else the fallback.
    std::string combination(const std::string& value) const;
};

// The dictation keys pane: the five voice-key slots, the five hotkey commands and the switches
// that go with them; on the Shortcuts tab followed by the clipboard shortcut sections. The basic
// page and the sticky-notes and translation panes make one without sections and show a few of
// its controls. Every change is saved at once, after the clash check. Main thread only.
class SettingsHotkeysTab final : public QObject, public SettingsPaneController {
public:
    class ModeRow final : public HotkeyTriggerRow {
    public:
        explicit ModeRow(RecordSlot slot);
        RecordSlot slot;
        QLabel* recordingHint;
        QComboBox* pressPopUp;
        QLabel* behaviorCaption;
        std::string title() const override;
        std::string fallback() const override;
        bool allowsGestures() const override { return true; }
        HotkeyHolder holder() const override { return HotkeyHolder::of(slot); }
        std::string trigger(const Config& config) const override;
        void setTrigger(const std::string& value, Config& config) const override;
    };

    class ActionRow final : public HotkeyTriggerRow {
    public:
        explicit ActionRow(HotkeyCommand action);
        HotkeyCommand action;
        std::string title() const override;
        std::string fallback() const override { return action.defaultTrigger(); }
        bool allowsGestures() const override { return false; }
        HotkeyHolder holder() const override { return HotkeyHolder::command(action.label); }
        std::string trigger(const Config& config) const override { return action.trigger(config); }
        void setTrigger(const std::string& value, Config& config) const override { action.setTrigger(value, config); }
    };

    using Change = std::function<void(Config&)>;

    explicit SettingsHotkeysTab(std::optional<KeyboardShortcutSections> shortcutSections = std::nullopt);
    ~SettingsHotkeysTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void(bool)> onRecordingChanged;
    std::function<void()> onLayoutChanged;
    std::function<void()> onResetClipboardShortcuts;
    std::function<void()> onClipboardKeysChanged;
    std::function<void()> onOpenKeyPane;
    // Shows the clash dialog; tests answer in place of the user.
    SettingsAlertPresenter presentAlert = presentSettingsAlert;

    std::optional<KeyboardShortcutSections> shortcutSections;
    std::vector<std::unique_ptr<ModeRow>> rows;
    std::vector<std::unique_ptr<ActionRow>> actionRows;
    std::vector<std::unique_ptr<ActionRow>> stickyRows;
    std::vector<std::unique_ptr<ActionRow>> transcriptRows;
    QLabel* noShortcutNote;
    QWidget* noShortcutRow = nullptr;
    InlineCallout* duplicateCallout;
    InlineCallout* sessionCallout = nullptr;  // only in a Wayland session
    std::string shownDuplicateDetail;
    SettingsCheckbox* voiceEditOnSelection;
    SettingsCheckbox* enterCommit;
    SettingsCheckbox* escCancel;
    QLabel* translateTargetCaption;
    QComboBox* voiceKeyPopUp = nullptr;
    QLabel* voiceKeyCaption = nullptr;
    QLabel* voiceKeySessionNotice = nullptr;  // under the basic page's voice key, in a Wayland session

    std::vector<HotkeyTriggerRow*> allRows() const;
    std::vector<ModeRow*> dedicatedRows() const;
    ModeRow* modeRow(RecordSlot slot) const;

    // The basic page's voice-key pop-up and its caption, made on the first call.
    std::vector<QWidget*> basicPageVoiceKeyControls();
    // The views of the row of this holder, for a pane that embeds it; none when no row has it.
    std::optional<std::vector<QWidget*>> paneRowControls(const HotkeyHolder& holder);

    // ---- Rows ----
    void buildTrigger(HotkeyTriggerRow& row, const std::string& spec, const std::optional<Config>& config);
    void refreshPress(ModeRow& row, const std::string& key, RecordPress press);
    void setRecorderVisible(bool visible, HotkeyTriggerRow& row);
    void refreshNotices(const Config& config);
    void refreshVoiceKey(const Config& config);

    // ---- Saving and clashes ----
    bool commit(const Change& change);
    void commitChoice(HotkeyTriggerRow& row, const Change& change, std::function<void()> applied);
    void commitChoice(const std::vector<HotkeyHolder>& holders, const std::string& title,
                      const std::function<std::string(const Config&)>& keyName, QWidget* window, const Change& change,
                      std::function<void()> applied);
    static std::string clashKeyName(const HotkeyTriggerRow& row, const Config& config);
    void handleTrigger(QComboBox* sender);
    void handlePress(QComboBox* sender);
    void handleVoiceKey(QComboBox* sender);
    void handleVoiceEditOnSelection();
    void handleEnterCommit();
    void handleEscCancel();

    // ---- Titles, also used outside the pane ----
    static const std::vector<RecordPress>& pressOrder();  // toggle, hold
    static std::string actionTitle(const HotkeyCommand& command);
    static std::string holderTitle(const HotkeyHolder& holder);
    static std::string singleKeyTitle(const std::string& key);
    // The single keys a voice-key pop-up or menu offers, in the stored order: one choice for each
    // key of this keyboard. The right Command key is Right Ctrl here, which is the fn key already,
    // so it is not offered again; a stored value reads as the choice of its key.
    static std::vector<std::string_view> voiceKeyChoices();
    static std::string_view voiceKeyChoice(std::string_view stored);
    static std::string triggerName(const std::string& trigger);
    static std::string behaviorCaption(const std::string& key, RecordPress press);
    static std::string voiceKeyCaptionText(const Config& config);
    static QString translateTargetText(const Config& config);

private:
    QWidget* build();
    QWidget* makeUsageDisclosure();
    void wireRow(HotkeyTriggerRow& row);
    void recorderStateChanged(HotkeyTriggerRow& row, bool recording);
    void moveKey(const std::vector<HotkeyHolder>& holders, const std::string& keyName,
                 const std::vector<HotkeyHolder>& displaced, const std::vector<HotKey::ShortcutIdentity>& shortcuts,
                 const Change& change);
    std::function<void()> weakly(std::function<void(SettingsHotkeysTab&)> work);

    QPointer<QWidget> view_;
    std::shared_ptr<SettingsHotkeysReset> reset_;
    std::shared_ptr<SettingsHotkeysTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
