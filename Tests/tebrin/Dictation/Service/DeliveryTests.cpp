/*
 * Drives a finished transcript through delivery on fake desktop services and checks where it ends
 * up: typed, on the clipboard, in a sticky note, in the practice field or handed to a voice edit.
 * The Desk fixture owns the fakes and a shared State, and its callbacks write what they were asked
 * into one event list, so the tests can compare order as well as content. Time passes only when a
 * test advances the fake queue or clock, apart from the real-time ceiling of runUntil. Later tests
 * call the steps after typing directly: remembering the dictation, arming the correction watch and
 * saying the add-word hint. Log lines are read back through LogTail.
 */
#include "Platform/CharacterKeys.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakeKeyEvents.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using namespace DictationDelivery;

const FrontApplication editor{"Editor", "org.example.Editor", 4242};
// Carries the pid of the test process itself, with the application's own name and identifier, so
// that delivery takes it for one of our windows.
const FrontApplication ownWindow{ownApplicationName, ownApplicationIdentifier, int(::getpid())};

std::string t(const char* key) { return L10n::localized(key); }

// The messages of one level ("INFO", "DEBUG") logged while the tail lives: every line is echoed
// to standard error, which the tail holds.
class LogTail {
public:
    // GoogleTest allows one capture of standard error at a time, so two tails must not live
    // together.
    LogTail() { testing::internal::CaptureStderr(); }
    // Ends the capture even when a test never read the messages; the next tail could not start one
    // otherwise.
    ~LogTail() { take(); }
    // Those that begin with `prefix`, the component's own lines.
    std::vector<std::string> messages(const std::string& level, const std::string& prefix = "") {
        std::vector<std::string> found;
        const std::string all = take(), marker = " [" + level + "] " + prefix;
        // Only lines closed by a line feed are read.
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = all.substr(at, end - at);
            // The prefix is part of the marker but is kept in the message. For INFO and "quick
            // register: " the marker has 24 characters and the prefix 16, so the message begins 8
            // characters after the match.
            if (size_t m = line.find(marker); m != std::string::npos) found.push_back(line.substr(m + marker.size() - prefix.size()));
        }
        return found;
    }

private:
    // The capture can be fetched only once, so its text is stored and later calls search the same
    // text again. Lines logged after the first read are not in it. The flush comes first so that
    // waiting log lines reach standard error while it is still held.
    std::string take() {
        if (!capturing_) return text_;
        appLog().flush();
        capturing_ = false;
        return text_ = testing::internal::GetCapturedStderr();
    }
    bool capturing_ = true;
    std::string text_;
};

DictationPostProcess::Result processed(std::string recognized) {
    DictationPostProcess::Result result;
    result.recognizedText = std::move(recognized);
    return result;
}

// The delegate's surroundings: every neighbour writes what it was asked into `events`.
struct Desk {
    test::SettingsTestDomain domain;
    FakePasteboard pasteboard;
    FakeFrontmostApplication frontmost;
    FakeKeyEvents keys;
    ManualMainQueue main;
    FakeClock clock;
    // Members are built in the order they are declared, so the fakes must stay above the desktop
    // that takes them, and the desktop and practice field above the insertion controller. The key
    // factory gives a null pointer here.
    TextInserter::Desktop desktop{pasteboard, frontmost, keys, main, [] { return std::unique_ptr<CharacterKeys>(); }, nullptr};
    SelfDictationTarget practiceField;
    DictationInsertionController insertion{desktop, &practiceField};
    std::shared_ptr<State> state = std::make_shared<State>();

    std::vector<std::string> events;
    // One entry for each question to the sticky board. The entry itself may be empty, which is how
    // a delivery without a moment shows, as with insertion switched off.
    std::vector<std::optional<Moment>> stickyMoments;
    std::vector<int64_t> marks;
    bool granted = true, voiceEditPending = false, quickRegisterOpen = false, ownKeys = false;
    // The board's answer to the next transcript; empty means it does not take the text and
    // delivery goes on.
    std::optional<TypingDecision> sticky;
    std::optional<std::string> skipReason;
    std::string addWordKey = "ctrl+alt+r";
    double pillWidth = 100;

