/*
 * Sums up the home window's figures and measures text in grapheme clusters. Both make overloads
 * work out the day bounds once, feed the rows to a Tally, and let finish turn its two time sums
 * into the saving. The bounds are in milliseconds like the rows' stamps, so sorting a row into
 * today or this week takes two integer comparisons and no calendar.
 */
#include "tebrin/Home/HomeStats.h"

#include "tebrin/History/ClipEntry.h"

#include <unicode/brkiter.h>
#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/utext.h>

#include <cmath>
#include <memory>

namespace varnoli {
namespace {

struct DayBounds {
    int64_t todayMs = 0, weekMs = 0;
};

// Today's start in the zone and the start of the day six days before it (today's when the
// calendar cannot go back), in milliseconds since 1970.
DayBounds dayBounds(double now, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = timeZone.empty() ? icu::TimeZone::createDefault()
                                           : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
    // The calendar adopts the zone, which is therefore not deleted here.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, status));
    const double nowMs = std::floor(now * 1000);
    // Without a calendar both bounds fall back to now, and only rows stamped from this moment on
    // count as recent.
    if (U_FAILURE(status) || !calendar) return {int64_t(nowMs), int64_t(nowMs)};
    calendar->setTime(nowMs, status);
    const int32_t year = calendar->get(UCAL_YEAR, status), month = calendar->get(UCAL_MONTH, status),
                  day = calendar->get(UCAL_DATE, status), era = calendar->get(UCAL_ERA, status);
    // Clearing drops the time of day along with the date, so that setting the date alone gives the
    // day's start. The era goes too and is put back, because some calendars, the Japanese one for
    // instance, count years within it.
    calendar->clear();
    calendar->set(UCAL_ERA, era);
    calendar->set(year, month, day);
    const UDate today = calendar->getTime(status);
    if (U_FAILURE(status)) return {int64_t(nowMs), int64_t(nowMs)};
    // Steps back by calendar days rather than 6 x 24 hours, so that the bound stays a day's start
    // across a clock change. On 10 March it gives 4 March: seven days with today.
    calendar->add(UCAL_DATE, -6, status);
    const UDate week = calendar->getTime(status);
    return {int64_t(today), int64_t(U_SUCCESS(status) ? week : today)};
}

struct Tally {
    DayBounds bounds;
    HomeStats stats;
    double typing = 0, speaking = 0;

    void add(const ClipEntry& row) {
        // No branch of its own: a pinned row goes on to count as a dictation or a copy as well.
        if (row.pin) stats.pins += 1;
        if (isDictationRow(row)) {
            const bool thisWeek = row.tsms >= bounds.weekMs, today = row.tsms >= bounds.todayMs;
            // Older rows leave before their text is counted, which is the costly step.
            if (!thisWeek && !today) return;
            const int64_t n = row.text ? HomeStatsText::characters(*row.text) : 0;
            if (thisWeek) stats.charactersThisWeek += n;
            if (!today) return;
            stats.dictationsToday += 1;
            stats.charactersToday += n;
            if (row.spokenSeconds) {
                // 120 characters stand for 120 seconds of typing; spoken in 30 seconds, they save
                // 90. A row without a spoken time enters neither sum, as its characters alone
                // would inflate the saving.
                typing += double(n) / 60 * 60;  // 60 characters a minute
                speaking += *row.spokenSeconds;
            }
        } else if (row.tsms >= bounds.todayMs) {
            stats.copiesToday += 1;
        }
    }
    HomeStats finish() {
        // Limited on the day's sums, not row by row: a row that saved 90 seconds and one that lost
        // 30 give 60.
        stats.savedSecondsToday = std::max(typing - speaking, 0.0);
        return stats;
    }
};

}  // namespace

bool isDictationRow(const ClipEntry& row) {
    return row.bundleId && std::string_view(*row.bundleId) == HomeStats::dictationBundleID;
}

int64_t HomeStatsText::characters(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII needs no iterator, since each byte is a character but for CR LF: "a\r\nb" gives 4 - 1
    // = 3.
    if (ascii) {
        int64_t count = int64_t(text.size());
        for (size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;  // CR LF is one character
        return count;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Made once per thread: making a character iterator costs more than counting a row.
    thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The initialiser above runs once per thread, so a creation that failed is not tried again
    // there, and non-ASCII texts count 0.
    if (!breaks) return 0;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), int64_t(text.size()), &status);
    int64_t count = 0;
    if (U_SUCCESS(status)) {
        breaks->setText(&utext, status);
        // The iterator starts at 0 and next() gives the end of each cluster, so the steps before
        // DONE are the clusters.
        for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
    }
    utext_close(&utext);
    return count;
}

HomeStats HomeStats::make(const std::vector<ClipEntry>& entries, double now, const std::string& timeZone) {
    Tally tally{dayBounds(now, timeZone), {}};
    for (const ClipEntry& row : entries) tally.add(row);
    return tally.finish();
}

HomeStats HomeStats::make(const std::vector<std::shared_ptr<const ClipEntry>>& entries, double now,
                          const std::string& timeZone) {
    Tally tally{dayBounds(now, timeZone), {}};
    for (const auto& row : entries)
        if (row) tally.add(*row);
    return tally.finish();
}

}  // namespace varnoli
