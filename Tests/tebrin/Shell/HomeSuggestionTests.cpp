// Which learned pair the home window's band offers: the most seen pair not in its dictionary and not
// put off, the latest sighting first.
#include "tebrin/Shell/AppDelegate.h"

#include "../Settings/DictationTestHome.h"
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(HomeSuggestion, TheMostSeenPairNotInItsDictionaryAndNotPutOffWithTheLatestSightingFirst) {
    test::DictationTestHome home;
    std::filesystem::create_directories(home.config() / "dictionary");
    test::writeFile(home.config() / "dictionary" / "ja.tsv", "Held\theld\n");
    CorrectionPairStore store(home.dir / "correction-pairs.json");
    constexpr double t0 = 1772357400;  // 2026-03-01T09:30:00Z
    auto see = [&](const char* correct, const char* misheard, int times, double at) {
        for (int i = 0; i < times; ++i) store.note({correct, misheard}, "ja", at + i);
    };
    see("Once", "once", 1, t0);          // seen once: never offered
    see("Early", "early", 3, t0);        // three times, last at t0 + 2
    see("Late", "late", 3, t0 + 10);     // three times, last at t0 + 12: wins the tie
    see("Held", "held", 5, t0);          // the dictionary has it already
    see("Later", "later", 4, t0);        // the most seen, but put off
    store.putOff({"Later", "later"}, "ja", t0 + 20);
    Config config = Config::current();
    config.learnFromCorrections = true;
    const double now = t0 + 30;
    auto offered = AppDelegate::homeSuggestion(config, &store, now);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->correct, "Late");

    // Seen again after the put-off ended, the pair comes back, and its count leads.
    const double week = 8 * 24 * 3600.0;
    see("Later", "later", 1, t0 + week);
    offered = AppDelegate::homeSuggestion(config, &store, t0 + week + 1);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->correct, "Later");
    // Put off and not seen since: still skipped after the week.
    store.putOff({"Later", "later"}, "ja", t0 + week + 2);
    EXPECT_EQ(AppDelegate::homeSuggestion(config, &store, t0 + 3 * week)->correct, "Late");

    config.learnFromCorrections = false;
    EXPECT_FALSE(AppDelegate::homeSuggestion(config, &store, now));
    config.learnFromCorrections = true;
    EXPECT_FALSE(AppDelegate::homeSuggestion(config, nullptr, now));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
