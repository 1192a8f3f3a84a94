/*
 * Decides which home tiles are shown and whether they carry first-use marks. isDone judges a tile
 * either by a recorded first step or by a count held in the snapshot, and showsChecks asks it
 * about the tiles of the edition.
 */
#include "tebrin/Home/HomeSnapshot.h"

#include <algorithm>

namespace varnoli {

std::string_view rawValue(HomeTileKind kind) {
    switch (kind) {
    case HomeTileKind::history: return "history";
    case HomeTileKind::addWord: return "addWord";
    case HomeTileKind::sticky: return "sticky";
    case HomeTileKind::pasteLast: return "pasteLast";
    case HomeTileKind::pins: return "pins";
    }
    return "";
}

std::array<HomeTileKind, 4> HomeSnapshot::tiles(bool appStore) {
    return {HomeTileKind::history, HomeTileKind::addWord, HomeTileKind::sticky,
            appStore ? HomeTileKind::pins : HomeTileKind::pasteLast};
}

bool HomeSnapshot::isDone(HomeTileKind kind) const {
    switch (kind) {
    case HomeTileKind::history: return used.contains(HomeFirstSteps::Step::history);
    // Judged by the present count, not by a recorded step: with the last word removed, the tile is
    // undone again.
    case HomeTileKind::addWord: return dictionaryWords >= 1;
    case HomeTileKind::sticky: return used.contains(HomeFirstSteps::Step::stickyNote);
    case HomeTileKind::pasteLast: return used.contains(HomeFirstSteps::Step::pasteLast);
    case HomeTileKind::pins: return stats.pins >= 1;
    }
    return false;
}

bool HomeSnapshot::showsChecks(bool appStore) const {
    if (!withinFirstDays) return false;
    const auto shown = tiles(appStore);
    // Only tiles of this edition are asked, so a missing pin does not keep the marks where paste
    // last is shown.
    return std::any_of(shown.begin(), shown.end(), [&](HomeTileKind kind) { return !isDone(kind); });
}

}  // namespace varnoli
