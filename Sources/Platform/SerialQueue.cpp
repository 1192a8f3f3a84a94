#include "Platform/SerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace varnoli {

struct SerialQueue::State {
    using Clock = std::chrono::steady_clock;
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> ready;
    std::multimap<Clock::time_point, std::function<void()>> delayed;
    bool stopping = false;
    std::thread thread;  // started by the first work given: many queues of a session never get any
    std::atomic<std::thread::id> threadId{};  // read without the lock by isCurrent

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            moveDueWork();
            if (!ready.empty()) {
                auto work = std::move(ready.front());
                ready.pop_front();
                lock.unlock();
                work();
                lock.lock();
                continue;
            }
            if (stopping) return;
            if (delayed.empty()) {
                wake.wait(lock);
            } else {
                // A copy: the wait reads its deadline again after waking, and the destructor may
                // have cleared the map (and freed the node) meanwhile.
                const Clock::time_point due = delayed.begin()->first;
                wake.wait_until(lock, due);
            }
        }
    }

    void moveDueWork() {
        auto now = Clock::now();
        while (!delayed.empty() && delayed.begin()->first <= now) {
            ready.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
    }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) { state_->label = std::move(label); }

SerialQueue::~SerialQueue() {
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->delayed.clear();
        worker = std::move(state_->thread);
    }
    state_->wake.notify_all();
    if (!worker.joinable()) return;  // never given work
    if (worker.get_id() == std::this_thread::get_id()) worker.detach();
    else worker.join();
}

// Called with the state's lock held, after work was added.
void SerialQueue::startLocked() {
    State& state = *state_;
    if (state.thread.joinable() || state.stopping) return;
    // The thread keeps the state alive: a queue dropped by its own work detaches the thread, which
    // then finishes the work already due without a queue around it.
    state.thread = std::thread([s = state_] {
        s->threadId = std::this_thread::get_id();
        // Linux keeps at most 15 characters of a thread name.
        pthread_setname_np(pthread_self(), s->label.substr(s->label.size() > 15 ? s->label.size() - 15 : 0).c_str());
        s->run();
    });
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::move(work));
        startLocked();
    }
    state_->wake.notify_all();
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(State::Clock::now() + delay, std::move(work));
        startLocked();
    }
    state_->wake.notify_all();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return state_->threadId.load() == std::this_thread::get_id(); }

}  // namespace varnoli
