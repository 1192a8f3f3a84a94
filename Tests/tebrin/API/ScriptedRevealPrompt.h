#pragma once
#include "tebrin/API/RevealPrompt.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varnoli::test {

// Answers the consent prompt from a script and remembers what it was asked; `whileAsked` runs
// inside the question, as if the user took their time.
class ScriptedRevealPrompt final : public RevealPrompt {
public:
    std::deque<Answer> answers;
    std::vector<std::string> summaries;
    std::vector<Kind> kinds;
    std::function<void()> whileAsked;

    Answer ask(Kind kind, const std::string& summary, std::chrono::seconds timeout) override {
        summaries.push_back(summary);
        kinds.push_back(kind);
        timeouts.push_back(timeout);
        if (whileAsked) whileAsked();
        if (answers.empty()) return Answer::timedOut;
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::chrono::seconds> timeouts;
};

}  // namespace varnoli::test
