#pragma once
#include "Platform/FrontmostApplication.h"

#include <mutex>

namespace varnoli {

// The application in front is whatever the test says.
class FakeFrontmostApplication final : public FrontmostApplication {
public:
    std::optional<FrontApplication> current() override {
        std::lock_guard lock(mutex_);
        return front_;
    }
    void set(std::optional<FrontApplication> front) {
        std::lock_guard lock(mutex_);
        front_ = std::move(front);
    }
    std::vector<OnScreenWindow> onScreenWindows() override {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    void setWindows(std::vector<OnScreenWindow> windows) {
        std::lock_guard lock(mutex_);
        windows_ = std::move(windows);
    }

private:
    std::mutex mutex_;
    std::optional<FrontApplication> front_;
    std::vector<OnScreenWindow> windows_;
};

}  // namespace varnoli
