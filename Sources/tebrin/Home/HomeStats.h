#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

struct ClipEntry;

// Today's figures of the home window, made in one pass over the history's rows: dictations and
// their characters today and this week, copies today, pins, and the typing time dictation saved.
struct HomeStats {
    int64_t dictationsToday = 0;
    int64_t charactersToday = 0;
    int64_t charactersThisWeek = 0;  // from the start of the day six days before today
    int64_t copiesToday = 0;
    int64_t pins = 0;                // every pinned row, whatever its age or kind
    double savedSecondsToday = 0;    // never negative
    bool operator==(const HomeStats&) const = default;

    // The system's own bundle identifier, which marks a dictation row.
    static constexpr std::string_view dictationBundleID = "jp.varnoli.app";

    // `now` in seconds since 1970; days are those of the time zone named (the user's own when
    // empty). A row stamped after now counts as today.
    static HomeStats make(const std::vector<ClipEntry>& entries, double now, const std::string& timeZone = "");
    static HomeStats make(const std::vector<std::shared_ptr<const ClipEntry>>& entries, double now,
                          const std::string& timeZone = "");
};

namespace HomeStatsText {
// User-perceived characters (grapheme clusters); a megabyte counts without copying the text.
int64_t characters(std::string_view text);
}  // namespace HomeStatsText

// Whether a row is one of the system's own dictations.
bool isDictationRow(const ClipEntry& row);

}  // namespace varnoli
