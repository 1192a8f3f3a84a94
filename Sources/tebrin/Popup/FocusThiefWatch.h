#pragma once
#include "Platform/FrontmostApplication.h"

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

namespace varnoli {

class MainQueue;

// Notices another application taking the keyboard right after the popup opened: the desktop's
// activation notices during the first half second after opening are checked for a focus thief
// (ClipboardAppConflict::focusThief), and the first thief is told on the main queue. Main thread.
class FocusThiefWatch {
public:
    FocusThiefWatch(FrontmostApplication& frontmost, MainQueue& main, std::function<void(const FrontApplication&)> onThief);
    ~FocusThiefWatch();
    FocusThiefWatch(const FocusThiefWatch&) = delete;
    FocusThiefWatch& operator=(const FocusThiefWatch&) = delete;

    // The popup opened in front of `target`, the application that was in front before it.
    void popupOpened(const std::optional<FrontApplication>& target);
    // The popup closed: nothing more is watched.
    void popupClosed();

    static constexpr std::chrono::milliseconds window{500};

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace varnoli
