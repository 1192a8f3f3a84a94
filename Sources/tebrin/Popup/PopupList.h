#pragma once
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Popup/PopupRows.h"

#include <optional>
#include <string>
#include <vector>

// Which rows the history popup lists and which it selects: the timeline with or without the
// dictations, the query's narrowing, the empty state and the selection kept across reloads.
namespace varnoli::PopupList {

// A row made from a dictation carries the program's own bundle identifier.
bool isDictationRow(const ClipEntry& row);

// The rows in their order: only dictations (pinned or not) with `dictationOnly`; else all of
// them, or, when dictations are kept apart, all but the unpinned dictations.
std::vector<ClipEntry> timeline(const std::vector<ClipEntry>& rows, bool dictationOnly, bool separateDictation);

// A text too long for a row is kept as a file in the blobs folder and recorded as a file row; the
// popup shows and searches it by its text, as it does a text row, not by the file's path.
// The row's label: for such a row the first line of its text (read from the start of the file).
std::string contentLabel(const ClipEntry& row, int chars);
// A row's search text as the query compares it (folded once per load, not per keystroke); for a
// text kept as a file, the whole text.
std::string searchKey(const ClipEntry& row);
// Whether every term occurs in the key, ignoring case, diacritics and width.
bool matchesAll(const std::string& key, const std::vector<std::string>& termKeys);
// The terms as matchesAll() takes them.
std::vector<std::string> termKeys(const std::vector<std::string>& terms);

struct EmptyState {
    enum class Picture { nothingRecorded, noMatch };
    std::string textKey;  // the interface text shown under the picture
    Picture picture = Picture::noMatch;
    bool operator==(const EmptyState&) const = default;
};
// What an empty list says and shows.
EmptyState emptyState(bool pinView, bool dictationFilter, bool hasTerms, bool suspended, bool baseEmpty);

// The row to select after a reload: the first with the content id, else the one at `near`
// (or the last row); none when there are no rows or `near` is negative.
std::optional<int> restoreTarget(const PopupRows& rows, const std::optional<std::string>& key, int near);

// The position `by` steps from the row with the content id in the timeline; none at either end
// or when the row is not in it.
std::optional<int> timeStep(const PopupRows& timeline, const std::string& cid, int by);

// Same count and the same content id at every position.
bool sameRows(const PopupRows& a, const PopupRows& b);

}  // namespace varnoli::PopupList
