#pragma once
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/Common/TypingDecision.h"
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class Clock;
class DictationInsertionController;
class FrontmostApplication;
class MainQueue;
class Pasteboard;
struct Config;
struct SelfDictationTarget;

// Where a finished dictation goes (a pending voice edit, a sticky note, the application in front,
// the setup assistant's practice field or the clipboard) and what is remembered about it. Main
// thread only.
namespace DictationDelivery {

using LastDictation = DictationCorrection::LastDictation;
using PostProcess = std::optional<DictationPostProcess::Result>;

// Who was in front when the transcript arrived, as the sticky-note board is told.
struct Moment {
    bool ownWindowFront = false;
    bool accessibilityGranted = false;
    bool operator==(const Moment&) const = default;
};

using HUDTone = HUDMessageTone;

// What the delivery reaches. Each neighbour is a closure, so tests run the routing unchanged.
struct Services {
    Pasteboard& pasteboard;
    FrontmostApplication& frontmost;
    MainQueue& main;
    const Clock& clock;
    DictationInsertionController& insertion;
    // The setup assistant's practice field, which takes the text while our own window is in front.
    const SelfDictationTarget& selfTarget;
    std::function<bool()> accessibilityGranted;
    std::function<void()> refreshAccessibility;
    // Whether a menu, popup or window of ours has the keyboard (a menu does not change the window
    // in front); none: never.
    std::function<bool()> ownWindowHoldsKeys;
    // A voice edit that waits for its spoken instruction.
    std::function<bool()> voiceEditPending;
    // Takes the pending edit and its context, disarms it, and runs it with the instruction.
    std::function<void(const std::string& instruction)> applyVoiceEdit;
    // The sticky-note board's answer: a note (stickyNote, stickyFull) or none to insert the text.
    std::function<std::optional<TypingDecision>(const std::string& text, const std::optional<Moment>& moment)> routeToStickyNote;
    // Reads the text aloud when read-back is on; `typed` lets it proceed.
    std::function<void(bool typed, const std::string& text, const Config& config)> readBack;
    std::function<bool()> quickRegisterOpen;
    // Why the application must not be watched for corrections; none: it may.
    std::function<std::optional<std::string>(const std::optional<std::string>& bundleID, const Config& config)> correctionSkipReason;
    std::function<void(const LastDictation& record)> watchForCorrections;
    // Lets a Chromium-based application with that process id expose its text.
    std::function<void(int pid)> enableChromiumAccessibility;
    std::function<void(const std::string& message, double seconds)> flash;
    std::function<void(const std::string& message, HUDTone tone, double seconds)> showHUDMessage;
    std::function<double(const std::string&)> warningPillWidth, successPillWidth;
    // The add-word key as the dictation settings hold it now.
    std::function<std::string()> addWordKey;
    // Records the clipboard's change count seen right after the dictation.
    std::function<void(int64_t changeCount)> markClipboard;
};

// What is remembered across dictations (the assembly of dictation keeps it).
struct State {
    std::optional<LastDictation> lastDictation;
    QuickRegister::Records quickRegisterRecords;
    QuickRegister::ParkedSlot parkedQuickRegister;
};

// A key setting that names a single gesture key or the chord counts as "none".
std::string normalisedKeySetting(const std::string& value);
// "en_US" -> "en", " ja-JP " -> "ja", "-" -> "".
std::string primaryLanguageSubtag(const std::string& value);

// Routes one finished transcript with the settings read as it arrived (`config`, which every step
// of this delivery uses). `state` must outlive the insertion it starts.
void handleDictationTranscript(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                               const std::string& text, const PostProcess& postProcess);
// Puts the text where the window in front takes it; while our own menu or window has the keyboard
// it waits for it (up to `pollsLeft` polls), then copies the text to the clipboard instead.
void deliverToFront(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                    const std::string& text, const PostProcess& postProcess, int pollsLeft);
// The insertion's final decision: remember, watch, show.
void finishDictationInsertion(const std::shared_ptr<State>& state, const Services& services, const Config& config,
                              TypingDecision decision, const std::optional<LastDictation>& record,
                              const PostProcess& postProcess);
std::optional<LastDictation> dictationRecord(const std::string& text, const PostProcess& postProcess, const Config& config,
                                             std::optional<int> frontPID, double now);
void noteQuickRegisterRecord(State& state, const std::string& text, const PostProcess& postProcess, const Config& config,
                             double now);
void rememberDictation(const std::shared_ptr<State>& state, const Services& services, const LastDictation& record);
void armCorrectionWatch(const Services& services, const Config& config, const std::optional<LastDictation>& record);
void notArmed(const std::string& reason, const std::optional<std::string>& bundleID);
// Shows where the dictation went on the status menu and the HUD, then offers the add-word hint.
void showDictationOutcome(const Services& services, const Config& config, const std::optional<TypingDecision>& decision,
                          const PostProcess& postProcess);
// The hint's count is written back to the settings file, read again just before so that nothing
// changed elsewhere is lost.
void sayAddWordHintIfDue(const Services& services, const Config& config, const std::optional<TypingDecision>& decision,
                         const PostProcess& postProcess);

}  // namespace DictationDelivery
}  // namespace varnoli
