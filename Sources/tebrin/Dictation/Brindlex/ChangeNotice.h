#pragma once
#include "Platform/FrontmostApplication.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace varnoli {

// The news that something changed, for whoever asked to hear it. Observers are called on the
// thread that made the change; one that must run on the main thread posts itself there.
class ChangeNotice {
public:
    Subscription observe(std::function<void()> observer) {
        std::lock_guard guard(state_->lock);
        const int id = state_->nextId++;
        state_->observers.emplace(id, std::move(observer));
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                std::lock_guard guard(state->lock);
                state->observers.erase(id);
            }
        });
    }

    void post() {
        std::map<int, std::function<void()>> observers;
        {
            std::lock_guard guard(state_->lock);
            observers = state_->observers;
        }
        for (auto& [id, observer] : observers) observer();
    }

private:
    struct State {
        std::mutex lock;
        int nextId = 0;
        std::map<int, std::function<void()>> observers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace varnoli
