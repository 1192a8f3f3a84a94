#pragma once
#include "tebrin/Dictation/Sticky/StickyNote.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// Where notes go on the displays, in screen points with y growing upwards. A note remembers its
// display by name and pixel size and its place as fractions of that display's visible frame.
namespace StickyNotePlacement {

struct Display {
    std::string key;
    Rect visibleFrame;
    bool isMain = false;
};

// "Desk@800x600": the display's name, "@", its width and height in pixels.
std::string key(const std::string& name, double pixelWidth, double pixelHeight);
// The tallest a note may be on a display: half its visible height, at least the HUD's smallest box.
double heightCap(const Display& display, double minBoxHeight);

using HeightCap = std::function<double(const Display&)>;
// The frame of each note (oldest first), moved off the notes placed before it on its display.
std::vector<std::pair<std::string, Rect>> restore(const std::vector<StickyNote>& notes, const std::vector<Display>& displays,
                                                  const HeightCap& cap, HUDSize minimumSize);
// The display a note belongs on: its own, else the main one, else the first; none without displays.
std::optional<Display> resolvedDisplay(const StickyNote& note, const std::vector<Display>& displays);
// The stored note's frame on that display, raised to the minimum size and kept inside.
Rect frame(const StickyNote& note, const std::optional<Display>& display, double cap, HUDSize minimumSize);
// Records the frame in the note: its display's key, its origin as fractions and its size.
void write(const Rect& frame, StickyNote& note, const std::vector<Display>& displays);
// The frame moved off every existing frame it would cover (up to ten shifts of 24 points).
Rect offsetFromNeighbours(const Rect& frame, const std::vector<Rect>& existing, const std::vector<Display>& displays);
// The visible frame a new note is sized against.
Rect birthArea(const std::optional<Rect>& anchor, const std::vector<Display>& displays);
// A new note without an anchor: centred, 96 points above the bottom of the main display.
HUDPoint defaultOrigin(HUDSize size, const std::vector<Display>& displays);

}  // namespace StickyNotePlacement
}  // namespace varnoli
