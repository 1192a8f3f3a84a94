/*
 * Decides where a finished dictation goes and reports what became of it. insertFinishedTranscript
 * picks a decision from the window in front and the accessibility permission; for our own window
 * it has already delivered or copied the text by then. deliver merely reports such decisions, and
 * for `type` fixes the target on the calling thread, runs the insertion on the serial queue and
 * posts the outcome back to the main queue. The shared self pointer lets that last step find out
 * whether the controller still exists.
 */
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"

#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

DictationInsertionController::DictationInsertionController(TextInserter::Desktop& desktop,
                                                           const SelfDictationTarget* selfTarget)
    : desktop_(desktop), selfTarget_(selfTarget), self_(std::make_shared<DictationInsertionController*>(this)) {}

// Runs before any member is destroyed, so an outcome that still manages to lock the pointer finds
// null in it. The outcome tests the pointer and then uses the controller without a lock, so
// destruction belongs on the main thread as well.
DictationInsertionController::~DictationInsertionController() { *self_ = nullptr; }

// Only an explicit "off" turns insertion off: "OFF\n" does, after trimming and lowercasing, while
// an unset, blank or unknown value means type.
DictationInsertionController::Mode DictationInsertionController::mode(const std::optional<std::string>& stored) {
    if (!stored) return Mode::type;
    std::string value = InsertionText::trimmedLower(*stored, " \t\r\n");
    if (value.empty() || value == "type") return Mode::type;
    if (value == "off") return Mode::off;
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "dictation: varnoli_insert_mode '" + *stored +
                                          "' is not one of off, type — falling back to type");
    return Mode::type;
}

bool DictationInsertionController::insertFinishedTranscript(const std::string& text, const Config& config,
                                                            std::optional<Mode> givenMode) {
    // A mode given by the caller wins over the setting. False here means nothing was copied,
    // reported or queued.
    if (givenMode.value_or(mode(config.insertMode)) == Mode::off || text.empty()) return false;
    TypingDecision decision;
    if (!TextInserter::frontmostIsSelf(desktop_.frontmost)) {
        bool granted = accessibilityGranted();
        // The permission may have been granted since it was last looked at, so a refusal is
        // believed only after one refresh.
        if (!granted) {
            refreshAccessibility();
            granted = accessibilityGranted();
        }
        decision = granted ? TypingDecision::type : TypingDecision::accessibilityMissing;
    } else if (selfTarget_ && selfTarget_->take(text)) {
        // take has already put the text into the field, so deliver must not insert it again.
        decision = TypingDecision::setupField;
    } else {
        // The copy happens here, and its success selects the message; deliver does not touch the
        // clipboard for either decision.
        decision = TextInserter::copy(text, desktop_.pasteboard) ? TypingDecision::copiedToClipboard
                                                                 : TypingDecision::ownWindowFocused;
    }
    return deliver(decision, text, config);
}

// Why a text went to the clipboard: our own window in front, or no window at all.
std::string DictationInsertionController::inFront() {
    return TextInserter::frontmostPID(desktop_.frontmost) || TextInserter::frontmostIsSelf(desktop_.frontmost)
               ? "a varnoli window is frontmost"
               : "no window is in front";
}

bool DictationInsertionController::deliver(TypingDecision decision, const std::string& text, const Config& config,
                                           std::function<void(TypingDecision, std::optional<std::string>)> onDecision) {
    if (text.empty()) return false;
    // Counted before `prepare` runs, so a space added there is not in the reported number: "hello"
    // is reported as 5 even when " hello" goes in.
    std::string n = std::to_string(InsertionText::characterCount(text));
    auto decide = [&](TypingDecision final) {
        if (onDecision) onDecision(final, std::nullopt);
    };
    switch (decision) {
    case TypingDecision::type: break;
    case TypingDecision::accessibilityMissing:
        report("Accessibility permission missing — " + n + " chars are in history only");
        decide(decision);
        return false;
    case TypingDecision::copiedToClipboard:
        report(inFront() + " — copied " + n + " chars to the clipboard instead");
        decide(decision);
        return false;
    case TypingDecision::ownWindowFocused:
        report(inFront() + " and the clipboard write failed — " + n + " chars are in history only");
        decide(decision);
        return false;
    case TypingDecision::setupField:
        report("delivered to an armed dictation target");
        decide(decision);
        return true;
    // The remaining decisions are outcomes or belong elsewhere. They are reported as text, and
    // onDecision is not called for them.
    default:
        report(std::string(label(decision)) + " is not an insertion outcome — " + n + " chars are in history only");
        return false;
    }
    // The target is the application in front now: a focus change while the job waits stops it.
    std::optional<int> target = TextInserter::frontmostPID(desktop_.frontmost);
    // The job takes copies and the weak pointer, never `this`, because it may run after the
    // controller is gone. The desktop is held by plain pointer and has to outlive the queued jobs.
    // Copying `prepare` also means that setting it later does not affect a job already waiting.
    std::weak_ptr<DictationInsertionController*> weak = self_;
    TextInserter::Desktop* desktop = &desktop_;
    workQueue_.async([text, config, target, onDecision, weak, desktop, n, prepare = prepare] {
        const std::string prepared = prepare ? prepare(text) : text;
        DictationInsertion::Result result =
            DictationInsertion::insert(prepared, config, *desktop, nullptr, {}, std::nullopt, target);
        // The job blocks for the whole insertion on its own queue; the callbacks belong to the
        // main thread, so the outcome is posted there.
        desktop->main.post([result, weak, onDecision, n] {
            auto self = weak.lock();
            // With the controller gone the outcome is dropped: neither the report nor onDecision
            // follows, although the text may have gone in.
            if (!self || !*self) return;
            DictationInsertionController& controller = **self;
            using Kind = DictationInsertion::Result::Kind;
            switch (result.kind) {
            case Kind::completed:
                controller.report("typed " + n + " chars into the frontmost app");
                if (onDecision) onDecision(TypingDecision::type, std::nullopt);
                break;
            case Kind::stopped:
                controller.report("insertion was stopped partway");
                if (onDecision) onDecision(TypingDecision::cancelled, std::nullopt);
                break;
            case Kind::failedNotCopied:
                controller.report("typing failed and the clipboard write failed — " + n + " chars are in history only");
                if (onDecision) onDecision(TypingDecision::typingFailedNotCopied, std::nullopt);
                break;
            case Kind::failedCopied:
                controller.report("typing failed — copied the remaining " +
                                  std::to_string(InsertionText::characterCount(result.remainder)) + " chars to the clipboard");
                if (onDecision) onDecision(TypingDecision::typingFailedCopied, result.remainder);
                // The copied `flash` keeps the message independent of the controller during the
                // minute of watching. For a failure that carries no request counter,
                // whenTakenLater returns at once.
                if (auto flash = controller.flash)
                    DictationInsertion::whenTakenLater(controller.desktop_.main, result.unreadKey, [flash] {
                        flash(L10n::localized("dictation.flash.typingFailed.takenLater"), 8);
                    });
                break;
            }
        });
    });
    // True means queued, not inserted; the real outcome arrives later through onDecision.
    return true;
}

}  // namespace varnoli
