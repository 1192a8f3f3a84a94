#include "tebrin/Dictation/Setup/ModelFileCheck.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"

namespace varnoli {

ModelFileCheck::ModelFileCheck(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

ModelFileCheck::~ModelFileCheck() { cancel(); }

void ModelFileCheck::cancel() {
    std::lock_guard guard(latest_->lock);
    ++latest_->number;
    current_ = 0;
}

void ModelFileCheck::startWork(std::function<std::function<void()>()> work) {
    uint64_t number = 0;
    {
        std::lock_guard guard(latest_->lock);
        number = ++latest_->number;
    }
    current_ = number;
    // A queue of the check's own, which its work lets go of when done: the last to let go ends it, and
    // nobody waits for a check that never returns.
    auto worker = std::make_shared<SerialQueue>("jp.varnoli.app.model-check");
    worker->async([worker, work = std::move(work), latest = latest_, number, this, &mainQueue = mainQueue_]() mutable {
        std::function<void()> apply = work();
        {
            std::lock_guard guard(latest->lock);
            // `this` is only touched while the check is the latest, which its destructor ends.
            if (latest->number == number)
                mainQueue.post([apply = std::move(apply), latest, number, this] {
                    {
                        std::lock_guard stillLatest(latest->lock);
                        if (latest->number != number) return;
                    }
                    current_ = 0;
                    apply();
                });
        }
        worker.reset();
    });
}

}  // namespace varnoli
