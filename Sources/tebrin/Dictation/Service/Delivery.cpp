#include "tebrin/Dictation/Service/Delivery.h"

#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/MainQueue.h"
#include "Platform/Pasteboard.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Service/DictationOutcomeDisplay.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/LegacyRecordKeys.h"

#include <algorithm>
#include <chrono>

namespace varnoli::DictationDelivery {
namespace {

constexpr double keepLastDictationSeconds = 300;
constexpr int64_t hintTimes = 3;
// Target changed under the insertion: the status menu says where the text is.
constexpr double targetChangedFlashSeconds = 6;
// How long a text waits for our own menu or window to give the keyboard back: a menu opened by
// chance is closed within seconds, and the text must not wait so long that the user gives up.
constexpr std::chrono::milliseconds ownWindowPoll{150};
constexpr int ownWindowPolls = 27;

std::string trimmed(const std::string& text) {
    static const char* blanks = " \t\r\n";
    size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

std::optional<std::string> recognizedText(const PostProcess& postProcess) {
    return postProcess ? postProcess->recognizedText : std::nullopt;
}

void markClipboardNow(const Services& services) { services.markClipboard(services.pasteboard.changeCount()); }

}  // namespace

std::string normalisedKeySetting(const std::string& value) {
    auto listed = [&](const auto& keys) { return std::find(keys.begin(), keys.end(), value) != keys.end(); };
    if (listed(Config::singleKeys) || listed(Config::chordKeys) || LegacyRecordKeys::gestureNames().contains(value))
        return "none";
    return value;
}

std::string primaryLanguageSubtag(const std::string& value) {
    std::string tag = trimmed(value);
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t start = tag.find_first_not_of('-');
    if (start == std::string::npos) return "";
    return tag.substr(start, tag.find('-', start) - start);
}

std::optional<LastDictation> dictationRecord(const std::string& text, const PostProcess& postProcess,
                                             const Config& config, std::optional<int> frontPID, double now) {
    const std::string language = primaryLanguageSubtag(config.spokenLanguage);
    std::optional<std::string> replaced = recognizedText(postProcess);
    if (!replaced || !frontPID) return std::nullopt;
    if (language.empty() || language == "auto") return std::nullopt;
    return LastDictation{text, *replaced, language, int32_t(*frontPID), now};
}

void noteQuickRegisterRecord(State& state, const std::string& text, const PostProcess& postProcess,
                             const Config& config, double now) {
    std::optional<std::string> replaced = recognizedText(postProcess);
    if (trimmed(text).empty() || !replaced) return;
    state.quickRegisterRecords.note({text, *replaced, primaryLanguageSubtag(config.spokenLanguage), now});
}

void handleDictationTranscript(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                               const std::string& text, const PostProcess& postProcess) {
    if (services.voiceEditPending()) {
        services.applyVoiceEdit(text);
        return;
    }
    state->lastDictation.reset();
    noteQuickRegisterRecord(*state, text, postProcess, config, services.clock.now());
    state->parkedQuickRegister.empty();
    bool handedOver = false;

    if (text.empty() || DictationInsertionController::mode(config.insertMode) != DictationInsertionController::Mode::type) {
        showDictationOutcome(services, config, services.routeToStickyNote(text, std::nullopt), postProcess);
    } else {
        const bool own = TextInserter::frontmostIsSelf(services.frontmost);
        if (!own && !services.accessibilityGranted()) services.refreshAccessibility();
        const bool granted = services.accessibilityGranted();
        if (std::optional<TypingDecision> note = services.routeToStickyNote(text, Moment{own, granted})) {
            showDictationOutcome(services, config, note, postProcess);
        } else {
            handedOver = true;
            deliverToFront(state, services, config, text, postProcess, ownWindowPolls);
        }
    }
    services.readBack(true, text, config);
    if (!handedOver) {
        std::weak_ptr<State> weak = state;
        services.main.post([weak, services] {
            if (weak.lock()) markClipboardNow(services);
        });
    }
}

namespace {

bool ownWindowHoldsKeys(const Services& services) {
    return TextInserter::frontmostIsSelf(services.frontmost) || (services.ownWindowHoldsKeys && services.ownWindowHoldsKeys());
}

}  // namespace

void deliverToFront(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                    const std::string& text, const PostProcess& postProcess, int pollsLeft) {
    const bool own = TextInserter::frontmostIsSelf(services.frontmost);
    TypingDecision decision;
    std::optional<LastDictation> record;
    const std::optional<int> frontPID = TextInserter::frontmostPID(services.frontmost);
    if (own && services.selfTarget.take(text)) {
        decision = TypingDecision::setupField;
    } else if (ownWindowHoldsKeys(services) && pollsLeft > 0) {
        // Keys typed now would reach our own menu or window, not the field the user dictated for.
        if (pollsLeft == ownWindowPolls)
            appLog().log(LogLevel::info, "dictation: a varnoli window has the keyboard — the text waits for it to close");
        std::weak_ptr<State> weak = state;
        services.main.postAfter(ownWindowPoll, [weak, services, config, text, postProcess, pollsLeft] {
            if (std::shared_ptr<State> alive = weak.lock())
                deliverToFront(alive, services, config, text, postProcess, pollsLeft - 1);
        });
        return;
    } else if (ownWindowHoldsKeys(services) || !frontPID) {
        // Our own window, or no window at all, in front: nothing there takes typed keys,
        // so the text goes to the clipboard.
        decision = TextInserter::copy(text, services.pasteboard) ? TypingDecision::copiedToClipboard
                                                                 : TypingDecision::ownWindowFocused;
    } else if (services.accessibilityGranted()) {
        decision = TypingDecision::type;
        record = dictationRecord(text, postProcess, config, frontPID, services.clock.now());
    } else {
        decision = TypingDecision::accessibilityMissing;
    }
    std::weak_ptr<State> weak = state;
    services.insertion.deliver(decision, text, config,
                               [weak, services, config, record, postProcess](TypingDecision final, std::optional<std::string>) {
                                   if (std::shared_ptr<State> alive = weak.lock())
                                       finishDictationInsertion(alive, services, config, final, record, postProcess);
                               });
}

void finishDictationInsertion(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                              TypingDecision decision, const std::optional<LastDictation>& record,
                              const PostProcess& postProcess) {
    if (decision == TypingDecision::type) {
        if (record) rememberDictation(state, services, *record);
        armCorrectionWatch(services, config, record);
    }
    std::optional<FrontApplication> front = services.frontmost.current();
    const int frontPID = front && front->pid ? *front->pid : 0;
    const bool wantsText = config.learnFromCorrections || config.screenContext ||
                           normalisedKeySetting(config.hotkeyAddWord) != "none";
    if (decision == TypingDecision::type && wantsText && (record || front)) {
        const int pid = record ? record->pid : frontPID;
        if (pid > 0) services.enableChromiumAccessibility(pid);
    }
    markClipboardNow(services);
    showDictationOutcome(services, config, decision, postProcess);
}

void rememberDictation(const std::shared_ptr<State>& state, const Services& services, const LastDictation& record) {
    LastDictation kept = record;
    kept.insertedAt = services.clock.now();
    state->lastDictation = kept;
    std::weak_ptr<State> weak = state;
    services.main.postAfter(std::chrono::milliseconds(int64_t(keepLastDictationSeconds * 1000)),
                            [weak, insertedAt = kept.insertedAt] {
                                std::shared_ptr<State> alive = weak.lock();
                                // A newer dictation has taken its place: that one keeps its own time.
                                if (alive && alive->lastDictation && alive->lastDictation->insertedAt == insertedAt)
                                    alive->lastDictation.reset();
                            });
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "correction: kept the last dictation for 300 s (" +
                                          std::to_string(InsertionText::characterCount(kept.final)) + " chars typed, " +
                                          std::to_string(InsertionText::characterCount(kept.replaced)) +
                                          " before formatting)");
}

void notArmed(const std::string& reason, const std::optional<std::string>& bundleID) {
    appLog().log(LogLevel::info, "correction watch: not armed (" + reason + ", " + bundleID.value_or("unknown app") + ")");
}

void armCorrectionWatch(const Services& services, const Config& config, const std::optional<LastDictation>& record) {
    if (!config.learnFromCorrections) return;
    std::optional<FrontApplication> front = services.frontmost.current();
    std::optional<std::string> bundleID = front ? front->identifier : std::nullopt;
    if (!record) return notArmed("no recognizer text or dictionary", bundleID);
    if (!services.accessibilityGranted()) return notArmed("no accessibility", bundleID);
    if (!front || front->pid != std::optional<int>(record->pid)) return notArmed("app changed", bundleID);
    if (std::optional<std::string> reason = services.correctionSkipReason(bundleID, config))
        return notArmed(*reason, bundleID);
    services.watchForCorrections(*record);
}

void showDictationOutcome(const Services& services, const Config& config, const std::optional<TypingDecision>& decision,
                          const PostProcess& postProcess) {
    namespace Display = DictationOutcomeDisplay;
    Display::Plan plan = Display::plan(decision, postProcess ? postProcess->warning : std::nullopt,
                                       postProcess ? postProcess->flash : std::nullopt,
                                       postProcess ? postProcess->translationFailure : std::nullopt, false,
                                       services.warningPillWidth);
    // An insertion stopped because another window came to the front typed nothing more: the user
    // learns that the text waits in the history instead of finding nothing.
    if (decision == TypingDecision::cancelled)
        plan.flashes.push_back({L10n::localized("dictation.flash.targetChanged"), targetChangedFlashSeconds});
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "dictation: ended as " + std::string(label(decision)) +
                                          (plan.flashes.empty() ? "" : " — " + plan.flashes.back().message));
    for (const Display::Flash& flash : plan.flashes) services.flash(flash.message, flash.seconds);
    if (plan.hudWarning) services.showHUDMessage(plan.hudWarning->message, HUDTone::warning, plan.hudWarning->seconds);
    sayAddWordHintIfDue(services, config, decision, postProcess);
}

void sayAddWordHintIfDue(const Services& services, const Config& config, const std::optional<TypingDecision>& decision,
                         const PostProcess& postProcess) {
    if (decision != TypingDecision::type) return;
    if (postProcess && (postProcess->warning || postProcess->flash || postProcess->translationFailure)) return;
    if (services.quickRegisterOpen()) return;
    const int64_t count = config.addWordHintCount;
    const std::string key = normalisedKeySetting(services.addWordKey());
    if (count > 2 || key == "none") return;
    const std::string hint =
        L10n::localized("dictation.quickRegister.hint.afterDictation", {HotkeyManager::displayString(key)});
    // The pill's insets and the success mark around the text.
    if (services.successPillWidth(hint) + 20 + 24 + 8 > 420) return;
    Config fresh = Config::reload();
    fresh.addWordHintCount = count + 1;
    fresh.save();
    services.showHUDMessage(hint, HUDTone::success, 6);
    appLog().log(LogLevel::info, "quick register: hint said (" + std::to_string(count + 1) + " of " +
                                     std::to_string(hintTimes) + ")");
}

}  // namespace varnoli::DictationDelivery