    Desk() {
        frontmost.set(editor);
        // Reads the flag at the moment of the call, so a test can withdraw the permission after
        // the desk is built.
        insertion.accessibilityGranted = [this] { return granted; };
    }
    ~Desk() {
        // The log belongs to the whole process, so debug output is switched off for the tests that
        // follow.
        appLog().setDebugEnabled(false);
    }
    // Back to the start for the next case of a table, in the same settings domain.
    void reset(const nlohmann::json& settings) {
        domain.store(settings);
        Config::reload();
        frontmost.set(editor);
        events.clear();
        granted = true;
        ownKeys = false;
        quickRegisterOpen = false;
        skipReason.reset();
        addWordKey = "ctrl+alt+r";
        pillWidth = 100;
        voiceEditPending = false;
        sticky.reset();
        stickyMoments.clear();
        marks.clear();
        // A new object instead of a cleared one: work left over from the case before may still
        // hold the old State and must not change this one.
        state = std::make_shared<State>();
        practiceField.handler = nullptr;
        // The hook goes before the clear below, since a hook left by failClipboardWrites could
        // otherwise run on that clear.
        pasteboard.setOnChange(nullptr);
        pasteboard.clear();
    }

    Services services() {
        // Each call builds a new bundle, but all of them refer to this desk's members or capture
        // the desk itself. The desk must therefore outlive whatever delivery has queued. The
        // entries have to follow the order of the fields in Services, as designated initializers
        // require.
        return Services{
            .pasteboard = pasteboard,
            .frontmost = frontmost,
            .main = main,
            .clock = clock,
            .insertion = insertion,
            .selfTarget = practiceField,
            .accessibilityGranted = [this] { return granted; },
            .refreshAccessibility = [this] { events.push_back("refresh"); },
            .ownWindowHoldsKeys = [this] { return ownKeys; },
            .voiceEditPending = [this] { return voiceEditPending; },
            .applyVoiceEdit = [this](const std::string& instruction) { events.push_back("voiceEdit:" + instruction); },
            .routeToStickyNote = [this](const std::string&, const std::optional<Moment>& moment) {
                stickyMoments.push_back(moment);
                return sticky;
            },
            .readBack = [this](bool typed, const std::string& text, const Config&) {
                // The "typed:" part records the flag, so an expected event such as
                // readBack:typed:hello checks flag and text together.
                events.push_back(std::string("readBack:") + (typed ? "typed:" : "") + text);
            },
            .quickRegisterOpen = [this] { return quickRegisterOpen; },
            .correctionSkipReason = [this](const std::optional<std::string>&, const Config&) { return skipReason; },
            .watchForCorrections = [this](const LastDictation& record) { events.push_back("watch:" + record.final); },
            .enableChromiumAccessibility = [this](int pid) { events.push_back("chromium:" + std::to_string(pid)); },
            .flash = [this](const std::string& message, double seconds) {
                // Seconds are cut to a whole number, so 4.0 is written as 4 and a fraction would
                // not show.
                events.push_back("flash:" + message + ":" + std::to_string(int(seconds)));
            },
            .showHUDMessage = [this](const std::string& message, HUDTone tone, double seconds) {
                events.push_back(std::string(tone == HUDTone::success ? "hud success:" : "hud warning:") + message +
                                 ":" + std::to_string(int(seconds)));
            },
            .warningPillWidth = [this](const std::string&) { return pillWidth; },
            .successPillWidth = [this](const std::string&) { return pillWidth; },
            .addWordKey = [this] { return addWordKey; },
            .markClipboard = [this](int64_t count) { marks.push_back(count); },
        };
    }
    void deliver(const std::string& text, const PostProcess& postProcess = processed("heard")) {
        handleDictationTranscript(state, services(), Config::current(), text, postProcess);
    }
    // Lets the delivery's waits run out: whatever was delayed runs, a little at a time.
    void settle() {
        // 60 steps of 150 ms make 9 s of fake time, enough for the wait on our own window or menu
        // to give up. Small steps let work queued by one timer run before the next one is due. The
        // last runPending below takes what the final step made ready.
        for (int i = 0; i < 60; ++i) {
            main.runPending();
            main.advance(std::chrono::milliseconds(150));
        }
        main.runPending();
    }
    // The clipboard writes of this desk fail: whatever is written is gone at once.
    void failClipboardWrites() {
        pasteboard.setOnChange([this] {
            // The hook removes itself first, because its own clear is a change too and would call
            // it again. It therefore spoils one write only; a second write would stay.
            pasteboard.setOnChange(nullptr);
            pasteboard.clear();
        });
    }
};

