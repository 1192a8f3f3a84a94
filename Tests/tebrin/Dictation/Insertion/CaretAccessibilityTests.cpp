// The text before the caret, the screen context, the caret probe and the pacing of requests to
// applications that build their accessibility tree lazily, against a scripted accessibility bus.
#include "Platform/Accessibility.h"
#include "Platform/SerialQueue.h"
#include "Platform/fake/FakeClock.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Insertion/CaretText.h"
#include "tebrin/Dictation/Insertion/ChromiumAccessibility.h"
#include "tebrin/Dictation/Insertion/FocusProbe.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/PasteLast.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// One focused text field; each request costs `cost` seconds of the clock.
struct ScriptedBus final : Accessibility {
    // Shared with the code under test, so the cost of each request counts against that code's own
    // time budget.
    FakeClock& clock;
    explicit ScriptedBus(FakeClock& c) : clock(c) {}
    // The defaults describe a field that can be read, so a test changes just the condition it is
    // about.
    bool trusted = true, focused = true, password = false, editable = true, rangeAnswers = true;
    std::string value;
    AccessibleRange selection;
    std::optional<std::string> rangeText;  // none: the range request fails
    std::optional<Rect> bounds;
    int rolesError = 0;
    double cost = 0;
    // Requests in the order they came, with their ranges. Tests look at the last entry or the size
    // to prove that a further request was not made.
    std::vector<std::string> calls;

    // Time passes whether or not the request then succeeds. With a cost of 0.3 and a budget of
    // 0.25, the first request alone uses up the budget.
    void spend(const std::string& call) {
        calls.push_back(call);
        clock.advance(cost);
    }
    // Costs no time and leaves no entry in `calls`, unlike the requests below.
    bool available() override { return trusted; }
    // The process asked for and the timeout are ignored; the focus found carries pid 42. `error`
    // is written only when nothing has the focus.
    std::optional<AccessibleFocus> focusedElement(std::optional<int>, double, int& error) override {
        spend("focus");
        if (!focused) {
            error = accessibility_error::noValue;
            return std::nullopt;
        }
        AccessibleFocus focus;
        focus.password = password;
        focus.editable = editable;
        focus.pid = 42;
        return focus;
    }
    // A password field gives an empty text here as well, but the request is still logged, so a
    // test can tell that it was made.
    AccessibleText readText(const AccessibleFocus& focus) override {
        spend("value");
        if (focus.password) return {};
        return {value, std::nullopt, selection.location, selection.length};
    }
    // None means that the element has no caret at all, which differs from an empty selection at 0.
    std::optional<AccessibleRange> selectedRange(const AccessibleFocus&) override {
        spend("range");
        return rangeAnswers ? std::optional(selection) : std::nullopt;
    }
    // The same text comes back for whatever range is asked. The range itself is checked through
    // the logged "string location,length".
    std::optional<std::string> textInRange(const AccessibleFocus&, AccessibleRange range) override {
        spend("string " + std::to_string(range.location) + "," + std::to_string(range.length));
        return rangeText;
    }
    // Every range gets the same bounds, so unusable bounds stay unusable for each range the probe
    // tries.
    std::optional<Rect> boundsForRange(const AccessibleFocus&, AccessibleRange range) override {
        spend("bounds " + std::to_string(range.location) + "," + std::to_string(range.length));
        return bounds;
    }
    // Gives back an error code, where 0 means that the application answered.
    int readApplicationRoles(int, double) override {
        spend("roles");
        return rolesError;
    }
};

// Flushing first puts lines still waiting in the logger into the file before it is read.
std::string logText() {
    appLog().flush();
    return test::readFile(appLog().fileURL());
}

