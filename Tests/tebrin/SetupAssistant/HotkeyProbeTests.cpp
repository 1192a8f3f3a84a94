// The practice pages' key probe: the gesture timings as tables, what the probe watches for which
// specs, the key state it reports, a listen-only tap that is removed with the probe, and the shared
// practice state the dictation side keeps.
#include "Platform/fake/FakeKeyboardTap.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/GestureWatcher.h"
#include "tebrin/SetupAssistant/ui/HotkeyProbe.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The log lines written since the capture began.
class LogCapture {
public:
    LogCapture() : from_(text().size()) {}
    bool contains(const std::string& line) const { return count(line) > 0; }
    int count(const std::string& line) const {
        const std::string since = text().substr(from_);
        int n = 0;
        for (size_t at = since.find(line); at != std::string::npos; at = since.find(line, at + 1)) ++n;
        return n;
    }

private:
    static std::string text() {
        appLog().flush();
        return test::readFile(appLog().fileURL());
    }
    size_t from_;
};

using Monitor = GlobalKeyMonitor;
constexpr uint64_t fn = Monitor::fnFlag, alt = Monitor::optionFlag, shift = Monitor::shiftFlag;

struct Press {
    int64_t key;
    uint64_t flags;
    double at;
    bool completes;
};

void runPresses(GestureWatcher& watcher, const std::vector<Press>& presses, const char* name) {
    for (size_t i = 0; i < presses.size(); ++i)
        EXPECT_EQ(watcher.handle(presses[i].key, presses[i].flags, presses[i].at), presses[i].completes)
            << name << ", event " << i;
}

TEST(GestureWatcher, DoubleTapTimings) {
    const Monitor::Gesture altTap{{58, 61}, alt, Monitor::Gesture::Kind::doubleTap};
    const struct {
        const char* name;
        std::vector<Press> presses;
    } cases[] = {
        {"each step within 0.35 s", {{58, alt, 1.0, false}, {58, 0, 1.35, false}, {58, alt, 1.7, false}, {58, 0, 2.05, true}}},
        {"a gap of 0.36 s starts over", {{58, alt, 1.0, false}, {58, 0, 1.2, false}, {58, alt, 1.56, false}, {58, 0, 1.7, false}}},
        {"a long first press", {{58, alt, 1.0, false}, {58, 0, 1.36, false}, {58, alt, 1.4, false}, {58, 0, 1.5, false}}},
        {"another modifier held", {{58, alt, 1.0, false}, {58, 0, 1.1, false}, {58, alt | shift, 1.2, false}, {58, 0, 1.3, false}}},
        {"the other Alt key second", {{58, alt, 1.0, false}, {58, 0, 1.1, false}, {61, alt, 1.2, false}, {61, 0, 1.3, false}}},
        {"a key that is not watched", {{56, shift, 1.0, false}, {56, 0, 1.1, false}}},
    };
    for (const auto& c : cases) {
        GestureWatcher watcher(1, altTap);
        runPresses(watcher, c.presses, c.name);
    }
    // fn's own gesture is spoiled by any modifier but fn.
    GestureWatcher fnTap(0, {{63}, fn, Monitor::Gesture::Kind::doubleTap});
    EXPECT_EQ(fnTap.ownFlag, fn);
    EXPECT_EQ(fnTap.foreignFlags, Monitor::shiftFlag | Monitor::controlFlag | alt | Monitor::commandFlag);
    runPresses(fnTap, {{63, fn, 1, false}, {63, 0, 1.1, false}, {63, fn, 1.2, false}, {63, 0, 1.3, true}}, "fn");
}

TEST(GestureWatcher, HoldTimings) {
    const struct {
        Monitor::Gesture gesture;
        int64_t key;
        uint64_t flag;
        double held;
        bool completes;
    } cases[] = {
        {{{63}, fn, Monitor::Gesture::Kind::hold}, 63, fn, 0.19, false},
        {{{63}, fn, Monitor::Gesture::Kind::hold}, 63, fn, 0.2, true},
        {{{58, 61}, alt, Monitor::Gesture::Kind::hold}, 61, alt, 0.39, false},
        {{{58, 61}, alt, Monitor::Gesture::Kind::hold}, 61, alt, 0.4, true},
    };
    for (const auto& c : cases) {
        GestureWatcher watcher(0, c.gesture);
        EXPECT_FALSE(watcher.handle(c.key, c.flag, 10));
        EXPECT_EQ(watcher.handle(c.key, 0, 10 + c.held), c.completes) << c.key << " held " << c.held;
        EXPECT_EQ(watcher.stage.kind, GestureWatcher::Stage::Kind::idle);
    }
}