TEST(DictationDelivery, RoutesByModeStickyBoardAndWhoIsInFront) {
    struct Case {
        std::string name;
        std::function<void(Desk&)> setUp;
        std::string text;
        std::vector<std::string> events;
        std::optional<Moment> moment;
        std::optional<std::string> clipboard;
    };
    // In the expected Moment the first flag is true in the rows with our own window in front, and
    // the second is false in the rows without permission. The order of events matters as well:
    // where delivery waits for our window or menu, the text is read back before the flash, and
    // where no window is in front the flash comes first.
    const std::vector<Case> cases = {
        {"insertion off", [](Desk& d) { d.reset({{"varnoli_insert_mode", " OFF "}}); }, "hello",
         {"readBack:typed:hello"}, std::nullopt, std::nullopt},
        {"empty text", [](Desk&) {}, "", {"readBack:typed:"}, std::nullopt, std::nullopt},
        {"kept as a note", [](Desk& d) { d.sticky = TypingDecision::stickyNote; }, "hello",
         {"flash:" + t("dictation.flash.keptAsSticky") + ":4", "readBack:typed:hello"}, Moment{false, true}, std::nullopt},
        {"board full", [](Desk& d) { d.sticky = TypingDecision::stickyFull; }, "hello", {"readBack:typed:hello"},
         Moment{false, true}, std::nullopt},
        {"no permission", [](Desk& d) { d.granted = false; }, "hello",
         {"refresh", "flash:" + t("dictation.flash.accessibilityNeeded") + ":4", "readBack:typed:hello"},
         Moment{false, false}, std::nullopt},
        // Our own window keeps the keyboard while the text waits: it goes to the clipboard.
        {"own window", [](Desk& d) { d.frontmost.set(ownWindow); }, "hello",
         {"readBack:typed:hello", "flash:" + t("dictation.flash.noTarget") + ":6"}, Moment{true, true}, "hello"},
        {"own window, clipboard refuses", [](Desk& d) { d.frontmost.set(ownWindow); d.failClipboardWrites(); }, "hello",
         {"readBack:typed:hello", "flash:" + t("dictation.flash.targetNotFocused") + ":6"}, Moment{true, true},
         std::nullopt},
        {"our menu stays open", [](Desk& d) { d.ownKeys = true; }, "hello",
         {"readBack:typed:hello", "flash:" + t("dictation.flash.noTarget") + ":6"}, Moment{false, true}, "hello"},
        // No window in front takes typed keys: the text is on the clipboard, as for our own window.
        {"no window in front", [](Desk& d) { d.frontmost.set(std::nullopt); }, "hello",
         {"flash:" + t("dictation.flash.noTarget") + ":6", "readBack:typed:hello"}, Moment{false, true}, "hello"},
        {"no window in front, no permission", [](Desk& d) { d.frontmost.set(std::nullopt); d.granted = false; }, "hello",
         {"refresh", "flash:" + t("dictation.flash.noTarget") + ":6", "readBack:typed:hello"}, Moment{false, false},
         "hello"},
        {"no window in front, clipboard refuses", [](Desk& d) { d.frontmost.set(std::nullopt); d.failClipboardWrites(); },
         "hello", {"flash:" + t("dictation.flash.targetNotFocused") + ":6", "readBack:typed:hello"}, Moment{false, true},
         std::nullopt},
        {"practice field",
         [](Desk& d) {
             d.frontmost.set(ownWindow);
             // Returning true tells delivery that the field took the text, so neither the
             // clipboard nor a flash is expected.
             d.practiceField.handler = [&d](const std::string& text) {
                 d.events.push_back("practice:" + text);
                 return true;
             };
         },
         "hello", {"practice:hello", "readBack:typed:hello"}, Moment{true, true}, std::nullopt},
    };
    // One desk for the table: the process keeps the settings domain it opened first.
    Desk desk;
    for (const Case& c : cases) {
        // The reset comes before setUp, which changes only what its row needs. The "insertion off"
        // row resets again to store its own setting.
        desk.reset(nlohmann::json::object());
        c.setUp(desk);
        // Counted after setUp, so the clear made by the reset is not taken for a write of the
        // delivery.
        const int64_t before = desk.pasteboard.changeCount();
        desk.deliver(c.text);
        desk.settle();
        EXPECT_EQ(desk.events, c.events) << c.name;
        // The board is asked exactly once in each row, even with insertion off or an empty text.
        ASSERT_EQ(desk.stickyMoments.size(), 1u) << c.name;
        EXPECT_EQ(desk.stickyMoments[0], c.moment) << c.name;
        // An empty expectation covers two outcomes: the count did not move, so nothing was
        // written, or it moved but the clipboard holds no string, as when the write was refused.
        EXPECT_EQ(desk.pasteboard.changeCount() == before ? std::nullopt : desk.pasteboard.string(), c.clipboard) << c.name;
        // The clipboard's count is noted once, after whatever the delivery wrote.
        EXPECT_EQ(desk.marks, std::vector<int64_t>{desk.pasteboard.changeCount()}) << c.name;
        // These routes type nothing into another application, so there is no dictation to remember
        // and no key is posted.
        EXPECT_FALSE(desk.state->lastDictation) << c.name;
        EXPECT_TRUE(desk.keys.posted.empty()) << c.name;
    }
}

