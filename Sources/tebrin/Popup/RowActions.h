#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

struct ClipEntry;

// The rules the popup's row actions follow, apart from the windows they act in.
namespace RowActions {

// Between closing the popup (and handing the focus back) and putting the row on the clipboard.
inline constexpr int pasteDelayMs = 120;
// A pointer that moved farther than this between press and release dragged; it did not click.
inline constexpr double clickSlop = 4;

// A text row of this machine made for text the popup produced itself (joined, transformed or
// edited): only kind, time, content id, owner, text and a new identifier.
ClipEntry derivedTextRow(const std::string& text, int64_t nowMs);

// The row to select after removing at `near`: min(near, count - 1); -1 when nothing is left.
int nearestRow(int near, int count);

bool isTextRow(const ClipEntry& row);  // kind "text" with a text
bool isNamedPin(const ClipEntry& row);  // a favourite whose name is not empty
// Nothing but white space and line breaks.
bool isBlank(std::string_view text);

// Up to three names in quotation marks joined, then "and N more" past three.
std::string namePreview(const std::vector<std::string>& names);

// A click pastes only when it is a plain, still click on the one selected row.
struct Click {
    bool contextClick = false;   // right button, or the Control click that opens the menu
    bool extending = false;      // Shift or Ctrl held: the selection grows
    int selectedCount = 0;
    double moved = 0;            // points between the press and now
    int clickedRow = -1;
    int selectedRow = -1;
    int rowCount = 0;
    bool editing = false;
};
bool clickPastes(const Click& click);

}  // namespace RowActions
}  // namespace varnoli
