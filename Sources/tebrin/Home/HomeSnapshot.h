#pragma once
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Home/HomeStats.h"
#include "tebrin/Settings/HomeFirstSteps.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace varnoli {

// The home window's action tiles, in their order.
enum class HomeTileKind { history, addWord, sticky, pasteLast, pins };
std::string_view rawValue(HomeTileKind kind);  // "history", "addWord", "sticky", "pasteLast", "pins"

// Everything the home window draws at one moment; the delegate builds one for each rebuild.
struct HomeSnapshot {
    HomeStats stats;
    int stickyCount = 0;        // notes on the board
    int closedStickyCount = 0;  // notes in the board's trash
    bool historyPaused = false;
    bool hasDictated = false;   // a dictation row of any age
    int dictionaryWords = 0;    // entries of the dictation language's dictionary
    std::set<HomeFirstSteps::Step> used;
    bool withinFirstDays = false;  // less than 14 days since the install date
    std::optional<CorrectionPairs::Record> suggestion;

    static constexpr double firstDaysSeconds = 1209600;

    // The four tiles shown: pins in place of paste last in the store edition.
    static std::array<HomeTileKind, 4> tiles(bool appStore);
    bool isDone(HomeTileKind kind) const;
    // Whether the tiles carry first-use marks: during the first days, until all four are done.
    bool showsChecks(bool appStore) const;
};

}  // namespace varnoli
