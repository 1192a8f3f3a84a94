// The practice steps joined to the window: their pages, the window's answers to the practice, and
// the hooks through which the window tells the practice what happens.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "Platform/AudioCapture.h"
#include "Platform/AudioDevices.h"
#include "Platform/KeyboardTap.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/Setup/SetupMicrophone.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/MicLevelMeter.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"
#include "tebrin/SetupAssistant/ui/SetupServerTroubleNotice.h"

#include <QWidget>

namespace varnoli {

// The order of the members matters, as they are destroyed from last to first. The practice goes
// first, because its destructor stops the meter through a plain pointer and its pages use the
// notices. The meter goes before the capture and the devices it refers to.
struct OnboardingWindowController::PracticeParts {
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::unique_ptr<AudioDevices> devices = makePulseAudioDevices();
    std::unique_ptr<MicLevelMeter> helpMeter;
    std::vector<std::unique_ptr<SetupServerTroubleNotice>> notices;
    std::unique_ptr<OnboardingPractice> practice;
};

// Null until attachPractice has run, and callers check for it.
OnboardingPractice* OnboardingWindowController::practice() const {
    return practiceParts_ ? practiceParts_->practice.get() : nullptr;
}

void OnboardingWindowController::attachPractice() {
    // Attaching happens once; a second call would replace the parts that the callbacks below refer
    // to.
    if (practiceParts_) return;
    practiceParts_ = std::make_shared<PracticeParts>();
    PracticeParts& parts = *practiceParts_;
    // Without a main queue, capture or device list there is no meter. The host then carries a null
    // pointer, which the practice tests before each use.
    if (mainQueue && parts.capture && parts.devices)
        parts.helpMeter = std::make_unique<MicLevelMeter>(*parts.capture, *parts.devices, *mainQueue);
    // A microphone lookup supplied from outside is kept. This one gives the name of the device
    // that answers for the configured microphone, or nothing if none does.
    if (!grants.microphone && parts.devices)
        grants.microphone = [&devices = *parts.devices]() -> std::optional<std::string> {
            auto answering = SetupMicrophone::answering(devices, Config::current().inputDeviceUID);
            return answering ? std::optional(answering->name) : std::nullopt;
        };
    // The hooks outlive no one by force: they hold a weak reference, and controller() gives null
    // once the window controller is gone. Each hook then falls back to a harmless answer, such as
    // closed, no steps or no widget.
    std::weak_ptr<OnboardingWindowController*> weak = self_;
    auto controller = [weak]() -> OnboardingWindowController* {
        auto self = weak.lock();
        return self ? *self : nullptr;
    };
    OnboardingPractice::Host host;
    host.isOpen = [controller] { return controller() && controller()->isOpen_; };
    host.selected = [controller] { return controller() ? controller()->selected_ : SetupStepID::welcome; };
    // The steps are worked out from the current facts at each call, so the practice should not
    // keep the list across a change of facts.
    host.stepIDs = [controller] {
        return controller() ? SetupWizard::stepIDs(controller()->facts_) : std::vector<SetupStepID>{};
    };
    host.facts = [controller] { return controller() ? controller()->facts_ : SetupFacts{}; };
    host.select = [controller](SetupStepID step) {
        if (auto* c = controller()) c->select(step);
    };
    host.updateDerivedState = weakly([](auto& c) { c.updateDerivedState(); });
    host.updateChrome = weakly([](auto& c) { c.updateChrome(); });
    host.refresh = weakly([](auto& c) { c.refresh(); });
    host.window = [controller]() -> QWidget* { return controller() ? controller()->window() : nullptr; };
    host.helpAnchor = [controller]() -> QWidget* { return controller() ? controller()->helpLink_.data() : nullptr; };
    host.makeServerNotice = [controller, &parts]() -> OnboardingPractice::Notice {
        OnboardingWindowController* c = controller();
        if (!c) return {};
        auto notice = c->makeServerNotice();
        // The plain pointer is taken before ownership moves into parts.notices. The controller's
        // list and the two functions given to the practice only borrow it.
        SetupServerTroubleNotice* raw = notice.get();
        c->serverNotices.push_back(raw);
        parts.notices.push_back(std::move(notice));
        return {raw->view(), [raw](const SetupServerTrouble& trouble) { raw->show(trouble); }, [raw] { raw->hide(); }};
    };
    host.serverSignInNeeded = [] { return serverSignInNeeded(); };
    host.microphoneGranted = [controller] { return controller() && controller()->micGranted_; };
    host.openSettings = [controller](const std::string& tab) {
        if (auto* c = controller(); c && c->onOpenSettings) c->onOpenSettings(tab);
    };
    host.configChanged = [controller] {
        if (auto* c = controller(); c && c->onConfigChanged) c->onConfigChanged();
    };
    host.saveFailed = [controller] {
        if (auto* c = controller(); c && c->onSaveFailed) c->onSaveFailed();
    };
    host.clipboardHotKeyChanged = [controller] {
        if (auto* c = controller(); c && c->onClipboardHotKeyChanged) c->onClipboardHotKeyChanged();
    };
    host.showTroubleHelp = weakly([](auto& c) { c.showTroubleHelp(int(TroubleHelp::Topic::mic)); });
    // The first row has an empty uid and stands for the default microphone; it is the only row
    // when there is no device list.
    host.microphones = [&parts] {
        const std::string stored = Config::current().inputDeviceUID;
        std::vector<std::pair<std::string, std::string>> rows{
            {"", L10n::localized("dictation.settings.dictation.inputDevice.default")}};
        if (!parts.devices) return rows;
        const auto devices = AudioInputDevices::all(*parts.devices, stored);
        // An empty stored uid needs no row of its own. If "mic-b" is stored and only "mic-a" is
        // found, the rows are "", "mic-a" and "mic-b", the last labelled as missing, so the help
        // can still select the stored choice instead of falling back to the default.
        bool storedPresent = stored.empty();
        for (const auto& device : devices) {
            rows.emplace_back(device.uid, device.name);
            storedPresent = storedPresent || device.uid == stored;
        }
        if (!storedPresent) rows.emplace_back(stored, L10n::localized("dictation.settings.dictation.inputDevice.missing"));
        return rows;
    };
    host.chooseMicrophone = [controller](const std::string& uid) {
        // The configuration is read again before one field is changed, so saving does not write
        // back older values of other settings.
        Config config = Config::reload();
        config.inputDeviceUID = uid;
        OnboardingWindowController* c = controller();
        // With the window gone the changed copy is simply dropped, unsaved.
        if (!c) return;
        if (config.save()) {
            if (c->onConfigChanged) c->onConfigChanged();
        } else if (c->onSaveFailed) {
            c->onSaveFailed();
        }
    };
    // Taken after the meter was made above; the parts keep ownership.
    host.helpMeter = parts.helpMeter.get();
    host.dictationTarget = dictationTarget;
    // Copied to a local so that the tap maker captures the queue pointer and not the controller.
    MainQueue* queue = mainQueue;
    HotkeyProbe::MakeTap makeTap = [queue](KeyboardTap::Handler handler) -> std::unique_ptr<KeyboardTap> {
        // Without a queue there is no keyboard tap, and the probe's maker returns null.
        return queue ? makeX11KeyboardTap(*queue, std::move(handler)) : nullptr;
    };
    parts.practice = std::make_unique<OnboardingPractice>(std::move(host), std::move(makeTap), keyCheck_);
    // The practice needs these modes before it can render, because updatePracticeSteps passes over
    // a step that has none.
    parts.practice->setHotkeyModes(OnboardingPractice::hotkeyModes(Config::current()));

    // What the window tells the practice.
    onPractising = [controller](bool on) {
        OnboardingWindowController* c = controller();
        if (!c || !c->practice()) return;
        if (on) {
            // The keys are read again at each start, so one changed since the last practice is the
            // one taught and watched. This must come before applyLiveParts, which starts the
            // probe.
            c->practice()->setHotkeyModes(OnboardingPractice::hotkeyModes(Config::current()));
            c->practice()->applyLiveParts(true);
        } else {
            c->practice()->stopLiveParts();
        }
    };
    practicePhaseChanged = [controller](bool recording) {
        if (auto* c = controller(); c && c->practice()) c->practice()->dictationPhaseChanged(recording);
    };
    showPracticeHelp = [controller] {
        if (auto* c = controller(); c && c->practice()) c->practice()->showHelp();
    };
    // Relies on the order of hotkeyModes: entry 0 is the hold key and entry 1 the hands-free key.
    // The configuration passed in is judged, not the modes the practice holds.
    holdKeyBound = [](const Config& config) { return !OnboardingPractice::hotkeyModes(config)[0].isUnbound; };
    handsFreeKeyBound = [](const Config& config) { return !OnboardingPractice::hotkeyModes(config)[1].isUnbound; };
    // Comes last because making a page calls back into makeServerNotice, which needs the parts and
    // the controller in place.
    for (SetupStepID step : {SetupStepID::practiceHold, SetupStepID::practiceHandsFree})
        pages_[step] = parts.practice->page(step);
}

}  // namespace varnoli
