#include "tebrin/Popup/FocusThiefWatch.h"

#include "Platform/MainQueue.h"
#include "tebrin/Popup/ClipboardAppConflict.h"

namespace varnoli {

struct FocusThiefWatch::State {
    FrontmostApplication& frontmost;
    MainQueue& main;
    std::function<void(const FrontApplication&)> onThief;
    std::optional<FrontApplication> target;
    uint64_t generation = 0;
    Subscription activations;

    void stop() {
        ++generation;
        activations.cancel();
    }
};

FocusThiefWatch::FocusThiefWatch(FrontmostApplication& frontmost, MainQueue& main,
                                 std::function<void(const FrontApplication&)> onThief)
    : state_(std::make_shared<State>(State{frontmost, main, std::move(onThief), std::nullopt, 0, {}})) {}

FocusThiefWatch::~FocusThiefWatch() { state_->stop(); }

void FocusThiefWatch::popupOpened(const std::optional<FrontApplication>& target) {
    state_->stop();
    state_->target = target;
    const uint64_t generation = state_->generation;
    std::weak_ptr<State> weak = state_;
    // The notices come on the service's thread; the check runs on the main thread, and only for the
    // opening it belongs to.
    auto check = [weak, generation] {
        auto state = weak.lock();
        if (!state || state->generation != generation) return;
        if (auto thief = ClipboardAppConflict::focusThief(state->target, state->frontmost)) {
            state->stop();
            if (state->onThief) state->onThief(*thief);
        }
    };
    MainQueue& main = state_->main;
    state_->activations = state_->frontmost.observeActivations([&main, check](const FrontApplication&) { main.post(check); });
    main.postAfter(window, [weak, generation] {
        if (auto state = weak.lock(); state && state->generation == generation) state->stop();
    });
}

void FocusThiefWatch::popupClosed() { state_->stop(); }

}  // namespace varnoli
