#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class ApplicationLoop;
class MainQueue;

// What the self-test commands share: this process's own desktop event loop, which they turn
// themselves in short slices while they wait (the loop's run() is never called), and the printed
// forms of their report lines.
class DemoSession {
public:
    DemoSession();
    ~DemoSession();
    MainQueue& mainQueue();
    ApplicationLoop& loop() { return *loop_; }
    // Delivers events, timers and posted work for `seconds`, in slices of 50 ms.
    void wait(double seconds);
    // The same until `done` holds or `seconds` have passed; whether `done` held.
    bool waitUntil(double seconds, const std::function<bool()>& done);

private:
    std::unique_ptr<ApplicationLoop> loop_;
};

// A private copy of the sticky-note files that the commands' own sticky-note boards work on:
// VARNOLI_CONFIG_DIR names a fresh folder (mode 0700) holding a copy of the board and its trash
// while this lives, so that their notes count while the user's files are never written. The folder
// is removed and the variable put back at the end.
class PrivateStickyFiles {
public:
    PrivateStickyFiles();
    ~PrivateStickyFiles();
    PrivateStickyFiles(const PrivateStickyFiles&) = delete;
    PrivateStickyFiles& operator=(const PrivateStickyFiles&) = delete;
    bool made() const { return !folder_.empty(); }

private:
    std::string folder_;
    std::optional<std::string> previous_;
};

namespace demo {

// A new folder of ours (mode 0700) in the temporary folder, named by `prefix` and six random
// characters; none when it cannot be made.
std::optional<std::string> makePrivateFolder(const std::string& prefix);

void print(const std::string& line);  // one line on standard output, flushed
std::string boolText(bool value);      // "true", "false"
// "session=x11", or in a Wayland session that, and what reaches other programs there.
std::string sessionText();
// ["a", "b"]: each text in double quotes, separated by a comma and a blank.
std::string listText(const std::vector<std::string>& items);
// The decimal form a double prints in: at least one fractional digit (8 is "8.0").
std::string decimal(double value);
// True when an X display is named; else writes "varnoli: <word> needs a display ..." and gives false.
bool requireDisplay(const std::string& word);

}  // namespace demo
}  // namespace varnoli
