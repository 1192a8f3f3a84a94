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

// Who makes a request for the paste target: the connection that made its window, a second
// connection of the same process (as a program with a clipboard thread of its own does), or
// another process of the same program file (as Wine's desktop process does for a Windows program).
enum class AskedBy { window, secondConnection, anotherProcess };

// A display connection with a window that asks for the clipboard (LateClipboardReader.cpp).
struct ClipboardRequestor;

// One request a paste target makes of the clipboard's owner, that long after Ctrl+V: for the text
// (UTF8_STRING), or only for the list of types it offers (TARGETS).
struct ClipboardAsk {
    std::chrono::milliseconds after;
    std::string target = "UTF8_STRING";
    AskedBy by = AskedBy::window;
};

// A paste target as X11 has them: a window of its own connection (named `title`, its class
// "LateClipboardReader", its _NET_WM_PID this process unless `namesProcess` is false, as with
// older toolkits) that, when Ctrl+V reaches it, makes the requests `asks` names, each when its time
// comes (none: it never asks), and keeps each answer it receives: the text, or "(types)" for a list
// of types. It runs on a thread of its own until it goes.
class LateClipboardReader {
public:
    LateClipboardReader(const std::string& display, const std::string& title, std::vector<ClipboardAsk> asks,
                        bool namesProcess = true);
    ~LateClipboardReader();
    LateClipboardReader(const LateClipboardReader&) = delete;
    LateClipboardReader& operator=(const LateClipboardReader&) = delete;

    bool running() const { return started_; }
    // The window, as the X server names it.
    unsigned long window() const;
    // Waits (bounded) for the Ctrl+V presses to reach `count`, and for the answers received to
    // reach `count`; false when they did not.
    bool waitForPastes(size_t count, std::chrono::seconds bound = std::chrono::seconds(60));
    bool waitForAnswers(size_t count, std::chrono::seconds bound = std::chrono::seconds(60));
    std::vector<std::string> answers();

private:
    void run();

    struct StandIn;
    std::unique_ptr<ClipboardRequestor> x_, second_;
    std::unique_ptr<StandIn> standIn_;
    std::vector<ClipboardAsk> asks_;
    bool started_ = false;
    int wake_[2] = {-1, -1};  // a pipe that ends the thread
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t pastes_ = 0;
    std::vector<std::string> answers_;
    std::thread thread_;
};

}  // namespace varnoli::test
