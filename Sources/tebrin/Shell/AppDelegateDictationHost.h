#pragma once
#include "Platform/SoundPlayer.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/HUD/DictationHUDHost.h"
#include "tebrin/Dictation/Service/ControlOutcome.h"
#include "tebrin/Dictation/Service/DictationController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class DictationAudioPlayer;
class History;
class MainQueue;
class Recorder;
struct SystemAudio;

// The dictation side of the running program: the microphone's recorder over the sound server,
// the dictation service with this build's recognisers, and the controller that records every
// dictated text in the history. The application delegate owns one and wires its callbacks.
// Main thread only.
class DictationHost {
public:
    // What a test puts in place of the microphone and the recognisers.
    struct Parts {
        std::unique_ptr<DictationRecorderPort> recorder;           // none: the sound server's microphone
        std::optional<DictationService::Environment> environment;  // none: the standard one
        std::unique_ptr<SoundPlayer> recordingOutput;  // plays kept recordings; none: the sound server
    };

    DictationHost(History& history, MainQueue& mainQueue, Parts parts);
    ~DictationHost();
    DictationHost(const DictationHost&) = delete;
    DictationHost& operator=(const DictationHost&) = delete;

    DictationController& controller() { return *controller_; }
    DictationService& service() { return controller_->service; }
    // Plays the kept recordings of the history's dictation rows.
    DictationAudioPlayer& audioPlayer() { return *audioPlayer_; }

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

private:
    std::unique_ptr<SystemAudio> audio_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<DictationAudioPlayer> audioPlayer_;
    std::unique_ptr<DictationController> controller_;
};

// The dictation display's messages: the dictation service's display, made on its first use.
class DictationDisplayMessages final : public DictationHUDHost {
public:
    // The host is the delegate's, made after this object and gone before it.
    explicit DictationDisplayMessages(const std::unique_ptr<DictationHost>& host) : host_(host) {}
    void showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) override;

private:
    const std::unique_ptr<DictationHost>& host_;
};

}  // namespace varnoli
