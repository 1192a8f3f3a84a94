/*
 * Keeps a scripted desktop behind one mutex: the getters hand out copies of what the setters
 * stored, and activate() changes the application in front and then tells the observers. The state
 * lives in a shared_ptr of its own, so that a subscription can refer to it weakly and be cancelled
 * even after the fake is gone.
 */
#pragma once
#include "Platform/FrontmostApplication.h"

#include <map>
#include <mutex>

namespace varnoli {

// The application in front is whatever the test says; activate() plays the desktop naming another
// active window and calls the observers at once, on the test's own thread.
class FakeFrontmostApplication final : public FrontmostApplication {
public:
    std::optional<FrontApplication> current() override {
        std::lock_guard lock(state_->mutex);
        return state_->front;
    }
    // Changes what current() reports without telling the observers; activate() does both.
    void set(std::optional<FrontApplication> front) {
        std::lock_guard lock(state_->mutex);
        state_->front = std::move(front);
    }
    std::vector<OnScreenWindow> onScreenWindows() override {
        std::lock_guard lock(state_->mutex);
        return state_->windows;
    }
    void setWindows(std::vector<OnScreenWindow> windows) {
        std::lock_guard lock(state_->mutex);
        state_->windows = std::move(windows);
    }

    std::vector<FrontApplication> runningApplications() override {
        std::lock_guard lock(state_->mutex);
        return state_->running;
    }
    void setRunning(std::vector<FrontApplication> running) {
        std::lock_guard lock(state_->mutex);
        state_->running = std::move(running);
    }

    Subscription observeActivations(std::function<void(const FrontApplication&)> onActivated) override {
        std::lock_guard lock(state_->mutex);
        int id = state_->nextId++;
        state_->observers.emplace(id, std::move(onActivated));
        // The weak pointer keeps a cancellation from touching a destroyed fake: lock() then yields
        // null and there is nothing to erase. The id comes from a counter that is not wound back,
        // so a late cancellation cannot remove a newer observer.
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->observers.erase(id);
            }
        });
    }
    bool activate(const FrontApplication& app) override {
        set(app);
        // The observers are called from a copy with the mutex free, because the mutex is not
        // recursive: an observer that asks current() or cancels its subscription would otherwise
        // deadlock. An observer cancelled by an earlier one in the same round is still called. The
        // map orders them by id, so they run in the order they were added.
        std::map<int, std::function<void(const FrontApplication&)>> observers;
        {
            std::lock_guard lock(state_->mutex);
            observers = state_->observers;
        }
        for (auto& [id, observer] : observers) observer(app);
        return true;
    }
    std::optional<int> keyboardFocusOwner() override {
        std::lock_guard lock(state_->mutex);
        return state_->focusOwner;
    }
    void setKeyboardFocusOwner(std::optional<int> pid) {
        std::lock_guard lock(state_->mutex);
        state_->focusOwner = pid;
    }
    size_t observerCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->observers.size();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<FrontApplication> front;
        std::vector<OnScreenWindow> windows;
        std::vector<FrontApplication> running;
        std::optional<int> focusOwner;
        std::map<int, std::function<void(const FrontApplication&)>> observers;
        int nextId = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace varnoli
