#pragma once
#include <chrono>
#include <string>

namespace varnoli {

// The on-screen question whether a masked row may be disclosed to an agent. `ask` blocks the
// calling (connection) thread until the user answers or the time-out withdraws the prompt; the
// prompt itself runs on the main thread.
class RevealPrompt {
public:
    enum class Answer { allowed, denied, timedOut };
    virtual ~RevealPrompt() = default;
    virtual Answer ask(const std::string& summary, std::chrono::seconds timeout) = 0;
};

}  // namespace varnoli
