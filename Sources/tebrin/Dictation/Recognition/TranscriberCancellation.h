#pragma once
#include <mutex>

namespace varnoli::Transcriber {

// The stop request shared by a dictation and the work it started; any thread may set or read it.
class Cancellation {
public:
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

}  // namespace varnoli::Transcriber
