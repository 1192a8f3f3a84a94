#pragma once
#include "tebrin/Input/PasteTransform.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

struct Config;

// The popup's own keys, decided before the focused view sees them: the configurable shortcuts, the
// row digits (Ctrl+1 to Ctrl+9 here, the stored Command), Return and its variants and the time
// steps. Masks use the stored bits: Command 0x100, Shift 0x200, Option 0x800, Control 0x1000.
namespace PopupKeys {

inline constexpr int64_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

struct Press {
    int64_t keyCode = -1;         // the stored key code of the key, -1 when it has none
    int64_t modifiers = 0;        // held modifiers as a stored mask
    std::string characters;       // the characters ignoring modifiers, lower-cased
};

// What the popup is doing when the key arrives.
struct State {
    bool inlineEdit = false;
    bool previewEdit = false;
    bool previewMarkedText = false;  // an input method composes in the preview's text
    bool searchMarkedText = false;   // an input method composes in the search field
    bool listFocused = false;        // the list is the window's focus
    bool returnCommits = true;       // the `editorReturnMode` setting is `commit`
};

enum class Action {
    pass,                // the event goes on to the focused view
    swallow,             // consumed, nothing happens
    commitInlineEdit,
    commitPreviewEdit,
    beginPreviewEdit,
    togglePinFilter,
    toggleDictationFilter,
    togglePin,
    deleteSelection,
    copySelection,
    openSelection,
    transform,           // `transform` says which
    handOver,
    openSettings,
    pasteRow,            // `row` is the list index
    pasteSelection,
    pastePlain,
    timeStep,            // `step` is -1 or +1
};

struct Decision {
    Action action = Action::pass;
    int row = -1;
    int step = 0;
    PasteTransform transform = PasteTransform::removeNewlines;
    bool consumed() const { return action != Action::pass; }
};

// The first rule that applies to the key press, with the shortcuts of this settings copy.
Decision decide(const Press& press, const State& state, const Config& config);

// Row numbers show while Control (the stored Command) is held alone in the key popup, no edit running.
bool showsRowNumbers(int64_t modifiers, bool popupIsKey, bool editing);

}  // namespace PopupKeys
}  // namespace varnoli
