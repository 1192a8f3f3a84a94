/*
 * Builds and owns the objects behind dictation, and turns outside requests into calls on them. The
 * constructor either sets up a real microphone or takes a recorder from the caller, then hands the
 * recorder port and environment to one controller. Control actions, phase queries and HUD messages
 * afterwards go through that controller or its service. The microphone queries depend on the audio
 * system instead, which exists only when the host made its own recorder.
 */
#include "tebrin/Shell/AppDelegateDictationHost.h"

#include "Platform/SoundPlayer.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Dictation/Audio/LeftoverMute.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"
#include "tebrin/Dictation/HUD/ui/DictationPreview.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

DictationHost::DictationHost(History& history, MainQueue& mainQueue, Parts parts) {
    // A supplied recorder leaves both audio_ and recorder_ null, so later code must test them
    // before use.
    if (!parts.recorder) {
        audio_ = std::make_unique<SystemAudio>();
        // Read afresh at every start, so that a microphone chosen in the menu takes effect.
        recorder_ = std::make_unique<Recorder>(
            audio_->environment(mainQueue, Paths::resolvedHome().home, [] { return Config::current().inputDeviceUID; }),
            RecorderClock::system());
        parts.recorder = recorderPort(*recorder_);
    }
    // A supplied environment replaces the standard one whole and keeps its own makePreview. The
    // recorder pointer passed here is null when the caller brought the recorder.
    DictationService::Environment environment =
        parts.environment ? std::move(*parts.environment) : standardDictationEnvironment(mainQueue, recorder_.get());
    // The microphone's dictations show the listening panel, the mini HUD and the message pill.
    if (!parts.environment && recorder_)
        environment.makePreview = [&mainQueue, recorder = recorder_.get(), devices = audio_->devices.get()] {
            // Runs later, whenever a preview is requested, with raw pointers into recorder_ and
            // audio_, so both must still exist then. The queue is held by reference and must
            // outlive these calls too.
            return std::make_unique<DictationPreview>(DictationPreview::Services{
                mainQueue, *recorder, DictationRun::standardNeighbours().speech, devices,
                DictationPreview::desktopCaretProbe()});
        };
    audioPlayer_ = std::make_unique<DictationAudioPlayer>(
        parts.recordingOutput ? std::move(parts.recordingOutput) : makePulseSoundPlayer(), mainQueue);
    // Either branch above has filled parts.recorder by now. It and environment are moved from
    // here, so neither may be read below.
    controller_ = std::make_unique<DictationController>(history, std::move(parts.recorder), std::move(environment),
                                                        DictationController::Options{});
    // The controller borrows the player, and the pointer is set before wireService() runs.
    controller_->audioPlayer = audioPlayer_.get();
    controller_->wireService();
}

std::vector<AudioInputDevices::Device> DictationHost::microphones(const std::string& keeping) const {
    if (!audio_) return {};
    return AudioInputDevices::all(*audio_->devices, keeping);
}

std::optional<std::string> DictationHost::microphoneName() const {
    if (!audio_) return std::nullopt;
    return AudioInputDevices::currentInputName(*audio_->devices, Config::current().inputDeviceUID);
}

// The controller (its service and the recorder port) goes before the recorder it reaches.
DictationHost::~DictationHost() {
    // Explicit resets fix the order whatever the member declarations say; audio_ and audioPlayer_
    // are destroyed after this body.
    controller_.reset();
    recorder_.reset();
}

void DictationHost::recoverLeftoverMute() { recoverLeftoverOutputMute(); }

std::string DictationHost::phase() const {
    switch (controller_->phase().kind) {
    case DictationStateMachine::Phase::Kind::recording: return "recording";
    case DictationStateMachine::Phase::Kind::processing: return "processing";
    case DictationStateMachine::Phase::Kind::idle: return "idle";
    }
    return "idle";
}

ControlOutcome DictationHost::perform(const ControlAction& action) {
    DictationService& dictation = service();
    switch (action.kind) {
    case ControlAction::Kind::record:
        // A second record request leaves the running dictation alone and reports that dictation's
        // mode, not the one in the request.
        if (dictation.state == DictationService::State::recording)
            return ControlOutcome::with(ControlOutcome::Kind::alreadyRecording, dictation.mode);
        return controller_->toggle(action.mode, true);
    case ControlAction::Kind::stop: return dictation.stopAndTranscribe(RecordingStopReason::manual);
    case ControlAction::Kind::cancel: return dictation.cancel();
    }
    return ControlOutcome::of(ControlOutcome::Kind::notRecording);
}

void DictationDisplayMessages::showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) {
    // Without a host the message is dropped.
    if (!host_) return;
    HUDMessageTone shown = HUDMessageTone::label;
    switch (tone) {
    case DictationDelivery::HUDTone::working: shown = HUDMessageTone::working; break;
    case DictationDelivery::HUDTone::label: shown = HUDMessageTone::label; break;
    case DictationDelivery::HUDTone::success: shown = HUDMessageTone::success; break;
    case DictationDelivery::HUDTone::warning: shown = HUDMessageTone::warning; break;
    }
    host_->service().preview().showMessage(message, shown, seconds);
}

}  // namespace varnoli
