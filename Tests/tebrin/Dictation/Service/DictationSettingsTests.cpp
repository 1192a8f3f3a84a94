/*
 * Checks what a settings reload does: it takes a record from the loader, replaces the held one,
 * hands it to the sticky-note controller, stops read-back when that is off, and returns the old
 * record, the new one and the hotkey change. The controllers are recording doubles held in shared
 * pointers, so a test can read them after the reload. Loads plays the stored settings from a
 * queue; the last test passes no loader and goes through the settings domain instead.
 */
#include "tebrin/Dictation/Service/DictationSettings.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <deque>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Change = DictationHotkeys::ConfigChange;

struct RecordingSticky : DictationSettings::StickyNotes {
    std::vector<Config> applied;
    void applyConfig(const Config& config) override { applied.push_back(config); }
};

struct RecordingReadback : DictationSettings::ReadAloud {
    int stops = 0;
    void stopReading() override { ++stops; }
};

// The settings a test loads, one record per reload.
struct Loads {
    std::deque<Config> queue;
    // The returned function keeps a pointer to this object, so a Loads must outlive the settings
    // that use it. Queue one record for each reload: front() on an empty deque is undefined.
    DictationSettings::Load load() {
        return [this] {
            Config next = queue.front();
            queue.pop_front();
            return next;
        };
    }
};

TEST(DictationSettings, ReloadAppliesTheNewRecordAndReportsTheHotkeyChange) {
    Config changed;
    changed.voiceKeyHandsfree = "ctrl+alt+j";
    changed.stickyMaxCount = 5;
    changed.readback = true;
    Loads loads{{changed}};
    auto sticky = std::make_shared<RecordingSticky>();
    auto readback = std::make_shared<RecordingReadback>();
    DictationSettings settings(Config(), nullptr, sticky, readback, loads.load());
    std::vector<DictationSettings::Applied> reported;
    settings.onReloaded = [&](const DictationSettings::Applied& applied) { reported.push_back(applied); };

    auto applied = settings.reload();
    EXPECT_EQ(applied.previous, Config());
    EXPECT_EQ(applied.config, changed);
    // Only the voice key differs as a hotkey, so only the first flag is set; the sticky count and
    // read-back do not count.
    EXPECT_EQ(applied.change, (Change{true, false, false}));
    EXPECT_EQ(settings.config(), changed);
    ASSERT_EQ(sticky->applied.size(), 1u);
    EXPECT_EQ(sticky->applied[0], changed);
    EXPECT_EQ(readback->stops, 0);  // read-back is on: whatever is spoken goes on
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].config, changed);
    EXPECT_EQ(reported[0].change, applied.change);
}

TEST(DictationSettings, ReadbackOffStopsReadingOnEveryReload) {
    Loads loads{{Config(), Config()}};  // read-back is off by default, before and after
    auto readback = std::make_shared<RecordingReadback>();
    DictationSettings settings(Config(), nullptr, nullptr, readback, loads.load());
    settings.reload();
    auto second = settings.reload();
    // Both records are equal, yet there are two stops: the stop follows from read-back being off,
    // not from a change.
    EXPECT_EQ(readback->stops, 2);
    EXPECT_EQ(second.change, Change{});
    EXPECT_EQ(second.previous, second.config);
}

TEST(DictationSettings, WithoutControllersOnlyReloadsAndCompares) {
    Config first, second;
    first.escCancel = false;
    second.escCancel = false;
    second.hotkeyPasteLast = "none";
    Loads loads{{first, second}};
    DictationSettings settings(Config(), nullptr, nullptr, nullptr, loads.load());
    EXPECT_EQ(settings.reload().change, (Change{false, false, true}));
    auto applied = settings.reload();
    EXPECT_EQ(applied.previous, first);
    // The comparison is with the record loaded before, not with the defaults: escCancel is false
    // in both, so the third flag clears and only paste-last shows.
    EXPECT_EQ(applied.change, (Change{false, true, false}));
    EXPECT_EQ(settings.config(), second);
}

TEST(DictationSettings, LoadsTheStoredSettingsByDefault) {
    test::SettingsTestDomain domain;
    domain.store({{"voice_key_hold", "option"}, {"enter_commit", false}});
    DictationSettings settings{Config()};
    auto applied = settings.reload();
    EXPECT_EQ(applied.config.voiceKeyHold, "option");
    EXPECT_EQ(applied.change, (Change{true, false, true}));
    EXPECT_EQ(settings.keyboard(), nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