TEST(CaretText, ReadsBeforeTheCaretWithinItsBudget) {
    using Kind = CaretText::Reading::Kind;
    // `lastCall` is where the reading must have stopped; without one the last request is not
    // checked.
    struct Case {
        const char* name;
        std::function<void(ScriptedBus&)> setUp;
        CaretText::Result expected;
        std::optional<std::string> lastCall;
    };
    // U+FFFD in UTF-8, the replacement character. It stands for a character that the start of the
    // range cut in half.
    const std::string fffd = "\xEF\xBF\xBD";
    // Offsets count UTF-16 units. In "a😀bc" the letter takes one unit and the emoji two, so a
    // caret at 3 has "a😀" before it. A caret at 9 lies past the end of "ab", which gives no text
    // instead of a shortened one.
    std::vector<Case> cases = {
        {"caret at the start: no string request", [](ScriptedBus& b) { b.selection = {0, 0}; },
         {{Kind::startOfField, ""}, "start of field"}, "range"},
        {"caret at 1 asks for (0,1)", [](ScriptedBus& b) { b.selection = {1, 0}, b.rangeText = "a"; },
         {{Kind::text, "a"}, "read"}, "string 0,1"},
        {"a cut character is dropped", [&](ScriptedBus& b) { b.selection = {5, 0}, b.rangeText = fffd + "x"; },
         {{Kind::text, "x"}, "read"}, std::nullopt},
        {"only a cut character: empty text", [&](ScriptedBus& b) { b.selection = {5, 0}, b.rangeText = fffd; },
         {{Kind::text, ""}, "read"}, std::nullopt},
        {"a password field is never read", [](ScriptedBus& b) { b.password = true, b.rangeText = "secret"; },
         {{Kind::unavailable, ""}, "password field"}, "focus"},
        {"a field that cannot be edited is never read", [](ScriptedBus& b) { b.editable = false, b.rangeText = "x"; },
         {{Kind::unavailable, ""}, "not an editable field"}, "focus"},
        {"the value when the string request fails",
         [](ScriptedBus& b) { b.selection = {3, 0}, b.value = "a😀bc"; },
         {{Kind::text, "a😀"}, "read from the value"}, "value"},
        {"a value shorter than the caret", [](ScriptedBus& b) { b.selection = {9, 0}, b.value = "ab"; },
         {{Kind::unavailable, ""}, "no text before the caret"}, "value"},
        {"no focus", [](ScriptedBus& b) { b.focused = false; },
         {{Kind::unavailable, ""}, "no focused element (nothing has the focus)"}, "focus"},
        {"no caret", [](ScriptedBus& b) { b.rangeAnswers = false; }, {{Kind::unavailable, ""}, "no caret"}, "range"},
        {"too slow after the focus", [](ScriptedBus& b) { b.cost = 0.3; }, {{Kind::unavailable, ""}, "too slow"}, "focus"},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        ScriptedBus bus(clock);
        // Set before `setUp`, so a case that says nothing about the caret has it at 4, and the
        // others overwrite it.
        bus.selection = {4, 0};
        c.setUp(bus);
        // Up to 300 units within 0.25 s. A caret at 1 has a single unit before it, so the request
        // shrinks to (0,1).
        EXPECT_EQ(CaretText::read(bus, clock, 42, 300, 0.25), c.expected) << c.name;
        if (c.lastCall) {
            EXPECT_EQ(bus.calls.back(), *c.lastCall) << c.name;
        }
    }
}

TEST(CaretText, AsksForNoMoreUnitsThanWantedAndNeedsAnApplication) {
    FakeClock clock;
    ScriptedBus bus(clock);
    // With the caret at 10 and 2 units wanted, the range starts at 10 − 2 = 8, hence "string 8,2"
    // below.
    bus.selection = {10, 0};
    bus.rangeText = "cd";
    EXPECT_EQ(CaretText::read(bus, clock, 42, 2, 0.05).reading.text, "cd");
    EXPECT_EQ(bus.calls.back(), "string 8,2");
    // The bus is still trusted at this point, so the trace can come only from the missing process
    // id.
    EXPECT_EQ(CaretText::read(bus, clock, std::optional<int>(), 2, 0.05).trace, "no frontmost app");
    bus.trusted = false;
    EXPECT_EQ(CaretText::read(bus, clock, std::optional<int>(42), 2, 0.05).trace, "no accessibility");
}

