// The home window's figures and first steps: today's and this week's counts over the history's
// rows (also across a change of summer time), the first-use marks and the install date, and when
// the tiles carry their marks.
#include "tebrin/Home/HomeSnapshot.h"
#include "tebrin/Home/HomeStats.h"

#include "Platform/fake/MemoryPreferencesStore.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Settings/HomeFirstSteps.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Berlin: summer time began on Sunday 29 March 2026 at 02:00 (01:00 UTC).
constexpr double berlinNoonAfterChange = 1774778400;  // 2026-03-29 12:00 CEST (10:00 UTC)
constexpr int64_t berlinMidnight = 1774738800000;     // 2026-03-29 00:00 CET (23:00 UTC the day before)
constexpr int64_t weekStart = berlinMidnight - 6 * 86400000LL;  // 2026-03-23 00:00 CET

ClipEntry row(int64_t tsms, const std::string& text, bool dictation, std::optional<double> spoken = {}, bool pinned = false) {
    ClipEntry entry;
    entry.tsms = tsms;
    entry.text = text;
    if (dictation) entry.bundleId = SharedText(std::string("jp.varnoli.app"));
    if (spoken) entry.spokenSeconds = *spoken;
    if (pinned) entry.pin = ClipEntry::Pin{};
    return entry;
}

