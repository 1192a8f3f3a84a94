#pragma once
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/HUD/ui/MiniHUD.h"
#include "tebrin/Dictation/HUD/ui/MiniHUDMessage.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"
#include "tebrin/Dictation/Recognition/LivePreview.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace varnoli {

class AudioDevices;
class MainQueue;
class Recorder;
class SpeechRecognizer;

// The one object through which dictation puts a dictation on screen: the live-preview engine,
// the listening panel with live text, the mini HUD with level bars and the message pill. Per
// dictation it chooses the mini HUD or the listening panel, holds the display while the service
// waits, shows outcomes, and saves the panel's frame when the user moves or resizes it. Main
// thread only.
class DictationPreview final : public DictationPreviewPort {
public:
    struct Services {
        MainQueue& mainQueue;
        Recorder& recorder;
        std::shared_ptr<SpeechRecognizer> platform;
        AudioDevices* devices = nullptr;  // the input device's name; none: no name shown
        // The caret of the focused field in y-up points, for "near_caret"; none: near the pointer.
        std::function<std::optional<Rect>()> caretProbe;
    };
    explicit DictationPreview(Services services);
    // The caret of the desktop's focused text field through the accessibility bus, made on first use.
    static std::function<std::optional<Rect>()> desktopCaretProbe();
    ~DictationPreview() override;

    // The service's calls, in the order of one dictation.
    void start(const Config& config, const std::string& vocab, bool mini, const Look& look) override;
    void readyToSpeak() override;
    void switchToLive(const Config& config, const std::string& vocab, const Look& look) override;
    void retarget(const Look& look) override;
    PreviewShutdown stopRecording() override;
    void showFormatting() override;
    void showTranslating() override;
    void hold(const std::optional<std::string>& note) override;
    void showMessage(const std::string& text, HUDMessageTone tone, double seconds) override;
    void showFlash(const std::string& text, HUDMessageTone tone, double seconds) override;
    void finish() override;
    void hide() override;
    bool isRunning() const override;

    void releaseHold();
    void endSession();

    // The HUD demonstration's steps: the displays without a recorder or a live recogniser.
    void demoShow(const Config& config);
    void demoUpdate(const LiveText& live);
    void demoShowPill(const std::optional<std::string>& translatingTo);
    void demoContext(const ListeningHUDContext& context);
    void demoProcessing();

    // What the demonstration and self-check commands read.
    struct Window {
        Rect frame;
        double alpha = 1;
        bool canBecomeKey = false, ignoresMouseEvents = false;
        std::string text;
    };
    std::optional<Window> onScreen() const;
    std::optional<Window> messageOnScreen() const;

    PreviewHUD& hud() { return hud_; }
    MiniHUD& mini() { return mini_; }
    MiniHUDMessage& message() { return message_; }
    bool held() const { return held_; }
    bool usingMini() const { return usingMini_; }
    bool isActive() const { return isActive_; }
    bool waitingForCapture() const { return waitingForCapture_; }

    // The held wait's limit, in seconds.
    static constexpr double heldWaitSeconds = 90;

private:
    void beginDisplay(const Config& config, const Look& look);
    void showMiniDisplay();
    bool previewCapReached(const Config& config);
    void startPanel(const Config& config, const std::string& vocab, const Look& look);
    void showProcessingLook();
    void dismissPill();
    void dismissMini();
    std::optional<Rect> miniFrame() const;
    void setPanelContext(const Look& look);
    std::optional<std::string> deviceName() const;
    void saveMovedFrame(HUDPoint origin);
    void saveResizedFrame(HUDSize size, HUDPoint origin);

    Services services_;
    LivePreview engine_;
    PreviewHUD hud_;
    MiniHUD mini_;
    MiniHUDMessage message_;
    bool held_ = false;
    std::unique_ptr<QTimer> heldRelease_;
    std::optional<std::string> pillLabel_;
    bool pillLabelUp_ = false;
    bool usingMini_ = false;
    bool wordless_ = false;  // the panel's words cannot come: the level bars stand in for it
    bool waitingForCapture_ = false;
    bool isActive_ = false;
    bool blursGuess_ = true;
    std::shared_ptr<DictationPreview*> self_;
};

}  // namespace varnoli
