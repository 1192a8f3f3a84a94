#include "tebrin/Popup/PopupList.h"

#include "Platform/FrontmostApplication.h"
#include "tebrin/Popup/SearchHighlight.h"

#include <algorithm>

namespace varnoli::PopupList {

bool isDictationRow(const ClipEntry& row) { return row.bundleId && *row.bundleId == ownApplicationIdentifier; }

std::vector<ClipEntry> timeline(const std::vector<ClipEntry>& rows, bool dictationOnly, bool separateDictation) {
    if (!dictationOnly && !separateDictation) return rows;
    std::vector<ClipEntry> kept;
    for (const auto& row : rows) {
        bool dictation = isDictationRow(row);
        if (dictationOnly ? dictation : (!dictation || row.pin)) kept.push_back(row);
    }
    return kept;
}

std::string searchKey(const ClipEntry& row) { return SearchHighlight::matchKey(row.haystack()); }

std::vector<std::string> termKeys(const std::vector<std::string>& terms) {
    std::vector<std::string> keys;
    for (const auto& term : terms) keys.push_back(SearchHighlight::matchKey(term));
    return keys;
}

bool matchesAll(const std::string& key, const std::vector<std::string>& termKeys) {
    return std::all_of(termKeys.begin(), termKeys.end(),
                       [&](const std::string& term) { return key.find(term) != std::string::npos; });
}

EmptyState emptyState(bool pinView, bool dictationFilter, bool hasTerms, bool suspended, bool baseEmpty) {
    EmptyState state;
    if (pinView)
        state.textKey = "popup.historyList.emptyPins";
    else if (dictationFilter && (!hasTerms || suspended))
        state.textKey = "popup.historyList.emptyDictation";
    else
        state.textKey = "popup.historyList.empty";
    bool nothingRecorded = baseEmpty && !pinView && !dictationFilter;
    state.picture = nothingRecorded ? EmptyState::Picture::nothingRecorded : EmptyState::Picture::noMatch;
    return state;
}

std::optional<int> restoreTarget(const std::vector<ClipEntry>& rows, const std::optional<std::string>& key, int near) {
    if (rows.empty() || near < 0) return std::nullopt;
    if (key)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cid == *key) return int(i);
    return std::min(near, int(rows.size()) - 1);
}

std::optional<int> timeStep(const std::vector<ClipEntry>& timeline, const std::string& cid, int by) {
    auto at = std::find_if(timeline.begin(), timeline.end(), [&](const ClipEntry& row) { return row.cid == cid; });
    if (at == timeline.end()) return std::nullopt;
    int target = int(at - timeline.begin()) + by;
    if (target < 0 || target >= int(timeline.size())) return std::nullopt;
    return target;
}

bool sameRows(const std::vector<ClipEntry>& a, const std::vector<ClipEntry>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const ClipEntry& x, const ClipEntry& y) { return x.cid == y.cid; });
}

}  // namespace varnoli::PopupList
