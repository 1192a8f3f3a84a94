// The key monitor's side of the Right Ctrl+Shift chord: feeding the chord machine from flags
// changes, its timer, and carrying its actions out.
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Dictation/Keys/KeyMonitorLog.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Foundations/KeyNames.h"

namespace varnoli {
namespace {

// The chord's keys as the log names them: the voice key (Right Ctrl here) and Shift.
const std::string chordKeyNames = std::string(KeyNames::fnKey) + "+" + KeyNames::modifier(KeyNames::shift);

using Action = ModifierChord::Action;
using ActionKind = ModifierChord::Action::Kind;
using Press = ModifierChord::Press;
using StateKind = ModifierChord::State::Kind;

// True for the presses that the timer can still turn into a hold. The timer and the interruption
// use it to decide whether there is a timer and a prewarm to take back.
bool startingPress(const ModifierChord::State& state) {
    return state.kind == StateKind::pending && (state.press == Press::first || state.press == Press::second);
}

const std::vector<Action>& cancelTimerAndPrewarm() {
    static const std::vector<Action> actions{Action::of(ActionKind::cancelTimer), Action::of(ActionKind::cancelPrewarm)};
    return actions;
}

}  // namespace

GlobalKeyMonitor::Gesture GlobalKeyMonitor::chordStopGesture() { return Gesture{{fnKeyCode}, fnFlag, Gesture::Kind::doubleTap}; }

void GlobalKeyMonitor::setChord(std::optional<BoundChord> chord) {
    chord_ = std::move(chord);
    // Removing the chord drops its press in progress; replacing it with another binding keeps the
    // state and the timer.
    if (!chord_) clearChord();
}

// Forgets the press silently: unlike interruptChord, it sends the owner no cancelPrewarm or
// cancelHold.
void GlobalKeyMonitor::clearChord() {
    chordTimer_.cancel();
    chordState_ = ModifierChord{};
    lastShiftKeyCode_.reset();
}

bool GlobalKeyMonitor::handleChord(int64_t keyCode, uint64_t flags, double at) {
    // shiftFlag is a single bit for both sides, so the side is remembered from the key code and
    // handed to the chord machine along with the flags.
    if (keyCode == 56 || keyCode == 60) lastShiftKeyCode_ = keyCode;
    ModifierChord::Context context;
    context.isRecording = isRecording_;
    // The chord shares the fn key with the hold gesture, so the machine is told whether an fn hold
    // is already running or still waiting for its timer.
    context.globeHoldEngaged = holdStage_.kind == HoldKind::holding && holdStage_.keyCode == fnKeyCode;
    context.globeHoldPending = holdStage_.kind == HoldKind::pending && holdStage_.keyCode == fnKeyCode;
    ModifierChord::Step step = chordState_.keysMoved(ModifierChord::keys(flags, lastShiftKeyCode_), at, context);
    if (step.consumed) {
        // Keys that the chord has used must not also count towards a double tap or as the press
        // that stops a hands-free recording.
        stage_ = Stage{};
        stopPressKey_.reset();
    }
    carryOut(step.actions, at);
    return step.consumed;
}

void GlobalKeyMonitor::carryOut(const std::vector<ModifierChord::Action>& actions, double at) {
    if (actions.empty() || !chord_) return;
    auto perform = [this](Action action) {
        // Queued, so the owner's code runs after the current event has been dealt with. The
        // function is copied, so the action still reaches the binding that was set when it arose,
        // even if chord_ changes before then.
        queue([perform = chord_->perform, action](GlobalKeyMonitor&) {
            if (perform) perform(action);
        });
    };
    for (const Action& action : actions) {
        switch (action.kind) {
        case ActionKind::armTimer:
            chordTimer_ = timer(action.seconds, false, [](GlobalKeyMonitor& monitor) { monitor.chordTimerFired(); });
            break;
        case ActionKind::prewarm:
        case ActionKind::cancelPrewarm:
        case ActionKind::startHold: perform(action); break;
        case ActionKind::takeOverFnHold:
            // A pending fn hold is dropped without calling its cancelled callback, as the same
            // press goes on as the chord. An engaged hold is left alone.
            if (holdStage_.kind == HoldKind::pending) {
                holdStage_ = HoldStage{};
                pendingPrewarm_.cancel();
                pendingPrewarmFired_ = false;
            }
            break;
        case ActionKind::cancelTimer: chordTimer_.cancel(); break;
        case ActionKind::awaitSecondPress:
            keyMonitorLog::info("key monitor: " + chordKeyNames + " pressed once — a second press within 350 ms listens hands-free");
            break;
        case ActionKind::startHandsFree: {
            // The stopper may run much later, so it looks the monitor and the chord up at that
            // moment and does nothing if either is gone. It calls perform directly, not through
            // the queue.
            auto stop = [weak = std::weak_ptr<GlobalKeyMonitor*>(self_)] {
                auto self = weak.lock();
                if (!self || !*self || !(*self)->chord_ || !(*self)->chord_->perform) return;
                (*self)->chord_->perform(Action::of(ActionKind::stopRecording));
            };
            stopper_ = Stopper{chordStopGesture(), stop};
            stopperArmedAt_ = at;
            lastFireTime_ = at;
            keyMonitorLog::info("key monitor: " + chordKeyNames + " pressed twice — recording hands-free; one press of " +
                                std::string(KeyNames::fnKey) + " stops it");
            perform(action);
            break;
        }
        case ActionKind::finishHold:
            // The time is that of the event behind the action, not of the moment when the queued
            // action runs.
            lastFireTime_ = at;
            keyMonitorLog::info("key monitor: " + chordKeyNames + " let go — finishing");
            perform(action);
            break;
        case ActionKind::cancelHold:
            lastFireTime_ = at;
            perform(action);
            break;
        case ActionKind::stopRecording:
            lastFireTime_ = at;
            keyMonitorLog::info("key monitor: " + chordKeyNames + " while listening — stopping");
            perform(action);
            break;
        case ActionKind::ignoredPress:
            keyMonitorLog::info("key monitor: " + chordKeyNames + " again right after it started — the double press running on, ignored");
            break;
        case ActionKind::retarget:
            keyMonitorLog::info("key monitor: " + KeyNames::modifier(KeyNames::shift) + " joined a " +
                                std::string(KeyNames::fnKey) + " long press — the recording becomes " + chordKeyNames + "'s");
            perform(action);
            break;
        }
    }
}

void GlobalKeyMonitor::chordTimerFired() {
    chordTimer_.cancel();
    // No hold may begin while secure input blocks. A starting press goes back to idle and its
    // prewarm is withdrawn; the drop is reported even if no such press was left.
    if (secureInput_->isBlocking()) {
        if (startingPress(chordState_.state)) {
            chordState_.state = ModifierChord::State::idle();
            carryOut(cancelTimerAndPrewarm(), now());
        }
        reportSecureInputDrop(true);
        return;
    }
    // The press may have ended or changed by the time the tick runs, and then there is nothing to
    // start.
    if (!startingPress(chordState_.state)) return;
    // formedAt is read from the pending state before that is replaced, so the hold dates from when
    // the keys came together, not from when the timer fired.
    chordState_.state = ModifierChord::State::holding(chordState_.state.formedAt);
    keyMonitorLog::info("key monitor: " + chordKeyNames + " held — recording while held");
    carryOut({Action::of(ActionKind::startHold)}, now());
}

void GlobalKeyMonitor::interruptChord(const std::string& reason) {
    if (!chord_) return;
    std::vector<Action> actions;
    switch (chordState_.state.kind) {
    case StateKind::holding:
        chordState_.state = ModifierChord::State::idle();
        actions.push_back(Action::of(ActionKind::cancelHold));
        keyMonitorLog::info("key monitor: " + reason +
                            " while " + chordKeyNames + " was held — a shortcut, not a dictation; cancelling the recording");
        break;
    case StateKind::pending:
        // Must come before the state goes idle, since startingPress reads that state.
        if (startingPress(chordState_.state)) actions = cancelTimerAndPrewarm();
        chordState_.state = ModifierChord::State::idle();
        break;
    // Between the two presses nothing has to be undone with the owner, so the state changes
    // without an action.
    case StateKind::armed: chordState_.state = ModifierChord::State::idle(); break;
    case StateKind::idle:
    case StateKind::retargeted: break;
    }
    // The list is empty for an armed, idle or retargeted chord, and carryOut then returns at once.
    carryOut(actions, now());
}

}  // namespace varnoli
