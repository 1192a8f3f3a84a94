#pragma once
#include "Platform/Accessibility.h"
#include "Platform/FrontmostApplication.h"
#include "tebrin/Dictation/Dictionary/CorrectionDiff.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnoli {

class Clock;
class MainQueue;
class SerialQueue;
struct Config;

// After a dictation is typed into another application, rereads the typed stretch of the focused
// field once a second for up to 30 seconds; an edit that stays the same for two readings in a row
// and replaced exactly one word goes to `onChange` on the main thread. It only reads the field,
// never a password field. Made with std::make_shared; arm, finish and the fields belong to the
// main thread, the readings to the watch's own queue.
class CorrectionWatch : public std::enable_shared_from_this<CorrectionWatch> {
public:
    struct Request {
        std::string final;     // the text typed
        std::string replaced;  // the recogniser's text after the dictionary's rules
        std::string language;
        int32_t pid = 0;
        std::optional<std::string> bundleID;  // for the log only
        bool operator==(const Request&) const = default;
    };
    struct Detected {
        CorrectionDiff::Change change;
        Request request;
    };
    struct Environment {
        Accessibility& accessibility;
        FrontmostApplication& frontmost;
        MainQueue& main;
        const Clock& clock;
        // Read at every tick: the shared settings' learn_from_corrections.
        std::function<bool()> learnFromCorrections;
        // Seconds of each wait (0.3 before the first look, 0.5 between looks, 1 between ticks) are
        // multiplied by this; tests make the watch quicker.
        double pace = 1;
    };

    static constexpr double timeoutSeconds = 0.2, watchSeconds = 30;

    explicit CorrectionWatch(Environment environment);
    ~CorrectionWatch();

    std::function<void(const Detected&)> onChange;

    // Starts watching the request; a watch already active ends first.
    void arm(Request request);
    // Ends the active watch; whatever it had scheduled does nothing.
    void finish();
    // Finishes and waits for a reading under way, before what the environment names goes.
    void shutdown();
    bool isActive() const { return active_; }
    const std::optional<Request>& activeRequest() const { return request_; }

    // Why an application must not be watched ("own window", "terminal", "password manager",
    // "remote desktop", "excluded app"); none when it may be.
    static std::optional<std::string> skipReason(const std::optional<std::string>& bundleID, const Config& config);

private:
    // Offsets and lengths in the element's own unit (Accessibility::textUnit).
    struct Armed {
        AccessibleFocus element;
        int64_t spanStart = 0, spanLength = 0, characterCount = 0;
    };
    enum class ArmFailure { noFocus, otherApp, noCount, noCaret, selection, outOfRange, noRead, mismatch, password };
    struct Ticks {
        int errors = 0;
        CorrectionDiff::Settle settle;
    };
    struct ArmState;

    uint64_t generation() const;
    void after(double seconds, std::function<void(CorrectionWatch&)> work);
    void onMain(uint64_t generation, std::function<void(CorrectionWatch&)> step);
    void end(uint64_t generation, const std::string& reason);
    void snapshot(const Request& request, uint64_t generation, int attempt, double startedAt);
    ArmState readArmState(const Request& request);
    void tick(const Request& request, const Armed& armed, Ticks ticks, uint64_t generation, double startedAt);

    Environment environment_;
    bool active_ = false;
    std::optional<Request> request_;
    Subscription activationObserver_;
    std::unique_ptr<SerialQueue> queue_;
    mutable std::mutex lock_;
    uint64_t generationStorage_ = 0;
};

}  // namespace varnoli
