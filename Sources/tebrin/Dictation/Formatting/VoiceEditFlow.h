#pragma once
#include "tebrin/Dictation/Common/ControlOutcome.h"
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"
#include "tebrin/Dictation/Formatting/VoiceEditCapture.h"
#include "tebrin/Dictation/Formatting/VoiceEditFacade.h"
#include "tebrin/Dictation/Formatting/VoiceEditWorker.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class Clock;
class FrontmostApplication;
class KeyEvents;
class MainQueue;
class ModifierState;
class Pasteboard;
class Readings;
class SerialQueue;
namespace TextInserter {
struct Desktop;
}
namespace Transcriber {
class Cancellation;
}

// One voice edit from the key to the replaced text: arms an edit over the selection, has the
// instruction recorded as a short dictation, asks the dictionary or the model in the background,
// types the answer over the selection when it is still the same, and shows the result with the
// offer to learn the corrected word. Every field is touched on the main thread only.
class VoiceEditFlow final : public VoiceEditFacade {
public:
    struct Environment {
        Accessibility& accessibility;
        Pasteboard& pasteboard;
        MainQueue& main;
        FrontmostApplication& frontmost;
        const Clock& clock;
        Readings& readings;
        // Typing into the window in front, and the held modifier keys (made on first use).
        std::function<TextInserter::Desktop&()> insertionDesktop;
        std::function<ModifierState&()> keyboard;
        // The dictation service.
        std::function<bool()> serviceIdle;
        std::function<bool()> serviceRecording;
        std::function<ControlOutcome()> startInstruction;   // a fast, hands-free dictation
        std::function<ControlOutcome()> finishInstruction;  // ends its recording by hand
        // Whether the next transcript is an instruction: no history row, and the note on the display.
        std::function<void(bool)> markInstruction;
        // The correction watch of the last dictation and its offer.
        std::function<bool()> correctionWatchActive;
        std::function<void()> finishCorrectionWatch;
        std::function<void()> clearCorrectionWatchOffer;
        std::function<void(int pid)> enableChromiumAccessibility;
        std::function<void(const std::string& message, HUDMessageTone tone, double seconds)> showMessage;
        std::function<void(const std::string& message, double seconds)> flash;  // the status menu's
        std::function<void()> alertSound;
        std::function<double(const std::string&)> successPillWidth;
        std::function<std::string()> addWordKey;  // as the dictation settings hold it now
        // Sends one request to the routed service (the real services when unset).
        std::function<VoiceEdit::Asked(const Config& routed, const std::string& message, const std::string& prompt)> ask;
        std::function<void(double seconds)> pause;  // the capture's waits (really sleeping when unset)
    };

    explicit VoiceEditFlow(Environment environment);
    ~VoiceEditFlow() override;

    bool pending() override { return pending_.has_value(); }
    void applyPending(const std::string& instruction) override;
    void disarm() override;
    bool beginIfSelected() override;
    void toggle() override;
    void shutdown() override;

    // Arms an edit of the target and starts recording its instruction.
    ControlOutcome arm(const VoiceEdit::Target& target, const std::optional<std::string>& context);
    // Runs one edit for a finished instruction; returns at once.
    void apply(const std::string& instruction, const VoiceEdit::Target& target, const std::optional<std::string>& context);

    // The pair offered to the dictionary after the last edit (taken by the add-word key).
    const std::optional<VoiceEditDictionary::Offer>& dictionaryOffer() const { return offer_; }
    std::optional<VoiceEditDictionary::Offer> takeOffer() { return std::exchange(offer_, std::nullopt); }
    const VoiceEditDictionary::Produced& produced() const { return produced_; }
    const VoiceEdit::Retry& retry() const { return retry_; }

private:
    void run(const VoiceEdit::Job& job, double start);
    void finish(const VoiceEdit::Job& job, const VoiceEdit::Outcome& outcome, double start);
    void typeAnswer(const VoiceEdit::Job& job, const std::string& answer, double start);
    void showResult(const std::string& selection, const std::string& answer, const std::optional<std::string>& original,
                    const Config& config);
    void warn(const std::string& key);
    // Runs work on the main thread and waits; false when the program quits meanwhile.
    bool onMain(const std::function<void()>& work);
    VoiceEdit::Desk desk();  // on the main thread

    Environment environment_;
    std::optional<VoiceEdit::Target> pending_;
    std::optional<std::string> pendingContext_;
    bool starting_ = false;
    VoiceEdit::Retry retry_;
    std::optional<VoiceEditDictionary::Offer> offer_;
    VoiceEditDictionary::Produced produced_;
    std::shared_ptr<VoiceEditFlow*> self_;
    std::shared_ptr<std::atomic<bool>> quitting_;
    std::shared_ptr<Transcriber::Cancellation> cancellation_;
    std::unique_ptr<SerialQueue> captureQueue_, workerQueue_;
};

}  // namespace varnoli
