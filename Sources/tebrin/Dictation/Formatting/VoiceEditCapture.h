#pragma once
#include "Platform/Accessibility.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {
class Clock;
class KeyEvents;
class MainQueue;
class ModifierState;
class Pasteboard;
}  // namespace varnoli

// What a voice edit works on: the selection it captured in the window in front (through the
// accessibility bus, else by a synthetic Ctrl+C with the clipboard put back), the text around it,
// the memory of the words already tried at one spot, and the one-line summary of an edit.
namespace varnoli::VoiceEdit {

struct Target {
    std::optional<int> pid;          // the application in front when the edit began
    std::string selection;           // exactly as captured
    bool readByAccessibility = true;  // false: copied with Ctrl+C
    bool operator==(const Target&) const = default;
};

// The words put at the spot last edited and turned down, so that a second edit over the word just
// typed continues the correction of that spot.
struct Retry {
    std::optional<std::string> lastAnswer;
    std::vector<std::string> tried;  // oldest first; the first is the word selected at the start
    double at = -std::numeric_limits<double>::infinity();
    // Whether an edit of this selection now continues the spot (within 120 seconds, the last
    // answer or that answer with at most two characters around it).
    bool continues(const std::string& selection, double now) const;
    // After a typed answer: longer texts than 20 characters forget the spot.
    void record(const std::string& selection, const std::string& answer, double now);
};

// What the capture reaches on this desktop. `pause` sleeps the calling thread (none: really).
struct Desk {
    Accessibility& accessibility;
    Pasteboard& pasteboard;
    KeyEvents& keys;
    MainQueue& main;
    ModifierState& keyboard;
    const Clock& clock;
    std::function<void(double seconds)> pause;
};

// Whether the focused element takes text: an entry, a text or a combo box, or an editable element.
bool focusedElementIsEditable(Accessibility& accessibility, std::optional<int> pid);

struct Captured {
    std::string selection;
    bool readByAccessibility = true;
    bool operator==(const Captured&) const = default;
};
// Waits for the shortcut's modifiers to be let go, then reads the selection over the accessibility
// bus, else copies it. Off the main thread.
std::optional<Captured> captureSelection(Desk& desk, std::optional<int> pid);
// Ctrl+C into the window in front and the copied text, the clipboard put back; none when nothing
// was copied within half a second or the copy is blank. Off the main thread.
std::optional<std::string> copySelection(Desk& desk);

// The marked context of the selection in the focused element: up to 300 characters before it,
// "⟦", the selection, "⟧", up to 300 characters after; none when it cannot be read or the field
// holds nothing but the selection.
std::optional<std::string> surroundingText(Accessibility& accessibility, std::optional<int> pid, const std::string& selection);
// The context from the field's value and its selected range in UTF-16 units; without a usable range
// the selection's first occurrence.
std::optional<std::string> markedContext(const std::string& value, const std::string& selection,
                                         std::optional<AccessibleRange> range);

}  // namespace varnoli::VoiceEdit