TEST(HomeStats, CountsTodayAndTheWeekByTheZonesCalendar) {
    const std::string z = "Europe/Berlin";
    const double now = berlinNoonAfterChange;
    struct Case {
        const char* what;
        std::vector<ClipEntry> rows;
        HomeStats expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"a dictation at today's first millisecond", {row(berlinMidnight, "abc", true)}, {1, 3, 3, 0, 0, 0}},
        {"a dictation one millisecond before midnight is yesterday's", {row(berlinMidnight - 1, "abc", true)}, {0, 0, 3, 0, 0, 0}},
        {"the week begins six days before today", {row(weekStart, "ab", true), row(weekStart - 1, "zz", true)}, {0, 0, 2, 0, 0, 0}},
        {"a copy today, and one without a bundle", {row(berlinMidnight + 5, "x", false), row(berlinMidnight + 6, "y", false)}, {0, 0, 0, 2, 0, 0}},
        {"a row after now counts as today", {row(int64_t(now * 1000) + 3600000, "later", true)}, {1, 5, 5, 0, 0, 0}},
        {"120 characters spoken in 30 s save 90 s", {row(berlinMidnight, std::string(120, 'a'), true, 30.0)}, {1, 120, 120, 0, 0, 90}},
        {"spoken slower than typed saves nothing", {row(berlinMidnight, std::string(120, 'a'), true, 200.0)}, {1, 120, 120, 0, 0, 0}},
        {"no spoken time: no estimate", {row(berlinMidnight, "abcd", true)}, {1, 4, 4, 0, 0, 0}},
        {"a pin from last year counts only as a pin", {row(1700000000000, "old", false, {}, true)}, {0, 0, 0, 0, 1, 0}},
        {"a pinned copy today", {row(berlinMidnight + 1, "p", false, {}, true)}, {0, 0, 0, 1, 1, 0}},
        // From GraphemeBreakTest.txt: e + combining acute, a flag of two regional indicators, a
        // family joined by ZWJ, Hangul jamo L V T, CR LF.
        {"user-perceived characters", {row(berlinMidnight, "e\u0301\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469\u200D\U0001F467\u1100\u1161\u11A8\r\n", true)},
         {1, 5, 5, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(HomeStats::make(c.rows, now, z), c.expected) << c.what;
}

TEST(HomeStats, TodayBeginsAtLocalMidnightOnTheDayTheClocksGoBack) {
    // 2026-10-25 has 25 hours in Berlin: midnight is 22:00 UTC the day before.
    const double now = 1792936800;             // 2026-10-25 15:00 CET
    const int64_t midnight = 1792879200000;    // 2026-10-25 00:00 CEST
    const std::vector<ClipEntry> rows{row(midnight, "a", true), row(midnight - 1, "b", true)};
    const HomeStats stats = HomeStats::make(rows, now, "Europe/Berlin");
    EXPECT_EQ(stats.dictationsToday, 1);
    EXPECT_EQ(stats.charactersThisWeek, 2);
}

// CR LF is one character whichever way the text is counted: the plain-ASCII shortcut and the
// grapheme breaks of every other text agree.
TEST(HomeStats, CRLFIsOneCharacterInPlainAndInOtherText) {
    const std::pair<std::string, int64_t> cases[] = {
        {"a\r\nb", 3}, {"\r\n\r\n", 2}, {"\r\r\n", 2}, {"\n\r", 2}, {"\r\n", 1}, {"ab\r", 3},
    };
    for (const auto& [text, characters] : cases) {
        EXPECT_EQ(HomeStatsText::characters(text), characters) << "ASCII " << testing::PrintToString(text);
        EXPECT_EQ(HomeStatsText::characters("é" + text), characters + 1) << "with é " << testing::PrintToString(text);
    }
}

TEST(HomeStats, AMegabyteOfTextCountsEveryCharacter) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "e\u0301";  // 3 bytes each, one character
    text += std::string(400000, 'x');
    EXPECT_EQ(HomeStatsText::characters(text), 600000);
}

TEST(HomeSnapshot, ShowsChecksDuringTheFirstDaysUntilEveryTileIsDone) {
    using Step = HomeFirstSteps::Step;
    HomeSnapshot all;
    all.withinFirstDays = true;
    all.used = {Step::history, Step::stickyNote, Step::pasteLast};
    all.dictionaryWords = 1;
    HomeSnapshot noneDone;
    noneDone.withinFirstDays = true;
    HomeSnapshot late = noneDone;
    late.withinFirstDays = false;
    const struct {
        const char* what;
        HomeSnapshot snapshot;
        bool appStore, expected;
    } cases[] = {
        {"after the first days", late, false, false},
        {"nothing done yet", noneDone, false, true},
        {"all four done", all, false, false},
        {"the store edition's pins tile is not done", all, true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.snapshot.showsChecks(c.appStore), c.expected) << c.what;
    HomeSnapshot pinned = all;
    pinned.stats.pins = 1;
    EXPECT_FALSE(pinned.showsChecks(true));
}

TEST(HomeFirstSteps, MarksOnceReadsTheMarksAndKnowsOnlyItsRawValues) {
    MemoryPreferencesStore defaults;
    EXPECT_TRUE(HomeFirstSteps::used(defaults).empty());
    defaults.set("home_used_sticky_note", false);  // a stored false is not a use
    HomeFirstSteps::markUsed(HomeFirstSteps::Step::stickyNote, defaults);
    EXPECT_EQ(defaults.value("home_used_sticky_note"), true);
    defaults.set("home_used_sticky_note", "changed");  // a second mark must not write again
    defaults.set("home_used_sticky_note", true);
    HomeFirstSteps::markUsed(HomeFirstSteps::Step::stickyNote, defaults);
    EXPECT_EQ(HomeFirstSteps::used(defaults), std::set<HomeFirstSteps::Step>{HomeFirstSteps::Step::stickyNote});
    EXPECT_EQ(HomeFirstSteps::step("pasteLast"), HomeFirstSteps::Step::pasteLast);
    EXPECT_EQ(HomeFirstSteps::step("History"), std::nullopt);
}

TEST(HomeFirstSteps, InstallDateIsTheFoldersBirthElseTheStoredDate) {
    MemoryPreferencesStore defaults;
    const std::filesystem::path missing = "/nonexistent/varnoli-home";
    defaults.set(HomeFirstSteps::firstShownKey, -5);  // not above 0: unset
    EXPECT_EQ(HomeFirstSteps::installDate(defaults, missing, 1000), 1000);
    EXPECT_EQ(defaults.value(HomeFirstSteps::firstShownKey), 1000.0);
    EXPECT_EQ(HomeFirstSteps::installDate(defaults, missing, 5000), 1000);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    if (auto born = HomeFirstSteps::birthTime(folder)) {
        EXPECT_EQ(HomeFirstSteps::installDate(defaults, folder, 5000), *born);
        EXPECT_EQ(defaults.value(HomeFirstSteps::firstShownKey), 1000.0);  // untouched
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
