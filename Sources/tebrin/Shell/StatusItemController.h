#pragma once
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/Keys/StandingKeyClash.h"
#include "tebrin/Desktop/StatusMenuModel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// The status item's state and menu, without the tray: the fixed rows, the dynamic ones (pause,
// flashed messages, warnings, microphones, the popup shortcut) and the four slots. Every row that
// acts calls one of the callbacks, which the application sets. The tray view (ui/StatusItemView)
// draws what this holds and calls menuWillShow() before the menu opens. Main thread only.
class StatusItemController {
public:
    using Slot = StatusMenuModel::Slot;
    using Callback = std::function<void()>;
    struct Microphone {
        std::string uid, name;
    };
    // Runs work after a number of seconds on the main thread; the application passes a Qt timer,
    // tests keep the work and run it themselves.
    using Scheduler = std::function<void(double seconds, std::function<void()> work)>;
    enum class IconState { idle, warning };

    explicit StatusItemController(Scheduler scheduleAfter);
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    Callback onShowHistory, onOpenSettings, onOpenHome, onOpenDictionary, onOpenShortcutSettings,
        onRequestAccessibility, onOpenAISettings, onOpenAbout, onCheckForUpdates, onTogglePauseRecording,
        onSkipNextCopyOnce, onMenuNeedsUpdate, onOpenKeyClash, onRelaunch, onQuit;
    std::function<void(bool)> onMenuOpenChanged;
    std::function<void(const std::string&)> onChooseMicrophone;
    // Told after every change of the menu, the icon state or the tooltip.
    Callback onChanged;
    // Draws a flash on the screen (the message pill): a tray icon shows no text, and its menu is
    // seldom open. Flashes that arrive while others still show are drawn together, one a line.
    std::function<void(const std::string& text, HUDMessageTone tone, double seconds)> onScreen;
    std::function<std::vector<Microphone>()> microphones;
    std::function<std::string()> selectedMicrophone;

    bool persistentWarning = false;
    std::optional<std::string> iconStyle;  // none: read Config menuBarIconStyle at the next updateImage()

    const StatusMenuModel& menu() const { return model_; }
    StatusMenuModel& menu() { return model_; }
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // Shows or hides one of the rows that others show (the accessibility, shortcut-unavailable and
    // AI-access-blocked rows); true when the row exists.
    bool setRowVisible(const std::string& id, bool visible);

    // A message for a few seconds: the menu's top row, the tooltip and the screen. Every message
    // of the program that the user must see goes through here.
    void flash(const std::string& text, double seconds, HUDMessageTone tone = HUDMessageTone::warning);
    void clearFlash();
    void setKeyClashNotice(const std::vector<StandingKeyClash>& clashes);
    void applyRecordingPausedState(bool paused, bool skipNext);
    void updateImage();
    void refreshMicrophones();
    void applyHistoryShortcut();
    // The update sequence before the menu shows, with whether Alt is held.
    void menuWillShow(bool optionHeld);
    // Inserts a row group into a slot, then collapses the separators.
    void insert(Slot slot, std::vector<StatusMenuRow> group);
    void insert(Slot slot, const StatusMenuModel::Builder& build);

    // The flashed message shown now; none when none is.
    const std::optional<std::string>& transientMessage() const { return transientMessage_; }
    IconState iconState() const { return iconState_; }
    const std::string& iconStyleDrawn() const { return iconStyleDrawn_; }
    const std::string& toolTip() const { return toolTip_; }
    bool buttonAppearsDisabled() const { return recordingPaused_; }
    bool keyClashWarning() const { return keyClashWarning_; }

    // Row actions with more to do than call their callback.
    void openAISettings();
    void chooseMicrophone(const std::string& uid);

private:
    void configureMenu();
    void refreshTransient();
    void refreshButton();
    void changed();

    Scheduler scheduleAfter_;
    StatusMenuModel model_;
    std::optional<std::string> transientMessage_;
    uint64_t transientGeneration_ = 0;  // a pending reset runs only while this is unchanged
    // The flashes on the screen now, oldest first, each with the serial its reset removes.
    struct ShownFlash {
        std::string text;
        uint64_t serial;
        HUDMessageTone tone;
        double seconds;
    };
    std::vector<ShownFlash> onScreen_;
    uint64_t flashSerial_ = 0;
    void showOnScreen(const std::string& text, double seconds, HUDMessageTone tone);
    bool recordingPaused_ = false;
    bool keyClashWarning_ = false;
    bool visible_ = true;
    IconState iconState_ = IconState::idle;
    std::string iconStyleDrawn_;
    std::string toolTip_ = "Varnoli";
    // Pending resets hold this weakly, so that a reset after the controller is gone does nothing.
    std::shared_ptr<StatusItemController*> self_;
};

// The microphone submenu's entries: the system default ("" as identifier) first, then the
// devices, then the stored device when it is not connected; and the index of the chosen one.
std::pair<std::vector<StatusItemController::Microphone>, size_t> microphoneEntries(
    const std::string& stored, const std::vector<StatusItemController::Microphone>& devices,
    const std::string& defaultName, const std::string& missingName);

// A stored shortcut (key code and modifier bits) as people read it beside the menu row; empty
// when the modifiers are 0.
std::string menuShortcutText(int64_t keyCode, int64_t modifiers);

}  // namespace varnoli
