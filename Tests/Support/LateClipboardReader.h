#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnoli::test {

// A paste target as X11 has them: a window of its own connection (named `title`, its class
// "LateClipboardReader", its _NET_WM_PID this process) that, when Ctrl+V reaches it, asks the
// clipboard's owner for the text (UTF8_STRING) only `delay` later, or never when no delay is
// given, and keeps each text it receives. It runs on a thread of its own until it goes.
class LateClipboardReader {
public:
    LateClipboardReader(const std::string& display, const std::string& title, std::optional<std::chrono::milliseconds> delay);
    ~LateClipboardReader();
    LateClipboardReader(const LateClipboardReader&) = delete;
    LateClipboardReader& operator=(const LateClipboardReader&) = delete;

    bool running() const { return started_; }
    // Waits (bounded) for the Ctrl+V presses to reach `count`, and for the texts received to reach
    // `count`; false when they did not.
    bool waitForPastes(size_t count, std::chrono::seconds bound = std::chrono::seconds(60));
    bool waitForTexts(size_t count, std::chrono::seconds bound = std::chrono::seconds(60));
    std::vector<std::string> texts();

private:
    void run();

    struct Connection;
    std::unique_ptr<Connection> x_;
    std::optional<std::chrono::milliseconds> delay_;
    bool started_ = false;
    int wake_[2] = {-1, -1};  // a pipe that ends the thread
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t pastes_ = 0;
    std::vector<std::string> texts_;
    std::thread thread_;
};

}  // namespace varnoli::test
