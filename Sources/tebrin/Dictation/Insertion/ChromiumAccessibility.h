#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

class Accessibility;
class Clock;

// Electron applications and Chromium-based browsers build their accessibility tree only when an
// assistive client asks; until then they report no focus and no selection. This asks them, paced
// by a ledger per process that gives up after five failures. Main thread only.
namespace ElectronAccessibility {

// The switch an Electron application turns its tree on by, on desktops that have one.
inline constexpr const char* attribute = "AXManualAccessibility";

// The browsers' identifiers, each with the ones their Linux desktop entries carry.
const std::vector<std::string>& chromiumBrowserBundleIdentifiers();
// A browser by its identifier (case ignored, a further dotted channel allowed), never one of its
// helper processes.
bool isChromiumBrowser(const std::optional<std::string>& bundleIdentifier);

// One process for good: its id and when it started, so a reused id is a new process.
struct ProcessKey {
    int pid = 0;
    uint64_t started = 0;
    auto operator<=>(const ProcessKey&) const = default;
};

struct Ledger {
    struct Failure {
        int64_t count = 0;
        double last = 0;  // seconds since 1970
        bool operator==(const Failure&) const = default;
    };
    // The attempt number from 1, or none: skip.
    using Decision = std::optional<int64_t>;

    std::set<ProcessKey> succeeded;
    std::map<ProcessKey, Failure> failures;

    Decision decision(const ProcessKey& process, double now) const;
    // True exactly when this was the first failure recorded for the process.
    bool record(const ProcessKey& process, bool success, double now);
    bool operator==(const Ledger&) const = default;
};

// The one ledger of the process (main thread only).
Ledger& sharedLedger();

// A running application as the requests need it.
struct Application {
    int pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> executable;  // the program file; its folder is the bundle location
};

// What the requests reach on this desktop.
struct Environment {
    Accessibility& accessibility;
    const Clock& clock;
    int ownPID = 0;
    std::function<std::optional<uint64_t>(int pid)> startTime;  // none: the process has ended
    std::function<bool(const std::string& path)> fileExists;
    std::function<void(double seconds, std::function<void()> work)> after;  // on the main queue
    Ledger* ledger = nullptr;  // the shared ledger when none
};

// The Electron marker below the application's folder.
bool isElectron(const Application& app, const Environment& environment);

// The paced request ahead of need.
void enableIfNeeded(const Application& app, Environment environment);
// The request at once for the focused-field read: none when the application is not one that is
// asked, 0 on success, else the error number.
std::optional<int> wakeNow(const Application& app, Environment environment);

}  // namespace ElectronAccessibility
}  // namespace varnoli