// The state is filled beforehand because the point is what does not happen: a voice edit takes the
// text before the last dictation, the records or the parked entry are touched.
TEST(DictationDelivery, APendingVoiceEditTakesTheTranscriptAsItsInstruction) {
    Desk desk;
    desk.voiceEditPending = true;
    desk.state->lastDictation = LastDictation{"kept", "kept", "en", 7, 1};
    desk.state->quickRegisterRecords.note({"earlier", "earlier", "en", 1});
    desk.state->parkedQuickRegister.parked = QuickRegister::Parked{"parked", std::nullopt, "", false, 1};
    desk.deliver("make it shorter");
    // Runs anything queued, so that the empty lists below mean never asked and not merely not yet.
    desk.main.runPending();
    EXPECT_EQ(desk.events, std::vector<std::string>{"voiceEdit:make it shorter"});
    EXPECT_TRUE(desk.stickyMoments.empty());
    EXPECT_TRUE(desk.marks.empty());
    EXPECT_EQ(desk.state->lastDictation->final, "kept");
    EXPECT_EQ(desk.state->quickRegisterRecords.items.size(), 1u);
    EXPECT_TRUE(desk.state->parkedQuickRegister.parked);
}

TEST(DictationDelivery, EveryTranscriptClearsTheLastDictationAndIsNotedForQuickRegister) {
    Desk desk;
    // Insertion is off to show that clearing and noting do not depend on the text being typed.
    desk.domain.store({{"spoken_language", "auto"}, {"varnoli_insert_mode", "off"}});
    desk.state->lastDictation = LastDictation{"kept", "kept", "en", 7, 1};
    desk.state->parkedQuickRegister.parked = QuickRegister::Parked{"parked", std::nullopt, "", false, 1};
    desk.deliver(" Varnoli ", processed("barnoli"));
    desk.deliver("   ", processed("noise"));   // blank: not noted
    desk.deliver("no recognizer", std::nullopt);  // nothing recognised to learn from
    EXPECT_FALSE(desk.state->lastDictation);
    EXPECT_FALSE(desk.state->parkedQuickRegister.parked);
    ASSERT_EQ(desk.state->quickRegisterRecords.items.size(), 1u);
    // The record keeps the text with its outer spaces and the language setting as it stands,
    // "auto" included. The fake clock has not moved, so the time can be compared exactly.
    EXPECT_EQ(desk.state->quickRegisterRecords.items[0],
              (QuickRegister::Record{" Varnoli ", "barnoli", "auto", desk.clock.now()}));
}

