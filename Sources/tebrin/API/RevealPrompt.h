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
    // What the agent asks for: to see the row, or to put it on the clipboard. The texts say which.
    enum class Kind { reveal, copy };
    virtual ~RevealPrompt() = default;
    virtual Answer ask(Kind kind, const std::string& summary, std::chrono::seconds timeout) = 0;
};

}  // namespace varnoli
