#include "tebrin/Shell/AppDelegateDictationHost.h"

#include "tebrin/Dictation/Audio/LeftoverMute.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

DictationHost::DictationHost(History& history, MainQueue& mainQueue, Parts parts) {
    if (!parts.recorder) {
        audio_ = std::make_unique<SystemAudio>();
        // Read afresh at every start, so that a microphone chosen in the menu takes effect.
        recorder_ = std::make_unique<Recorder>(
            audio_->environment(mainQueue, Paths::resolvedHome().home, [] { return Config::current().inputDeviceUID; }),
            RecorderClock::system());
        parts.recorder = recorderPort(*recorder_);
    }
    DictationService::Environment environment =
        parts.environment ? std::move(*parts.environment) : standardDictationEnvironment(mainQueue, recorder_.get());
    controller_ = std::make_unique<DictationController>(history, std::move(parts.recorder), std::move(environment),
                                                        DictationController::Options{});
    controller_->wireService();
}

std::vector<AudioInputDevices::Device> DictationHost::microphones(const std::string& keeping) const {
    if (!audio_) return {};
    return AudioInputDevices::all(*audio_->devices, keeping);
}

// The controller (its service and the recorder port) goes before the recorder it reaches.
DictationHost::~DictationHost() {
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
        if (dictation.state == DictationService::State::recording)
            return ControlOutcome::with(ControlOutcome::Kind::alreadyRecording, dictation.mode);
        return controller_->toggle(action.mode, true);
    case ControlAction::Kind::stop: return dictation.stopAndTranscribe(RecordingStopReason::manual);
    case ControlAction::Kind::cancel: return dictation.cancel();
    }
    return ControlOutcome::of(ControlOutcome::Kind::notRecording);
}

}  // namespace varnoli