TEST(DictationDelivery, ARecordIsMadeOnlyWithRecognizedTextAFrontApplicationAndAConcreteLanguage) {
    test::SettingsTestDomain domain;
    Config config;
    // Builds a record with the fixed text "Final." at time 50, so each check below changes only
    // the language, the recognizer result or the pid.
    auto record = [&](const std::string& language, const PostProcess& post, std::optional<int> pid) {
        config.spokenLanguage = language;
        return dictationRecord("Final.", post, config, pid, 50);
    };
    // The region is dropped from the language: en_US is kept as en, and a setting with spaces or a
    // line feed around it is trimmed first.
    EXPECT_EQ(record("en_US", processed("final"), 4242), (LastDictation{"Final.", "final", "en", 4242, 50}));
    EXPECT_EQ(record(" ja-JP\n", processed("x"), 1)->language, "ja");
    // Neither "auto" nor a lone separator names a language, so no record is made.
    EXPECT_FALSE(record("auto", processed("x"), 1));
    EXPECT_FALSE(record("-", processed("x"), 1));
    EXPECT_FALSE(record("en", std::nullopt, 1));
    // A result whose recognized text was never set counts the same as no result.
    EXPECT_FALSE(record("en", DictationPostProcess::Result{}, 1));
    EXPECT_FALSE(record("en", processed("x"), std::nullopt));

    EXPECT_EQ(primaryLanguageSubtag("en_US"), "en");
    // Separators in front are skipped, so the first real part, zh, is returned.
    EXPECT_EQ(primaryLanguageSubtag("--zh_Hant"), "zh");
    EXPECT_EQ(primaryLanguageSubtag("-"), "");
    // Settings that name modifier keys alone come back as "none"; a combination with an ordinary
    // key, as below, passes unchanged.
    for (const char* gesture : {"fn", "control", "command_left", "fn_shift_left"})
        EXPECT_EQ(normalisedKeySetting(gesture), "none") << gesture;
    EXPECT_EQ(normalisedKeySetting("ctrl+alt+r"), "ctrl+alt+r");
}

// The insertion is started for another application in front; the user switches away before it
// gets its turn: nothing is typed, and the user is told the text is in the history.
TEST(DictationDelivery, ATargetThatChangedBeforeTheInsertionIsReportedNotLostSilently) {
    Desk desk;
    desk.domain.store({{"debug_log", true}});
    LogTail log;
    {
        // While this lock is held the insertion cannot take its turn, yet deliver returns. The
        // switch to the other application is therefore sure to fall between the start of the
        // delivery and the insertion, and leaving the block lets it go on.
        std::lock_guard hold(DictationInsertion::insertionLock());
        desk.deliver("hello there", processed("hello there"));
        desk.frontmost.set(FrontApplication{"Other", "org.example.Other", 5151});
    }
    // The clipboard mark shows that the delivery has finished, so the checks below do not race
    // with it. The 5 s are a ceiling, not a pause.
    ASSERT_TRUE(desk.main.runUntil([&] { return !desk.marks.empty(); }, 5s));
    const std::string flash = t("dictation.flash.targetChanged");
    EXPECT_EQ(desk.events, (std::vector<std::string>{"readBack:typed:hello there", "flash:" + flash + ":6"}));
    EXPECT_TRUE(desk.keys.posted.empty());
    EXPECT_FALSE(desk.state->lastDictation);
    std::vector<std::string> debug = log.messages("DEBUG");
    EXPECT_NE(std::find(debug.begin(), debug.end(), "dictation: ended as cancelled — " + flash), debug.end())
        << testing::PrintToString(debug);
}