TEST(ScreenContext, ReadsOnItsQueueUnlessSwitchedOffOrExcluded) {
    FakeClock clock;
    ScriptedBus bus(clock);
    bus.selection = {4, 0};
    bus.rangeText = "Dear";
    Config config;
    ScreenContext::Moment moment{bus, clock, 42, std::string("org.gnome.TextEditor"), {}, [] { return false; }};
    std::shared_ptr<ScreenContext::Pending> pending = ScreenContext::begin(config, moment);
    ASSERT_TRUE(pending);
    // The read was put on this serial queue by `begin`, so an empty block run synchronously
    // returns after it has finished. Without this wait, `done` could be asked too early.
    ScreenContext::queue().sync([] {});
    EXPECT_TRUE(pending->done());
    EXPECT_EQ(pending->text(), "Dear");
    // The fake clock stands still because requests cost nothing here, which makes the logged time
    // exactly 0 ms.
    EXPECT_NE(logText().find("screen context: read 4 chars in 0 ms"), std::string::npos);
    EXPECT_EQ(logText().find("Dear"), std::string::npos) << "the text read is never logged";

    moment.skipReason = [](const std::optional<std::string>&) { return std::optional<std::string>("terminal"); };
    EXPECT_FALSE(ScreenContext::begin(config, moment));
    EXPECT_NE(logText().find("screen context: not read (terminal)"), std::string::npos);
    // Cleared so that the next refusal can come only from the secure input.
    moment.skipReason = {};
    moment.secureInputEnabled = [] { return true; };
    EXPECT_FALSE(ScreenContext::begin(config, moment));
    EXPECT_NE(logText().find("screen context: not read (secure input)"), std::string::npos);
    config.screenContext = false;
    EXPECT_FALSE(ScreenContext::begin(config, moment));
}

TEST(ScreenContext, AnUnfinishedReadGivesNoText) {
    ScreenContext::Pending pending;
    EXPECT_FALSE(pending.text());
    // Finishing without a text is a result of its own: the read is done, yet there is nothing to
    // use.
    pending.finish(std::nullopt);
    EXPECT_TRUE(pending.done());
    EXPECT_FALSE(pending.text());
}

TEST(ChromiumBrowsers, AreKnownByIdentifierButNotTheirHelpers) {
    struct Case {
        std::optional<std::string> id;
        bool browser;
    };
    // Case does not matter, and a channel suffix such as ".canary" still counts. "Chromex" shows
    // that a known identifier must end at a dot or at the end of the string, and ".helper" is
    // refused even after a known name.
    for (const Case& c : std::vector<Case>{{"com.google.Chrome", true},
                                           {"COM.GOOGLE.CHROME", true},
                                           {"com.google.Chrome.canary", true},
                                           {"com.google.Chrome.helper", false},
                                           {"com.google.Chromex", false},
                                           {"google-chrome", true},
                                           {"chromium.helper", false},
                                           {"org.gnome.TextEditor", false},
                                           {"", false},
                                           {std::nullopt, false}})
        EXPECT_EQ(ElectronAccessibility::isChromiumBrowser(c.id), c.browser) << c.id.value_or("(none)");
}

TEST(ChromiumLedger, SpacesRequestsGivesUpAndForgetsAReusedProcessId) {
    using ElectronAccessibility::Ledger;
    Ledger ledger;
    // Same process id, different second value. The ledger keys on both, so the failures of one do
    // not count for the other.
    const ElectronAccessibility::ProcessKey first{100, 5000}, reused{100, 9000};
    // The decision is the number of the attempt to make now, or none when the process must be left
    // alone.
    EXPECT_EQ(ledger.decision(first, 10), 1);
    // True asks the caller for one automatic retry. Later failures and a success return false.
    EXPECT_TRUE(ledger.record(first, false, 10));
    EXPECT_EQ(ledger.decision(first, 10.5), std::nullopt) << "within a second of the failure";
    EXPECT_EQ(ledger.decision(first, 11), 2);
    EXPECT_EQ(ledger.decision(reused, 10.5), 1) << "a reused id is a new process";
    // Failures two to five, at 14, 16, 18 and 20 seconds, bring the count to the limit of 5.
    for (int n = 2; n <= 5; ++n) EXPECT_FALSE(ledger.record(first, false, 10 + n * 2));
    EXPECT_EQ(ledger.failures.at(first).count, 5);
    // 80 seconds after the last failure, so the one-second spacing cannot be the reason for the
    // refusal.
    EXPECT_EQ(ledger.decision(first, 100), std::nullopt) << "given up";
    EXPECT_FALSE(ledger.record(reused, true, 20));
    EXPECT_EQ(ledger.decision(reused, 30), std::nullopt) << "succeeded";
}

