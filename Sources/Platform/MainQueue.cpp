#include "Platform/MainQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace varnoli {

bool postAndWaitFor(MainQueue& queue, std::function<void()> work, std::chrono::milliseconds timeout) {
    // Shared with the posted work: it may still run after the waiter gave up.
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool finished = false;
    };
    if (queue.closed()) return false;
    auto done = std::make_shared<Done>();
    queue.post([work = std::move(work), done] {
        work();
        std::lock_guard lock(done->mutex);
        done->finished = true;
        done->signal.notify_all();
    });
    // In slices, to see the queue close meanwhile.
    constexpr std::chrono::milliseconds slice{50};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(done->mutex);
    while (!done->finished) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || queue.closed()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        done->signal.wait_for(lock, std::min(left, slice), [&] { return done->finished; });
    }
    return true;
}

}  // namespace varnoli
