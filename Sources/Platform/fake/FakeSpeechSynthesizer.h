/*
 * Holds at most one reading in progress and a log of those accepted. speak() ends the current
 * reading before it takes a new one, and stop() and finish() both end it by calling its finished
 * callback. Callbacks are copied out and called with the mutex free, so they may call the
 * synthesiser again.
 */
#pragma once
#include "Platform/SpeechSynthesizer.h"

#include <mutex>
#include <optional>

namespace varnoli {

// A synthesiser that keeps what it was asked to read; the test says when it starts and ends.
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    std::vector<SynthesizerVoice> installed;
    bool available = true;

    std::vector<SynthesizerVoice> voices() override { return installed; }
    bool speak(Reading reading) override {
        // Has to come before the lock, since stop() takes the same mutex. The old reading is ended
        // even if the new one is then refused.
        stop();
        std::lock_guard lock(mutex_);
        if (!available) return false;
        readings_.push_back(reading);
        current_ = std::move(reading);
        return true;
    }
    void stop() override {
        std::function<void()> finished;
        {
            std::lock_guard lock(mutex_);
            if (!current_) return;
            finished = current_->finished;
            // Cleared before the callback runs, so a stop() from inside it finds nothing in
            // progress and returns without counting or calling again.
            current_.reset();
            ++stops_;
        }
        if (finished) finished();
    }
    bool isSpeaking() override {
        std::lock_guard lock(mutex_);
        return current_.has_value();
    }

    // The reading in progress starts to be heard, or is heard to its end.
    void start() {
        std::function<void()> started;
        {
            std::lock_guard lock(mutex_);
            if (current_) started = current_->started;
        }
        if (started) started();
    }
    // Ends the reading as stop() does but leaves the stop count alone, so a test can tell a
    // reading cut short from one heard out.
    void finish() {
        std::function<void()> finished;
        {
            std::lock_guard lock(mutex_);
            if (!current_) return;
            finished = current_->finished;
            current_.reset();
        }
        if (finished) finished();
    }
    std::vector<Reading> readings() {
        std::lock_guard lock(mutex_);
        return readings_;
    }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }

private:
    std::mutex mutex_;
    std::optional<Reading> current_;
    std::vector<Reading> readings_;
    int stops_ = 0;
};

}  // namespace varnoli