// `clock` must stay declared before `bus`, which takes a reference to it when it is built.
struct LedgerDesk {
    FakeClock clock;
    ScriptedBus bus{clock};
    ElectronAccessibility::Ledger ledger;
    // Scheduled work is kept here with its delay dropped, so that the test decides when it runs.
    std::vector<std::function<void()>> later;
    // A new environment for each call, but always over the same ledger, so the attempts add up
    // between calls. Only process 77 has a second key value; for other ids the lookup finds none,
    // as for a process that has ended.
    ElectronAccessibility::Environment environment() {
        return {bus, clock, 1, [](int pid) { return pid == 77 ? std::optional<uint64_t>(123) : std::nullopt; },
                [](const std::string&) { return false; },
                [this](double, std::function<void()> work) { later.push_back(std::move(work)); }, &ledger};
    }
};

TEST(ChromiumRequests, RetryOnceAfterTheFirstFailureAndGiveUpAfterFive) {
    LedgerDesk desk;
    desk.bus.rolesError = accessibility_error::cannotComplete;
    const ElectronAccessibility::Application chrome{77, "com.google.Chrome", "/opt/google/chrome/chrome"};
    ElectronAccessibility::enableIfNeeded(chrome, desk.environment());
    ASSERT_EQ(desk.later.size(), 1u) << "one automatic retry";
    // Past the one-second spacing; a retry run at once would be refused by the ledger and ask
    // nothing.
    desk.clock.advance(1.5);
    // Copied out before the list is cleared, since clearing destroys the stored function. The
    // empty list then shows whether the retry scheduled another.
    auto retry = desk.later.front();
    desk.later.clear();
    retry();
    EXPECT_TRUE(desk.later.empty()) << "a second failure schedules none";
    EXPECT_NE(logText().find("voice edit: asked again com.google.Chrome [77] to expose its accessibility tree "
                             "(by reading its role, no answer in time)"),
              std::string::npos);
    // The first request and its retry made two failures; these three make five.
    for (int n = 0; n < 3; ++n) {
        desk.clock.advance(1.5);
        ElectronAccessibility::enableIfNeeded(chrome, desk.environment());
    }
    EXPECT_NE(logText().find("voice edit: gave up asking com.google.Chrome [77] after 5 attempts"), std::string::npos);
    // Comparing the number of requests proves the silence that follows, whatever the log says. The
    // 5 seconds rule out the spacing as its cause.
    const size_t asked = desk.bus.calls.size();
    desk.clock.advance(5);
    ElectronAccessibility::enableIfNeeded(chrome, desk.environment());
    EXPECT_EQ(desk.bus.calls.size(), asked) << "never asked again";
    desk.bus.rolesError = 0;
    // The direct request passes over the limit, and its success is recorded under the pid together
    // with its second value.
    EXPECT_EQ(ElectronAccessibility::wakeNow(chrome, desk.environment()), 0) << "waking asks a given-up process";
    EXPECT_TRUE(desk.ledger.succeeded.contains({77, 123}));
}

TEST(ChromiumRequests, NeverAskOwnOrEndedProcessesOrOtherApplications) {
    LedgerDesk desk;
    // In order: no valid process id, the id the environment gives as its own, a process the lookup
    // does not find, and an application that is no Chromium browser.
    for (const ElectronAccessibility::Application& app :
         std::vector<ElectronAccessibility::Application>{{0, "com.google.Chrome", {}},
                                                         {1, "com.google.Chrome", {}},
                                                         {78, "com.google.Chrome", {}},
                                                         {77, "org.gnome.TextEditor", {}}}) {
        ElectronAccessibility::enableIfNeeded(app, desk.environment());
        EXPECT_EQ(ElectronAccessibility::wakeNow(app, desk.environment()), std::nullopt);
    }
    EXPECT_TRUE(desk.bus.calls.empty());
}