TEST(HotkeyProbe, ReportsHeldKeysAndObservedSpecsThroughAListenOnlyTap) {
    auto record = std::make_shared<FakeKeyboardTap::Record>();
    HotkeyProbe probe([record](KeyboardTap::Handler handler) { return std::make_unique<FakeKeyboardTap>(record, std::move(handler)); });
    std::vector<ProbeKeyState> states;
    probe.onKeyState = [&](const ProbeKeyState& state) { states.push_back(state); };
    std::vector<int> observed;
    LogCapture log;
    ASSERT_TRUE(probe.start({"fn:hold", "none", "ctrl+alt+z", "option:toggle"}, [&](int index) { observed.push_back(index); }));
    EXPECT_TRUE(record->enabled);
    EXPECT_TRUE(record->taken.empty());
    EXPECT_TRUE(log.contains("setup assistant: trigger probe listening"));

    auto tap = [&](TapEvent::Type type, int64_t key, uint64_t flags, uint32_t ms) {
        EXPECT_FALSE(record->handler({type, key, flags, false, 0, ms}));  // never swallowed
    };
    tap(TapEvent::Type::flagsChanged, 63, fn, 1000);
    EXPECT_TRUE(HotkeyProbe::isHeld("fn", states.back()));
    EXPECT_FALSE(HotkeyProbe::isHeld("option", states.back()));
    tap(TapEvent::Type::flagsChanged, 63, 0, 1300);
    EXPECT_EQ(observed, std::vector<int>{0});
    // ctrl+alt+z: the Z key, 6, with both flags.
    tap(TapEvent::Type::keyDown, 6, Monitor::controlFlag | alt, 2000);
    EXPECT_TRUE(HotkeyProbe::isHeld("ctrl+alt+z", states.back()));
    EXPECT_EQ(states.back().keys, std::set<int64_t>{6});
    tap(TapEvent::Type::keyUp, 6, Monitor::controlFlag | alt, 2100);
    EXPECT_TRUE(states.back().keys.empty());
    EXPECT_EQ(observed, (std::vector<int>{0, 2}));
    // A key down between two taps of Alt spoils the double tap.
    tap(TapEvent::Type::flagsChanged, 58, alt, 3000);
    tap(TapEvent::Type::flagsChanged, 58, 0, 3100);
    tap(TapEvent::Type::keyDown, 0, 0, 3150);
    tap(TapEvent::Type::flagsChanged, 58, alt, 3200);
    tap(TapEvent::Type::flagsChanged, 58, 0, 3300);
    EXPECT_EQ(observed.size(), 2u);
    // The desktop switched the tap off: it is switched on again.
    record->enabled = false;
    record->handler({TapEvent::Type::disabledByUserInput});
    EXPECT_TRUE(record->enabled);

    // The same specs again keep the tap; other specs make a new one.
    const int enables = record->enableCalls;
    EXPECT_TRUE(probe.start({"fn:hold", "none", "ctrl+alt+z", "option:toggle"}, [](int) {}));
    EXPECT_EQ(record->enableCalls, enables);
    EXPECT_TRUE(probe.start({"option:hold", "option:toggle"}, [](int) {}));
    EXPECT_EQ(log.count("setup assistant: trigger probe removed"), 1);
    probe.stop();
    EXPECT_TRUE(record->removed);
    EXPECT_TRUE(probe.keysDown().empty());
    EXPECT_FALSE(probe.isWatching());
    EXPECT_EQ(log.count("setup assistant: trigger probe removed"), 2);
    probe.stop();
    EXPECT_EQ(log.count("setup assistant: trigger probe removed"), 2);
    // No key code reaches the log.
    EXPECT_FALSE(log.contains("keyCode"));
}

TEST(HotkeyProbe, WithoutATapOnlyTheProgramsOwnKeysAreSeen) {
    HotkeyProbe probe([](KeyboardTap::Handler) { return std::unique_ptr<KeyboardTap>(); });
    LogCapture log;
    EXPECT_FALSE(probe.start({"fn:toggle"}, [](int) {}));
    EXPECT_TRUE(probe.isWatching());
    EXPECT_TRUE(log.contains("setup assistant: no trigger probe tap (Accessibility not granted?) — falling back to an "
                             "in-app monitor, which sees the double-tap gestures only"));
    probe.stop();
    EXPECT_FALSE(log.contains("trigger probe removed"));
}

TEST(HotkeyProbe, HeldKeys) {
    const ProbeKeyState altHeld{alt, {}};
    EXPECT_TRUE(HotkeyProbe::isHeld("option", altHeld));
    EXPECT_FALSE(HotkeyProbe::isHeld("none", altHeld));
    EXPECT_TRUE(HotkeyProbe::isHeld("command_right", {Monitor::commandFlag, {}}));
    // A combination is held by its key alone, whatever modifiers are down.
    EXPECT_TRUE(HotkeyProbe::isHeld("ctrl+alt+z", {0, {6}}));
    EXPECT_FALSE(HotkeyProbe::isHeld("ctrl+alt+z", {alt, {}}));
    EXPECT_FALSE(HotkeyProbe::isHeld("hyper+q", {alt, {12}}));
}

TEST(SetupKeyCheck, PractisingLogsOnceAndARecordingKnowsHowItBegan) {
    SetupKeyCheck state;
    LogCapture log;
    state.setPractising(true);
    state.setPractising(true);
    EXPECT_EQ(log.count("setup assistant: practice on — voice keys record plain"), 1);
    EXPECT_EQ(state.practiceMode(DictationMode::format), DictationMode::fast);
    EXPECT_EQ(state.practiceMode(DictationMode::translate), DictationMode::translate);
    std::vector<bool> keys;
    state.onKey = [&](DictationMode, bool handsFree) { keys.push_back(handsFree); };
    state.recordingChanged(true);  // no voice key before it
    EXPECT_EQ(state.startedHandsFree, std::nullopt);
    state.recordingChanged(false);
    state.keyDelivered(DictationMode::fast, false);
    state.recordingChanged(true);
    EXPECT_EQ(state.startedHandsFree, false);
    EXPECT_EQ(state.lastKeyHandsFree, std::nullopt);
    state.turnedHandsFree();  // the held recording was latched
    EXPECT_EQ(state.startedHandsFree, true);
    EXPECT_EQ(keys, std::vector<bool>{false});
    std::vector<float> heard;
    state.onLevels = [&](const std::vector<float>& levels) { heard = levels; };
    state.levelsMeasured({0.5f});
    EXPECT_EQ(heard, std::vector<float>{0.5f});
    state.setPractising(false);
    EXPECT_TRUE(log.contains("setup assistant: practice off"));
    EXPECT_EQ(state.practiceMode(DictationMode::format), DictationMode::format);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
