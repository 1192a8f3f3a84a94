#pragma once
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Common/TypingDecision.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

struct Config;
struct SelfDictationTarget;

// Between the application and the insertion for finished dictations: runs the insertion on its own
// queue and reports the final decision on the main thread, or says why the text went elsewhere.
class DictationInsertionController {
public:
    enum class Mode { off, type };
    // `selfTarget`: the setup assistant's practice field, which takes a text while our own window is
    // in front; none where no assistant runs.
    explicit DictationInsertionController(TextInserter::Desktop& desktop, const SelfDictationTarget* selfTarget = nullptr);
    ~DictationInsertionController();

    std::function<bool()> accessibilityGranted = [] { return false; };
    std::function<void()> refreshAccessibility = [] {};
    std::function<void(const std::string&)> onOutcome;
    // Runs on the insertion queue just before the text goes in: may put a space in front of it
    // when the caret follows a word. Unchanged when unset.
    std::function<std::string(const std::string&)> prepare;
    // Shows a message in the pill (main thread): a window that took a text after it was said to
    // have failed is told of. Unset: not told.
    std::function<void(const std::string& message, double seconds)> flash;

    // Main thread. True when the text was handed on.
    bool deliver(TypingDecision decision, const std::string& text, const Config& config,
                 std::function<void(TypingDecision, std::optional<std::string>)> onDecision = {});
    bool insertFinishedTranscript(const std::string& text, const Config& config, std::optional<Mode> mode = std::nullopt);
    static Mode mode(const std::optional<std::string>& stored);

private:
    void report(const std::string& line) {
        if (onOutcome) onOutcome(line);
    }
    std::string inFront();
    TextInserter::Desktop& desktop_;
    const SelfDictationTarget* selfTarget_;
    std::shared_ptr<DictationInsertionController*> self_;  // lets queued jobs see whether we are gone
    SerialQueue workQueue_{"jp.varnoli.varnoli.insertion"};
};

}  // namespace varnoli
