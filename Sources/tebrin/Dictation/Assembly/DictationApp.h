#pragma once
#include "Platform/SoundPlayer.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/Common/ControlOutcome.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearningFacade.h"
#include "tebrin/Dictation/Formatting/VoiceEditFacade.h"
#include "tebrin/Dictation/HUD/DictationHUDFacade.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Readback/ReadbackController.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Dictation/Service/DictationController.h"
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class Accessibility;
class Clock;
class DictationAudioPlayer;
class DictationInsertionController;
class FrontmostApplication;
class History;
class MainQueue;
class ModifierState;
class Pasteboard;
class Readings;
class Recorder;
struct SystemAudio;

// One dictation, assembled: the microphone's recorder, the dictation service with this build's
// recognisers, the controller that records every dictated text in the history, and the delivery
// of what it heard: a pending voice edit, a sticky note, the setup assistant's practice field, the
// application in front (typed or pasted) or the clipboard, then read-back, learning from
// corrections and the HUD. The path from the recorder to the typed text runs inside this object;
// the application delegate makes one and gives it what it asks of the rest of the program
// (`Program`). Main thread only.
class DictationApp {
public:
    // What a test puts in place of the microphone and the recognisers.
    struct Parts {
        std::unique_ptr<DictationRecorderPort> recorder;           // none: the sound server's microphone
        std::optional<DictationService::Environment> environment;  // none: the standard one
        std::unique_ptr<SoundPlayer> recordingOutput;  // plays kept recordings; none: the sound server
    };

    // What dictation asks of the rest of the program; the application delegate fills it in.
    struct Program {
        Pasteboard& pasteboard;
        FrontmostApplication& frontmost;
        MainQueue& main;
        const Clock& clock;
        // The keys, layouts and clipboard that typing into the window in front reaches (shared with
        // paste last, opened on first use), and the accessibility bus.
        std::function<TextInserter::Desktop&()> insertionDesktop;
        std::function<Accessibility&()> accessibility;
        // How Japanese words are read, for the learning and voice edit.
        Readings& readings;
        // The modifier keys held now.
        std::function<ModifierState&()> keyboard;
        // The status item's flash, and the desktop's alert sound.
        std::function<void(const std::string& message, double seconds)> flash;
        std::function<void()> alertSound;
        // The add-word key as the dictation settings hold it now.
        std::function<std::string()> addWordKey;
        // Whether Quick Register's panel is open.
        std::function<bool()> quickRegisterOpen;
        // The clipboard's change count seen right after a dictation, for Quick Register's watch.
        std::function<void(int64_t changeCount)> markClipboard;
    };

    DictationApp(History& history, Program program, Parts parts);
    ~DictationApp();
    DictationApp(const DictationApp&) = delete;
    DictationApp& operator=(const DictationApp&) = delete;

    DictationController& controller() { return *controller_; }
    DictationService& service() { return controller_->service; }
    // Plays the kept recordings of the history's dictation rows.
    DictationAudioPlayer& audioPlayer() { return *audioPlayer_; }

    // The parts a delivery reaches besides the insertion, each skipped while it is not there:
    // voice edit, the learning and `hud` (the dictation display) are made with this object; the
    // program gives read-back and the sticky notes with the status menu's rows. A test may put
    // others in their place.
    std::unique_ptr<VoiceEditFacade> voiceEdit;
    std::unique_ptr<DictionaryLearningFacade> learning;
    std::unique_ptr<ReadbackController> readback;
    std::unique_ptr<StickyNoteController> stickyNotes;
    std::unique_ptr<DictationHUDFacade> hud;
    // The setup assistant's practice field, while it takes dictations; it registers here.
    SelfDictationTarget& selfTarget() { return selfTarget_; }

    // Ends what runs in the background through the program's parts (the correction watch, voice
    // edit, the typing) before those parts go.
    void shutdown();
    // Puts back a playback mute left by an earlier process.
    void recoverLeftoverMute();
    // "idle", "recording" or "processing".
    std::string phase() const;
    // A control request: record starts a hands-free dictation in its mode unless one records.
    ControlOutcome perform(const ControlAction& action);
    // The sound server's microphones, in the order the menu lists them, the stored choice kept; none
    // when the recorder is a test's.
    std::vector<AudioInputDevices::Device> microphones(const std::string& keeping) const;
    // The name of the microphone a recording would use now; none when unknown.
    std::optional<std::string> microphoneName() const;
    // The step of the dictation being processed ("recognition", ...); none while none is.
    std::optional<std::string> processingStage() const { return controller_->service.processingStep(); }

    // The controller's finished transcript, delivered with the settings read as it arrives (a
    // setting changed while the dictation was processed counts).
    void deliver(const std::string& text, const std::optional<DictationPostProcess::Result>& postProcess);
    // What the delivery remembers across dictations: the last one, Quick Register's records and
    // its parked panel.
    DictationDelivery::State& deliveryState() { return *deliveryState_; }
    // Lets a Chromium-based application with that process id expose its text to the accessibility
    // bus.
    void enableChromiumAccessibility(int pid);

private:
    DictationInsertionController& insertion();
    void startLearning();
    void startVoiceEdit();

    Program program_;
    std::unique_ptr<SystemAudio> audio_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<DictationAudioPlayer> audioPlayer_;
    std::unique_ptr<DictationController> controller_;
    SelfDictationTarget selfTarget_;
    std::shared_ptr<DictationDelivery::State> deliveryState_ = std::make_shared<DictationDelivery::State>();
    std::unique_ptr<DictationInsertionController> insertion_;  // made on first use
    std::shared_ptr<DictationApp*> self_;  // lets the controller's callbacks see whether we are gone
};

// The dictation display's messages: the dictation service's display, made on its first use.
class DictationDisplayMessages final : public DictationHUDFacade {
public:
    explicit DictationDisplayMessages(DictationApp& dictation) : dictation_(dictation) {}
    void showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) override;
    void showFlash(const std::string& message, DictationDelivery::HUDTone tone, double seconds) override;

private:
    DictationApp& dictation_;
};

}  // namespace varnoli
