#include "tebrin/Dictation/Assembly/DictationApp.h"

#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/ProcessInfo.h"
#include "Platform/SoundPlayer.h"
#include "tebrin/Desktop/ui/OwnWindows.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Dictation/Audio/LeftoverMute.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Formatting/VoiceEditFlow.h"
#include "tebrin/Dictation/HUD/MiniHUDMessage.h"
#include "tebrin/Dictation/HUD/ui/DictationPreview.h"
#include "tebrin/Dictation/Insertion/ChromiumAccessibility.h"
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"
#include "tebrin/Dictation/Insertion/LeadingSpace.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <unistd.h>

#include <filesystem>

namespace varnoli {

DictationApp::DictationApp(History& history, Program program, Parts parts)
    : program_(std::move(program)), self_(std::make_shared<DictationApp*>(this)) {
    MainQueue& mainQueue = program_.main;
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
    // The microphone's dictations show the listening panel, the mini HUD and the message pill.
    if (!parts.environment && recorder_)
        environment.makePreview = [&mainQueue, recorder = recorder_.get(), devices = audio_->devices.get()] {
            return std::make_unique<DictationPreview>(DictationPreview::Services{
                mainQueue, *recorder, DictationRun::standardNeighbours().speech, devices,
                DictationPreview::desktopCaretProbe()});
        };
    audioPlayer_ = std::make_unique<DictationAudioPlayer>(
        parts.recordingOutput ? std::move(parts.recordingOutput) : makePulseSoundPlayer(), mainQueue);
    controller_ = std::make_unique<DictationController>(history, std::move(parts.recorder), std::move(environment),
                                                        DictationController::Options{});
    controller_->audioPlayer = audioPlayer_.get();
    controller_->wireService();
    controller_->onTranscript = [weak = std::weak_ptr<DictationApp*>(self_)](
                                    const std::string& text, const std::optional<DictationPostProcess::Result>& result) {
        if (auto self = weak.lock(); self && *self) (*self)->deliver(text, result);
    };
    hud = std::make_unique<DictationDisplayMessages>(*this);
    DictionaryStore::removeLeftovers();
    startLearning();
    startVoiceEdit();
}

// Learning words from the user's corrections: the watch over the field a dictation was typed
// into, and the offer on the HUD.
void DictationApp::startLearning() {
    // Named, not a temporary inside the braces below: GCC 12 at -O3 takes the temporary's function
    // for one that may be destroyed uninitialised.
    CorrectionWatch::Environment watch{program_.accessibility(), program_.frontmost, program_.main, program_.clock,
                                       [] { return Config::current().learnFromCorrections; }};
    learning = std::make_unique<DictionaryLearning>(DictionaryLearning::Environment{
        std::move(watch),
        program_.readings,
        Paths::dictationDir() / "correction-pairs.json",
        program_.addWordKey,
        [](const std::string& message) { return MiniHUDMessage::successWidth(message); },
        [this](const std::string& message, double seconds) {
            hud->showMessage(message, DictationDelivery::HUDTone::success, seconds);
        },
        program_.quickRegisterOpen,
        [this] {
            if (auto* flow = dynamic_cast<VoiceEditFlow*>(voiceEdit.get())) flow->takeOffer();
        }});
}

// Voice edit: the edit-selection key and a dictation key over a selection arm an edit whose
// instruction the dictation service records; the answer is typed through the same insertion as a
// dictation and reported on the dictation display.
void DictationApp::startVoiceEdit() {
    auto learned = [this] { return dynamic_cast<DictionaryLearning*>(learning.get()); };
    voiceEdit = std::make_unique<VoiceEditFlow>(VoiceEditFlow::Environment{
        .accessibility = program_.accessibility(),
        .pasteboard = program_.pasteboard,
        .main = program_.main,
        .frontmost = program_.frontmost,
        .clock = program_.clock,
        .readings = program_.readings,
        .insertionDesktop = program_.insertionDesktop,
        .keyboard = program_.keyboard,
        .serviceIdle = [this] { return service().state == DictationService::State::idle; },
        .serviceRecording = [this] { return service().state == DictationService::State::recording; },
        .startInstruction = [this] { return controller_->toggle(DictationMode::fast, true); },
        .finishInstruction = [this] { return service().stopAndTranscribe(RecordingStopReason::manual); },
        .markInstruction =
            [this](bool on) {
                controller_->skipsNextHistoryRow = on;
                service().waitNoteAfterTranscript =
                    on ? std::optional<std::string>(L10n::localized("dictation.voiceEdit.editing")) : std::nullopt;
            },
        .correctionWatchActive = [learned] { return learned() && learned()->watch().isActive(); },
        .finishCorrectionWatch = [learned] { if (learned()) learned()->watch().finish(); },
        .clearCorrectionWatchOffer = [learned] { if (learned()) learned()->takeOffer(); },
        .enableChromiumAccessibility = [this](int pid) { enableChromiumAccessibility(pid); },
        .showMessage = [this](const std::string& message, DictationDelivery::HUDTone tone,
                              double seconds) { hud->showMessage(message, tone, seconds); },
        .flash = program_.flash,
        .alertSound = program_.alertSound,
        .successPillWidth = [](const std::string& message) { return MiniHUDMessage::successWidth(message); },
        .addWordKey = program_.addWordKey,
        .ask = {},
        .pause = {},
    });
}

// The parts a delivery reaches go first, as they did before; then the insertion, and the
// controller (its service and the recorder port) before the recorder it reaches.
DictationApp::~DictationApp() {
    *self_ = nullptr;
    hud.reset();
    learning.reset();
    voiceEdit.reset();
    readback.reset();
    stickyNotes.reset();
    insertion_.reset();
    controller_.reset();
    recorder_.reset();
}

std::vector<AudioInputDevices::Device> DictationApp::microphones(const std::string& keeping) const {
    if (!audio_) return {};
    return AudioInputDevices::all(*audio_->devices, keeping);
}

std::optional<std::string> DictationApp::microphoneName() const {
    if (!audio_) return std::nullopt;
    return AudioInputDevices::currentInputName(*audio_->devices, Config::current().inputDeviceUID);
}

void DictationApp::shutdown() {
    if (learning) learning->shutdown();
    if (voiceEdit) voiceEdit->shutdown();
    insertion_.reset();
}

void DictationApp::recoverLeftoverMute() { recoverLeftoverOutputMute(); }

std::string DictationApp::phase() const {
    switch (controller_->phase().kind) {
    case DictationStateMachine::Phase::Kind::recording: return "recording";
    case DictationStateMachine::Phase::Kind::processing: return "processing";
    case DictationStateMachine::Phase::Kind::idle: return "idle";
    }
    return "idle";
}

ControlOutcome DictationApp::perform(const ControlAction& action) {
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

// Made on first use: the typing desktop opens its keyboard-layout connection only when a
// dictation is delivered.
DictationInsertionController& DictationApp::insertion() {
    if (insertion_) return *insertion_;
    TextInserter::Desktop& desktop = program_.insertionDesktop();
    KeyEvents& keys = desktop.keys;
    insertion_ = std::make_unique<DictationInsertionController>(desktop, &selfTarget_);
    // Synthetic typing needs no permission on this desktop, only key events it can post.
    insertion_->accessibilityGranted = [&keys] { return keys.available(); };
    insertion_->onOutcome = [](const std::string& line) {
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "dictation: insert: " + line);
    };
    insertion_->prepare = LeadingSpace::step(program_.accessibility(), program_.frontmost, program_.clock);
    insertion_->flash = program_.flash;
    return *insertion_;
}

void DictationApp::enableChromiumAccessibility(int pid) {
    ElectronAccessibility::Application app{pid, std::nullopt, ProcessInfo::executable(pid)};
    if (!app.executable) return;  // not a running process of ours to ask
    for (const FrontApplication& running : program_.frontmost.runningApplications())
        if (running.pid == pid) app.bundleIdentifier = running.identifier;
    MainQueue& main = program_.main;
    ElectronAccessibility::Environment environment{
        program_.accessibility(), program_.clock, int(::getpid()), [](int pid) { return ProcessInfo::startTime(pid); },
        [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        },
        [&main](double seconds, std::function<void()> work) {
            main.postAfter(std::chrono::milliseconds(int64_t(seconds * 1000)), std::move(work));
        }};
    ElectronAccessibility::enableIfNeeded(app, environment);
}

void DictationApp::deliver(const std::string& text, const std::optional<DictationPostProcess::Result>& postProcess) {
    DictationInsertionController& typing = insertion();
    DictationDelivery::Services services{
        .pasteboard = program_.pasteboard,
        .frontmost = program_.frontmost,
        .main = program_.main,
        .clock = program_.clock,
        .insertion = typing,
        .selfTarget = selfTarget_,
        .accessibilityGranted = [&typing] { return typing.accessibilityGranted(); },
        .refreshAccessibility = [&typing] { typing.refreshAccessibility(); },
        .ownWindowHoldsKeys = [] { return OwnWindows::haveKeyboard(); },
        .voiceEditPending = [this] { return voiceEdit && voiceEdit->pending(); },
        .applyVoiceEdit = [this](const std::string& instruction) { voiceEdit->applyPending(instruction); },
        .routeToStickyNote = [this](const std::string& said, const std::optional<DictationDelivery::Moment>& moment) {
            return stickyNotes ? stickyNotes->routeFinishedTranscript(said, std::nullopt, moment) : std::nullopt;
        },
        .readBack = [this](bool typed, const std::string& said, const Config& config) {
            if (readback) readback->speak(typed ? Readback::Outcome::typed : Readback::Outcome::copied, said, config);
        },
        .quickRegisterOpen = [this] { return learning && learning->quickRegisterOpen(); },
        .correctionSkipReason = [this](const std::optional<std::string>& bundleID,
                                       const Config& config) -> std::optional<std::string> {
            if (!learning) return "no learning";
            return learning->correctionSkipReason(bundleID, config);
        },
        .watchForCorrections = [this](const DictationCorrection::LastDictation& record) {
            if (learning) learning->watchForCorrections(record);
        },
        .enableChromiumAccessibility = [this](int pid) { enableChromiumAccessibility(pid); },
        .flash = program_.flash,
        .showHUDMessage = [this](const std::string& message, DictationDelivery::HUDTone tone, double seconds) {
            hud->showMessage(message, tone, seconds);
        },
        .warningPillWidth = [](const std::string& message) { return MiniHUDMessage::warningWidth(message); },
        .successPillWidth = [](const std::string& message) { return MiniHUDMessage::successWidth(message); },
        .addWordKey = program_.addWordKey,
        .markClipboard = program_.markClipboard,
    };
    // The settings file is read once, as the transcript arrives: a setting changed while the
    // dictation was processed is the one it is delivered with.
    DictationDelivery::handleDictationTranscript(deliveryState_, services, Config::reload(), text, postProcess);
}

void DictationDisplayMessages::showMessage(const std::string& message, DictationDelivery::HUDTone tone, double seconds) {
    dictation_.service().preview().showMessage(message, tone, seconds);
}

void DictationDisplayMessages::showFlash(const std::string& message, DictationDelivery::HUDTone tone, double seconds) {
    dictation_.service().preview().showFlash(message, tone, seconds);
}

}  // namespace varnoli
