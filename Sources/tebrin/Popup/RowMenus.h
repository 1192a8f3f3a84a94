#pragma once
#include "tebrin/Popup/PasteJoin.h"
#include "tebrin/Input/PasteTransform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct Config;

// The two context menus of the popup's list as plain items: which appear, in which order, with
// which title, shortcut and enabled state. The popup turns them into menus and runs the actions.
namespace RowMenus {

enum class Action {
    separator,
    paste,
    pastePlain,
    transformMenu,  // the submenu's parent: no action of its own
    transform,
    copy,
    open,
    edit,
    preview,
    registerWord,
    playAudio,
    exportAudio,
    sendToRemote,
    togglePin,
    deleteRow,
    joinPasteMenu,
    joinPaste,
    deleteSelected,
    clearSelection,
};

struct Item {
    Action action = Action::separator;
    std::string key;           // the title's text key; empty for a separator
    std::string title;         // localised
    std::string shortcut;      // the key shown beside it, empty for none
    bool enabled = true;
    std::optional<PasteTransform> transform;
    std::optional<PasteJoin> join;
    std::vector<Item> submenu;
};

// What the single-row menu needs to know of its row and of the program.
struct RowFacts {
    bool isText = false;          // kind "text" with a text
    bool canOpen = false;         // opening gives at least one file
    bool registerWord = false;    // a dictation with text, and word registration exists
    bool hasRecording = false;    // the row names a kept recording
    bool recordingExists = false; // ... and its file is there
    bool recordingPlaying = false;
    bool sendToRemote = false;    // the send item is offered at all
    bool ephemeral = false;       // a remote placeholder
    bool favourite = false;       // the favourites view, or the row carries a pin
};

std::vector<Item> singleRow(const RowFacts& row, const Config& config);
std::vector<Item> multiSelection(int count, bool canJoin, bool pinView, const Config& config);

}  // namespace RowMenus
}  // namespace varnoli
