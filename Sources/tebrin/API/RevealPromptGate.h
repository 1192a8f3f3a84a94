#pragma once
#include "tebrin/API/RevealPrompt.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace varnoli {

class MainQueue;

// What the asking connection thread and the on-screen prompt share: the first answer wins, and a
// prompt still up when the time runs out is withdrawn on the main thread.
class RevealPromptGate {
public:
    explicit RevealPromptGate(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

    // Records the first answer only and wakes the asker.
    void settle(RevealPrompt::Answer answer);
    // Hands over the callback that closes the prompt; false when the answer is in already (the
    // asker gave up before the prompt came up), and the prompt is then not shown.
    bool attach(std::function<void()> withdraw);
    // The answer, or timedOut (withdrawing the prompt) when none came within the time-out.
    RevealPrompt::Answer wait(std::chrono::milliseconds timeout);

private:
    MainQueue& mainQueue_;
    std::mutex lock_;
    std::condition_variable answered_;
    std::optional<RevealPrompt::Answer> settled_;
    std::function<void()> withdraw_;
};

}  // namespace varnoli
