/*
 * A bounded hand-over between a thread that appends audio and one that takes it, plus the text
 * form of a format. One mutex guards the items and the finished flag, and every change wakes the
 * waiting reader.
 */
#include "Platform/SpeechRecognizer.h"

#include <cstdio>

namespace varnoli {

std::string SpeechAudioFormat::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "%g Hz, %d ch, float32", sampleRate, channels);
    return text;
}

void SpeechInputQueue::append(SpeechAudioBuffer buffer) {
    {
        std::lock_guard lock(mutex_);
        // After finish() or with a capacity of 0 the buffer is dropped, so eviction below never
        // pops an empty deque.
        if (finished_ || capacity_ == 0) return;
        if (items_.size() == capacity_) items_.pop_front();
        items_.push_back(std::move(buffer));
    }
    changed_.notify_all();
}

void SpeechInputQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::optional<SpeechAudioBuffer> SpeechInputQueue::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return finished_ || !items_.empty(); })) return std::nullopt;
    // Woken with nothing queued means the queue was finished; buffers queued before finish() are
    // still handed out first.
    if (items_.empty()) return std::nullopt;
    SpeechAudioBuffer buffer = std::move(items_.front());
    items_.pop_front();
    return buffer;
}

size_t SpeechInputQueue::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace varnoli