// A dictation that finishes while our status menu has the keyboard (the window in front is still
// the user's) waits for the menu to close and is then typed there, not into the menu.
TEST(DictationDelivery, ATextFinishedWhileOurMenuIsOpenWaitsForItAndGoesToTheWindowBehind) {
    Desk desk;
    desk.ownKeys = true;
    desk.deliver("hello there", processed("hello there"));
    // Five steps of 150 ms are 750 ms, well short of the 9 s after which the table above sees the
    // wait give up. The text has been read back, but no key is posted and no mark is set yet.
    for (int i = 0; i < 5; ++i) {
        desk.main.runPending();
        desk.main.advance(150ms);
    }
    EXPECT_EQ(desk.events, std::vector<std::string>{"readBack:typed:hello there"});
    EXPECT_TRUE(desk.keys.posted.empty());
    EXPECT_TRUE(desk.marks.empty());
    desk.ownKeys = false;
    // Moves time on so that the waiting delivery looks again and finds the menu closed.
    desk.main.advance(150ms);
    ASSERT_TRUE(desk.main.runUntil([&] { return !desk.marks.empty(); }, 5s));
    EXPECT_FALSE(desk.keys.posted.empty());
    // Typed as any dictation is: read back first, then watched for a correction.
    ASSERT_GE(desk.events.size(), 2u);
    EXPECT_EQ(desk.events[0], "readBack:typed:hello there");
    EXPECT_EQ(desk.events[1], "watch:hello there");
    ASSERT_TRUE(desk.state->lastDictation);
    EXPECT_EQ(desk.state->lastDictation->final, "hello there");
}

TEST(DictationDelivery, ATypedDictationIsRememberedWatchedAndExposedThenExpires) {
    Desk desk;
    desk.domain.store({{"spoken_language", "en"}, {"debug_log", true}});
    Config::reload();
    LogTail log;
    const LastDictation record{"Fine.", "fine", "en", 4242, 1};
    // Calls the step after typing directly with the decision "type", so no real insertion is
    // needed.
    finishDictationInsertion(desk.state, desk.services(), Config::current(), TypingDecision::type, record,
                             processed("fine"));
    ASSERT_TRUE(desk.state->lastDictation);
    // The record came in with time 1; the time of insertion replaces it.
    EXPECT_EQ(desk.state->lastDictation->insertedAt, desk.clock.now());
    EXPECT_EQ(desk.events, (std::vector<std::string>{"watch:Fine.", "chromium:4242",
                                                     "hud success:" +
                                                         L10n::localized("dictation.quickRegister.hint.afterDictation",
                                                                         {HotkeyManager::displayString("ctrl+alt+r")}) +
                                                         ":6"}));
    std::vector<std::string> debug = log.messages("DEBUG");
    EXPECT_NE(std::find(debug.begin(), debug.end(),
                        "correction: kept the last dictation for 300 s (5 chars typed, 4 before formatting)"),
              debug.end())
        << testing::PrintToString(debug);

    // A second dictation 200 s later: the first one's expiry leaves it alone; its own removes it.
    desk.main.advance(200s);
    // The queue's time drives the timers and the clock gives the timestamps. They are separate
    // fakes, so both have to move by the same 200 s.
    desk.clock.advance(200);
    rememberDictation(desk.state, desk.services(), LastDictation{"Second.", "second", "en", 4242, 0});
    // The queue now stands at 300 s, when the first dictation's timer runs out. It finds "Second."
    // in the state and must not remove it.
    desk.main.advance(100s);
    desk.main.runPending();
    ASSERT_TRUE(desk.state->lastDictation);
    EXPECT_EQ(desk.state->lastDictation->final, "Second.");
    // At 500 s the second dictation, remembered at 200 s, reaches its own 300 s and is removed.
    desk.main.advance(200s);
    desk.main.runPending();
    EXPECT_FALSE(desk.state->lastDictation);
}

