#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace varnoli {

// A labelled worker thread that runs submitted work one job at a time, in submission order
// (delayed work joins the order when its time comes). The thread starts with the first work given.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // runs the work already due, then stops; delayed work not yet due is dropped
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;
    void async(std::function<void()> work);
    // Runs work on the queue and waits for it. Called from the queue's own thread it runs at once.
    void sync(const std::function<void()>& work);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    bool isCurrent() const;  // true on the queue's own thread

private:
    struct State;
    void startLocked();
    std::shared_ptr<State> state_;  // also held by the thread, which may outlive the queue
};

}  // namespace varnoli
