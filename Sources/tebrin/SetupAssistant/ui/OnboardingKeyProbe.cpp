// The key probe while a practice page is on screen: the keys held, whether fn (Right Ctrl) reaches
// the program, and voice keys arriving from the dictation side.
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"

#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Foundations/Logger.h"

#include <QTimer>

namespace varnoli {

// Turns probe events, an eight-second timer and recognised voice keys into shared flags, from
// which the practice pages learn whether fn is missing. It counts as missing when the taught key
// is fn, it has not arrived, and either the wait ran out or another key came first. A new wait
// clears the other flags but keeps fnHasArrived_, so one arrival settles the question for later
// waits.
bool OnboardingPractice::fnMissing(const HotkeyMode& current) const {
    return current.key == "fn" && (fnWaitedLong_ || otherKeySeen_) && !fnHasArrived_;
}

// Switching on without any modes takes the stopping path below.
void OnboardingPractice::applyProbe(bool on) {
    if (on && !modes_.empty()) {
        const auto current = mode(host_.selected());
        if (!fnTimer_ && !fnHasArrived_ && current && current->key == "fn") startFnWait();
        std::weak_ptr<OnboardingPractice*> weak = self_;
        probe_.onKeyState = [weak](const ProbeKeyState& state) {
            if (auto self = weak.lock(); self && *self) (*self)->keyStateChanged(state);
        };
        std::vector<std::string> specs;
        // An unbound slot is passed as "none", so the specs stay in step with modes_.
        for (const HotkeyMode& mode : modes_) specs.push_back(mode.isUnbound ? "none" : mode.spec);
        probe_.start(specs, [](int) {});
        return;
    }
    probe_.stop();
    latestKeyState_ = {};
    fnTimer_.reset();
}

void OnboardingPractice::keyStateChanged(const ProbeKeyState& state) {
    latestKeyState_ = state;
    if (state.flags & GlobalKeyMonitor::fnFlag) {
        if (!fnSeen_) {
            fnSeen_ = true;
            fnHasArrived_ = true;
            appLog().log(LogLevel::info, "setup assistant: fn reached Varnoli");
        }
    } else if (!fnSeen_ && !otherKeySeen_ && (state.flags || !state.keys.empty())) {
        // Releasing everything arrives as an empty state and does not count as another key.
        otherKeySeen_ = true;
    }
    updatePracticeSteps();
}

void OnboardingPractice::startFnWait() {
    fnSeen_ = otherKeySeen_ = fnWaitedLong_ = false;
    // Replacing the timer destroys the old one, which ends a wait still under way.
    fnTimer_ = std::make_unique<QTimer>();
    fnTimer_->setSingleShot(true);
    std::weak_ptr<OnboardingPractice*> weak = self_;
    QObject::connect(fnTimer_.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->fnWaitEnded();
    });
    fnTimer_->start(8000);
}

void OnboardingPractice::fnWaitEnded() {
    fnWaitedLong_ = true;
    updatePracticeSteps();
}

void OnboardingPractice::keyDidArrive(DictationMode dictationMode, bool handsFree) {
    if (!host_.isOpen() || dictationMode == DictationMode::translate) return;
    const SetupStepID selected = host_.selected();
    if (selected != SetupStepID::practiceHold && selected != SetupStepID::practiceHandsFree) return;
    closeHelp();
    const RecordSlot slot = handsFree ? RecordSlot::voiceHandsfree : RecordSlot::voiceHold;
    for (const HotkeyMode& mode : modes_) {
        if (mode.slot != slot) continue;
        // A voice key on fn that took effect proves fn arrives, even if the probe saw nothing.
        if (mode.key == "fn") fnSeen_ = fnHasArrived_ = true;
        break;
    }
    updatePracticeSteps();
}

}  // namespace varnoli