TEST(DictationDelivery, TheCorrectionWatchSaysWhyItIsNotArmed) {
    struct Case {
        std::string name;
        std::function<void(Desk&)> setUp;
        bool withRecord;
        std::optional<std::string> line;  // none: armed, or silent
    };
    // Each row after the first trips one condition. With learning off the watch is silent, while
    // the other refusals log one line with the reason and the application in front, or "unknown
    // app" when there is none.
    const std::vector<Case> cases = {
        {"armed", [](Desk&) {}, true, std::nullopt},
        {"learning off", [](Desk& d) { d.reset({{"learn_from_corrections", false}}); }, false, std::nullopt},
        {"no record", [](Desk&) {}, false, "correction watch: not armed (no recognizer text or dictionary, org.example.Editor)"},
        {"no permission", [](Desk& d) { d.granted = false; }, true, "correction watch: not armed (no accessibility, org.example.Editor)"},
        {"app changed", [](Desk& d) { d.frontmost.set(std::nullopt); }, true, "correction watch: not armed (app changed, unknown app)"},
        {"skipped", [](Desk& d) { d.skipReason = "terminal"; }, true, "correction watch: not armed (terminal, org.example.Editor)"},
    };
    Desk desk;
    for (const Case& c : cases) {
        desk.reset(nlohmann::json::object());
        c.setUp(desk);
        // A new tail for each row, started after setUp, because a tail that has been read collects
        // nothing more.
        LogTail log;
        std::optional<LastDictation> record;
        if (c.withRecord) record = LastDictation{"Fine.", "fine", "en", 4242, 1};
        armCorrectionWatch(desk.services(), Config::current(), record);
        std::vector<std::string> info = log.messages("INFO", "correction watch: ");
        EXPECT_EQ(info, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{}) << c.name;
        // The log cannot tell "armed" from "learning off", as both leave it empty; the watch event
        // does.
        const bool watched = !desk.events.empty() && desk.events[0] == "watch:Fine.";
        EXPECT_EQ(watched, c.name == "armed") << c.name;
    }
}

TEST(DictationDelivery, TheAddWordHintIsSaidThreeTimesAtMostAndOnlyAfterACleanTypedDictation) {
    struct Case {
        std::string name;
        int64_t count;
        std::optional<TypingDecision> decision;
        PostProcess post;
        std::function<void(Desk&)> setUp;
        bool said;
    };
    // A notice from post-processing suppresses the hint, even though the text was typed.
    DictationPostProcess::Result flashed = processed("x");
    flashed.flash = "notice";
    // The last two rows are one point apart: a measured width of 369 silences the hint and 368
    // lets it through, so the limit lies between them. They also show that a missing post-process
    // result does not hold the hint back.
    const std::vector<Case> cases = {
        {"clean, shown twice", 2, TypingDecision::type, processed("x"), [](Desk&) {}, true},
        {"shown three times", 3, TypingDecision::type, processed("x"), [](Desk&) {}, false},
        {"copied instead", 0, TypingDecision::copiedToClipboard, processed("x"), [](Desk&) {}, false},
        {"a flash alone", 0, TypingDecision::type, flashed, [](Desk&) {}, false},
        {"panel open", 0, TypingDecision::type, std::nullopt, [](Desk& d) { d.quickRegisterOpen = true; }, false},
        {"gesture key", 0, TypingDecision::type, std::nullopt, [](Desk& d) { d.addWordKey = "fn"; }, false},
        // 389 + 20 + 24 + 8 = 441 points does not fit the 420-point pill.
        {"too wide", 0, TypingDecision::type, std::nullopt, [](Desk& d) { d.pillWidth = 369; }, false},
        {"just fits", 0, TypingDecision::type, std::nullopt, [](Desk& d) { d.pillWidth = 368; }, true},
    };
    Desk desk;
    for (const Case& c : cases) {
        desk.reset({{"add_word_hint_count", c.count}});
        c.setUp(desk);
        LogTail log;
        sayAddWordHintIfDue(desk.services(), Config::current(), c.decision, c.post);
        EXPECT_EQ(desk.events.size(), c.said ? 1u : 0u) << c.name;
        // Read again from the stored settings, so the raised count must have been saved. Starting
        // from 2, the hint is said, the log reads "3 of 3" and 3 is stored; starting from 3,
        // nothing is said and the count stays.
        EXPECT_EQ(Config::reload().addWordHintCount, c.said ? c.count + 1 : c.count) << c.name;
        std::vector<std::string> info = log.messages("INFO", "quick register: ");
        const std::vector<std::string> said = {"quick register: hint said (" + std::to_string(c.count + 1) + " of 3)"};
        EXPECT_EQ(info, c.said ? said : std::vector<std::string>{}) << c.name;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
