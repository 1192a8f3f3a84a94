#include "Platform/MainQueue.h"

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
    auto done = std::make_shared<Done>();
    queue.post([work = std::move(work), done] {
        work();
        std::lock_guard lock(done->mutex);
        done->finished = true;
        done->signal.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->signal.wait_for(lock, timeout, [&] { return done->finished; });
}

}  // namespace varnoli
