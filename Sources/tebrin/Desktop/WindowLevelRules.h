#pragma once
#include "Platform/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The window levels the system uses: ordinary windows, floating panels, and alerts and panels that
// must stay above full-screen applications.
inline constexpr int normalWindowLevel = 0;
inline constexpr int floatingWindowLevel = 3;
inline constexpr int aboveFullScreenWindowLevel = 1000;

// A window's short description for log lines: its title (its class name when untitled), "@", the
// level word ("normal", "floating" or the number) and "(hidden)" when not visible.
std::string describeWindow(const std::string& title, const std::string& className, int level, bool visible);
inline std::string describeNoWindow() { return "none"; }

// One on-screen window of the window list: its owner, its layer and its size when known.
struct ListedWindow {
    int ownerPid = 0;
    int layer = 0;
    std::optional<double> width, height;
};

// Whether the application in front (not this process) has an ordinary window at least as large as
// some screen's full frame.
bool frontAppCoversScreen(std::optional<int> frontPid, int ownPid, const std::vector<ListedWindow>& windows,
                          const std::vector<Rect>& screenFrames);

}  // namespace varnoli