TEST(CaretLocator, CandidateRangesAroundTheCaret) {
    using R = AccessibleRange;
    // The caret itself comes first, then the character after it, then the one before it. At 0
    // there is none before, so the third range is left out.
    EXPECT_EQ(CaretLocator::candidateRanges({0, 0}), (std::vector<R>{{0, 0}, {0, 1}}));
    EXPECT_EQ(CaretLocator::candidateRanges({5, 0}), (std::vector<R>{{5, 0}, {5, 1}, {4, 1}}));
    // A real selection is tried as it stands, without neighbours.
    EXPECT_EQ(CaretLocator::candidateRanges({3, 4}), (std::vector<R>{{3, 4}}));
    EXPECT_TRUE(CaretLocator::candidateRanges({-1, 0}).empty());
}

TEST(FocusProbe, FindsTheCaretOrSaysWhyNot) {
    using Kind = FocusProbe::Result::Kind;
    struct Case {
        const char* name;
        std::function<void(ScriptedBus&)> setUp;
        FocusProbe::Result expected;
        bool display = true;
    };
    // The standardised case: y 120 with height −20 spans 100 to 120, so the origin becomes 100 and
    // the height 20. A caret may have width 0, but height 0 is refused for all ranges around it.
    // The negative location has usable bounds and still fails, because it yields no range to ask
    // about.
    std::vector<Case> cases = {
        {"bounds in screen coordinates, unflipped", [](ScriptedBus& b) { b.bounds = Rect{10, 100, 0, 20}; },
         {Kind::caret, {10, 100, 0, 20}}},
        {"a negative size is standardised", [](ScriptedBus& b) { b.bounds = Rect{10, 120, 0, -20}; },
         {Kind::caret, {10, 100, 0, 20}}},
        {"height 0 everywhere", [](ScriptedBus& b) { b.bounds = Rect{10, 100, 2, 0}; }, {Kind::textWithoutBounds, {}}},
        {"a negative location", [](ScriptedBus& b) { b.selection = {-1, 0}, b.bounds = Rect{1, 1, 1, 1}; },
         {Kind::textWithoutBounds, {}}},
        {"no selected range", [](ScriptedBus& b) { b.rangeAnswers = false; }, {Kind::nonTextElement, {}}},
        {"no focus even after asking", [](ScriptedBus& b) { b.focused = false; }, {Kind::focusUnavailable, {}}},
        {"not trusted", [](ScriptedBus& b) { b.trusted = false; }, {Kind::notTrusted, {}}},
        {"too slow", [](ScriptedBus& b) { b.cost = 0.3, b.bounds = Rect{1, 1, 1, 1}; }, {Kind::timedOut, {}}},
        {"no display", [](ScriptedBus& b) { b.bounds = Rect{1, 1, 1, 1}; }, {Kind::textWithoutBounds, {}}, false},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        ScriptedBus bus(clock);
        bus.selection = {5, 0};
        c.setUp(bus);
        FocusProbe::Environment environment{bus, clock, [] { return std::optional(std::pair<int, std::string>(42, "app")); },
                                            [display = c.display] { return display; }};
        // The whole result is compared, so a failure must also leave its rectangle empty.
        EXPECT_EQ(FocusProbe::probe(environment), c.expected) << c.name;
    }
}

TEST(PasteLastRow, KeyEquivalentFromTheTrigger) {
    std::optional<HotkeyManager::Spec> key = PasteLast::menuKey("ctrl+cmd+v");
    ASSERT_TRUE(key);
    // The whole mask is compared, so a modifier missing from it or added to it fails the test.
    EXPECT_EQ(key->modifiers, 0x1100u);
    // The key code is turned back into a character, which keeps the test free of the code's
    // number.
    EXPECT_EQ(HotkeyManager::menuKeyCharacter(key->keyCode), "v");
    // Triggers made of modifiers alone, "none" and an empty string have no key that a menu could
    // show.
    for (const char* none : {"none", "fn", "fn_shift_left", "command_right", ""})
        EXPECT_FALSE(PasteLast::menuKey(none)) << none;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
