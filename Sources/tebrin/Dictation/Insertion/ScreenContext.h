#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnoli {

class Accessibility;
class Clock;
class SerialQueue;
struct Config;

// The text already in the field when a recording starts, read on a queue of its own so that the
// dictation run can use it as context; a run that looks before the read has finished goes on
// without it.
namespace ScreenContext {

// Shared between the reading queue and the dictation run: written once, then only read.
class Pending {
public:
    void finish(std::optional<std::string> text);
    bool done() const;
    // The text when the read has finished and found some; none otherwise.
    std::optional<std::string> text() const;

private:
    mutable std::mutex lock_;
    bool done_ = false;
    std::optional<std::string> text_;
};

// What the read needs from the desktop at the moment a recording starts.
struct Moment {
    Accessibility& accessibility;
    const Clock& clock;
    std::optional<int> frontPID;
    std::optional<std::string> frontIdentifier;  // the application in front, by its identifier
    // Why the application in front must not be read ("own window", "terminal", ...); none: it may.
    std::function<std::optional<std::string>(const std::optional<std::string>& identifier)> skipReason;
    std::function<bool()> secureInputEnabled;
};

// "jp.varnoli.app.screen-context".
SerialQueue& queue();

// Main thread; returns at once. None when the setting is off or the application must not be read.
std::shared_ptr<Pending> begin(const Config& config, const Moment& moment);

}  // namespace ScreenContext
}  // namespace varnoli
