#pragma once
#include "Platform/LanguageModel.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace varnoli {

// A language model for tests: a settable availability and answers given in order. A missing answer
// never comes (until the session is cancelled). Notes every session, prompt and prewarm.
class ScriptedLanguageModel final : public LanguageModel {
public:
    struct Script {
        std::mutex lock;
        LanguageModelAvailability availability = LanguageModelAvailability::available;
        std::string failureReason;
        std::deque<std::optional<LanguageModelAnswer>> answers;  // nullopt: the answer never comes
        std::vector<std::string> sessions;                       // the instructions of each session made
        std::vector<std::string> prompts;
        std::vector<std::string> prewarms;
        int cancelled = 0;
    };

    std::shared_ptr<Script> script = std::make_shared<Script>();

    LanguageModelAvailability availability() override {
        std::lock_guard guard(script->lock);
        return script->availability;
    }
    std::string failureReason() override {
        std::lock_guard guard(script->lock);
        return script->failureReason;
    }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override {
        std::lock_guard guard(script->lock);
        script->sessions.push_back(instructions);
        return std::make_shared<Session>(script);
    }

private:
    class Session final : public LanguageModelSession {
    public:
        explicit Session(std::shared_ptr<Script> script) : script_(std::move(script)) {}
        void prewarm(const std::string& prefix) override {
            std::lock_guard guard(script_->lock);
            script_->prewarms.push_back(prefix);
        }
        void respond(const std::string& prompt, double, std::function<void(LanguageModelAnswer)> done) override {
            std::optional<LanguageModelAnswer> answer;
            {
                std::lock_guard guard(script_->lock);
                script_->prompts.push_back(prompt);
                if (!script_->answers.empty()) {
                    answer = script_->answers.front();
                    script_->answers.pop_front();
                }
            }
            if (answer) done(*answer);
        }
        void cancel() override {
            std::lock_guard guard(script_->lock);
            ++script_->cancelled;
        }

    private:
        std::shared_ptr<Script> script_;
    };
};

}  // namespace varnoli
