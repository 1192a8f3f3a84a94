#include "tebrin/Shell/HeadlessMainQueue.h"

#include <cerrno>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace varnoli {

HeadlessMainQueue::HeadlessMainQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadlessMainQueue::~HeadlessMainQueue() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void HeadlessMainQueue::wake() {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void HeadlessMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake();
}

bool HeadlessMainQueue::postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([work = std::move(work), done] {
        work();
        done->set_value();
    });
    return finished.wait_for(timeout) == std::future_status::ready;
}

void HeadlessMainQueue::quit() {
    quit_.store(true);
    wake();
}

void HeadlessMainQueue::run() {
    for (;;) {
        uint64_t count = 0;
        (void)!::read(wakeFd_, &count, sizeof count);
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (work_.empty()) break;
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
        }
        if (quit_.load()) return;
        pollfd waiting{wakeFd_, POLLIN, 0};
        ::poll(&waiting, 1, -1);
    }
}

}  // namespace varnoli
