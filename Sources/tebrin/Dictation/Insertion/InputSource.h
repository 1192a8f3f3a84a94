#pragma once
#include "Platform/KeyboardLayouts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;

// Typing selects a layout that types Latin letters for its length and puts the user's layout back
// afterwards; the layout to put back is kept until that was verified, so that a quit in the middle
// of typing can still restore it.
namespace InputSource {

// The effects of a restore, so that its attempts and waits can run against test closures.
struct RestoreBackend {
    std::function<int()> select;
    std::function<std::optional<std::string>()> currentIdentifier;
    std::function<void(uint32_t microseconds)> sleep;
    std::function<void()> clearPending;
};

// The layout to put back, or none when nothing was switched. Main thread.
std::optional<KeyboardLayout> switchToASCII(KeyboardLayouts& layouts);
// Any thread; each layout call hops to the main thread, the waits stay on the calling thread.
void restore(const KeyboardLayout& layout, KeyboardLayouts& layouts, MainQueue& main);
// True when the layout came back and was verified.
bool driveRestore(const std::optional<std::string>& target, const RestoreBackend& backend);
// True when a restore was pending and was tried.
bool restorePendingIfNeeded(KeyboardLayouts& layouts, MainQueue& main);

// The switch's candidates, in the order they are tried.
std::vector<KeyboardLayout> asciiCandidates(const std::vector<KeyboardLayout>& enabled);
// The layout waiting to be put back (main thread).
std::optional<KeyboardLayout>& pendingRestore();

// The layout that stands for the plain Latin keyboard here.
inline constexpr const char* plainLatinLayout = "English (US)";

}  // namespace InputSource
}  // namespace varnoli
