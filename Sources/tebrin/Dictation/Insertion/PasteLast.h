#pragma once
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Input/HotkeyManager.h"

#include <functional>
#include <string>
#include <vector>

namespace varnoli {

class Clock;
class ModifierState;
class PreferencesStore;
struct ClipEntry;

// Types or pastes the newest dictation of the history into the application in front again, or
// puts it on the clipboard when no application can receive it.
namespace PasteLast {

struct Services {
    TextInserter::Desktop& desktop;
    const ModifierState& keyboard;
    const Clock& clock;
    std::function<std::vector<ClipEntry>()> recentRows;  // the history's listed rows, newest first
    std::function<void()> beep;
    std::function<void(const std::string& message, double seconds)> flash;
    std::function<bool()> accessibilityGranted;
    // The settings domain where the home window's first steps are kept.
    std::function<std::unique_ptr<PreferencesStore>()> preferences;
    // Puts a space in front of the text when the caret follows a word; unchanged when unset.
    std::function<std::string(const std::string&)> prepare;
    // Runs the typing off the main thread.
    std::function<void(std::function<void()>)> background;
};

// Main thread. The target is the application in front now, before the wait for the hotkey's
// modifiers, so a window that comes up meanwhile does not receive the text.
void pasteLastDictation(const Services& services);

// The paste-last row's key equivalent from the trigger setting: none for "none", a gesture key or
// a combination the menu cannot show.
std::optional<HotkeyManager::Spec> menuKey(const std::string& setting);

}  // namespace PasteLast
}  // namespace varnoli
