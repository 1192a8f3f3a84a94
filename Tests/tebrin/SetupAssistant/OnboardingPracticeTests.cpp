// The practice steps with a stand-in window: which key each page teaches, how a try is judged
// (counted, begun the other way, nothing heard, no model), the practice field as the target of
// dictation while a practice page is live, fn (Right Ctrl) reported missing, choosing a key, and
// the clash warning that moves a key away from a dedicated slot.
#include "Platform/fake/FakeKeyboardTap.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Dictation/Setup/SetupWizard.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKeyFrameView.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/PracticePage.h"
#include "tebrin/SetupAssistant/ui/PracticeViews.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "../Settings/DictationTestHome.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Mode = OnboardingPractice::HotkeyMode;
using Gesture = HomeVoiceKey::Gesture;

// Drives OnboardingPractice through a host made of lambdas, with a fake keyboard tap in place of
// real keys. A try is played in a fixed order: the key check reports how it began, recording
// starts and stops, then the recognised text goes to the practice field's handler, which judges
// the try by its beginning. applyLiveParts makes the field take dictation and starts the tap;
// stopLiveParts undoes that and must come before another practice uses the same window. Results
// are read from the page's widgets, the test home's log and the saved Config. Labels are compared
// with localized strings, so a change of wording breaks nothing here.
bool logged(const test::DictationTestHome& home, const std::string& line) {
    const auto lines = home.logLines();
    // The whole line must match, level included: part of a message or a warning with the same
    // words does not count.
    return std::ranges::find(lines, "[INFO] " + line) != lines.end();
}

// For lines that must appear exactly once, where logged would also accept repeats.
int loggedCount(const test::DictationTestHome& home, const std::string& line) {
    const auto lines = home.logLines();
    return int(std::ranges::count(lines, "[INFO] " + line));
}

// A window that shows one step and says so.
struct StandInWindow {
    bool open = true;
    // The step the practice sees as current; the host's select writes it back here.
    SetupStepID selected = SetupStepID::practiceHold;
    std::vector<SetupStepID> ids{SetupStepID::welcome, SetupStepID::practiceHold, SetupStepID::practiceHandsFree,
                                 SetupStepID::finish};
    int refreshes = 0, configChanges = 0;
    std::vector<SettingsAlert> alerts;
    // The index of the alert button to press: in the clash warning 0 moves the key and 1 cancels.
    int answer = 0;
    // A widget needs an application, so each test creates the application before this struct.
    QWidget window;
    // Shared with each fake tap, so a test can send events through it and still read it once the
    // tap is gone.
    std::shared_ptr<FakeKeyboardTap::Record> tap = std::make_shared<FakeKeyboardTap::Record>();
    SelfDictationTarget practiceField;

    // The lambdas hold this object's address, so it must stay where it is and outlive the
    // practice. The tests declare it first, which destroys it last.
    OnboardingPractice::Host host() {
        OnboardingPractice::Host h;
        h.dictationTarget = &practiceField;
        h.isOpen = [this] { return open; };
        h.selected = [this] { return selected; };
        h.stepIDs = [this] { return ids; };
        // Default facts: the practice is told of nothing granted or installed.
        h.facts = [] { return SetupFacts{}; };
        h.select = [this](SetupStepID step) { selected = step; };
        h.updateDerivedState = [] {};
        h.updateChrome = [] {};
        h.refresh = [this] { ++refreshes; };
        h.window = [this] { return &window; };
        h.configChanged = [this] { ++configChanges; };
        // Records the alert and answers it before returning, so what follows from the answer is
        // finished by the test's next line.
        h.presentAlert = [this](const SettingsAlert& alert, QWidget*, std::function<void(int)> done) {
            alerts.push_back(alert);
            done(answer);
        };
        return h;
    }
    HotkeyProbe::MakeTap makeTap() {
        // Copies the shared record into the factory, so every tap made from it reports to the same
        // place.
        return [record = tap](KeyboardTap::Handler handler) { return std::make_unique<FakeKeyboardTap>(record, std::move(handler)); };
    }
};

TEST(OnboardingPractice, EachPageTeachesItsSlotsKey) {
    Config config;  // "fn" for both voice slots
    const auto modes = OnboardingPractice::hotkeyModes(config);
    ASSERT_EQ(modes.size(), 2u);
    // Both slots share one key, so the spec carries the gesture after the colon: hold for the
    // first, toggle for the second.
    EXPECT_EQ(modes[0], (Mode{RecordSlot::voiceHold, "fn", "fn:hold", false}));
    EXPECT_EQ(modes[1], (Mode{RecordSlot::voiceHandsfree, "fn", "fn:toggle", false}));
    EXPECT_EQ(modes[0].voiceKey().gesture, Gesture::hold);
    // A toggle on a single key is taught as a double press.
    EXPECT_EQ(modes[1].voiceKey().gesture, Gesture::doublePress);
    config.voiceKeyHandsfree = "ctrl+alt+z";
    const auto chord = OnboardingPractice::hotkeyModes(config)[1];
    EXPECT_EQ(chord.spec, "ctrl+alt+z");
    // A combination is pressed once, and its spec has no gesture after it.
    EXPECT_EQ(chord.voiceKey().gesture, Gesture::press);
    config.voiceKeyHold = "ctrl+alt+z";  // the earlier slot keeps the combination
    // The later slot loses a combination that both name, so its page has no key to teach.
    EXPECT_TRUE(OnboardingPractice::hotkeyModes(config)[1].isUnbound);
    config.voiceKeyHold = "none";
    EXPECT_TRUE(OnboardingPractice::hotkeyModes(config)[0].isUnbound);
    // The shipped dedicated keys are "none": nothing to release.
    EXPECT_TRUE(OnboardingPractice::dedicatedKeysToRelease(Config(), Config()).empty());
}

TEST(OnboardingPractice, PageTextsFollowTheKey) {
    test::DictationTestHome home;
    // The result is a title and a lead. The key's name goes into the title, the gesture picks the
    // wording, and the last argument adds the sentence that the step is optional.
    const auto [holdTitle, holdLead] = PracticePage::instructions("Right Ctrl", Gesture::hold, false);
    EXPECT_EQ(holdTitle.toStdString(), L10n::localized("dictation.setupAssistant.practice.title.hold", {"Right Ctrl"}));
    EXPECT_EQ(holdLead.toStdString(), L10n::localized("dictation.setupAssistant.practice.lead.hold"));
    const auto [onceTitle, onceLead] = PracticePage::instructions("Super+Space", Gesture::press, true);
    EXPECT_EQ(onceTitle.toStdString(), L10n::localized("dictation.setupAssistant.practice.title.once", {"Super+Space"}));
    EXPECT_EQ(onceLead.toStdString(),
              L10n::localized("dictation.setupAssistant.practice.lead.joined",
                              {L10n::localized("dictation.setupAssistant.practice.lead.once", {"Super+Space"}),
                               L10n::localized("dictation.setupAssistant.practice.lead.optional")}));
}

TEST(OnboardingPractice, ATryIsCountedOnlyWhenBegunTheWayThePageTeaches) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    StandInWindow window;
    // The practice is given the window's host and this key check, so both are declared before it
    // and outlive it.
    SetupKeyCheck keyCheck;
    OnboardingPractice practice(window.host(), window.makeTap(), keyCheck);
    practice.setHotkeyModes(OnboardingPractice::hotkeyModes(Config()));
    practice.applyLiveParts(true);
    // An assertion, because calling an empty handler further down would throw.
    ASSERT_TRUE(window.practiceField.handler);
    EXPECT_TRUE(logged(home, "setup assistant: the try-it field is accepting dictation"));
    EXPECT_TRUE(logged(home, "setup assistant: practice on — voice keys record plain"));
    EXPECT_TRUE(window.tap->enabled);
    EXPECT_TRUE(window.tap->taken.empty());

    // The hold page with the hold key, Right Ctrl: the figure, no badge, the hold title.
    practice.updatePracticeSteps();
    PracticePage& hold = *practice.practicePage(SetupStepID::practiceHold);
    EXPECT_EQ(hold.keyView().key().gesture, Gesture::hold);
    // A held key needs no badge; the hands-free page marks the same key as pressed twice.
    EXPECT_FALSE(hold.keyView().badge());
    PracticePage& handsFree = *practice.practicePage(SetupStepID::practiceHandsFree);
    EXPECT_EQ(handsFree.keyView().badge()->toStdString(), L10n::localized("dictation.setupAssistant.practice.twice"));

    // Begun hands-free on the hold page: taken and dropped.
    keyCheck.keyDelivered(DictationMode::fast, true);
    practice.dictationPhaseChanged(true);
    keyCheck.recordingChanged(true);
    // The page is not in a shown window, so isVisible would be false whatever its state.
    // isVisibleTo asks whether the meter would show if that ancestor did.
    EXPECT_TRUE(hold.meter().isVisibleTo(&hold.under()));
    practice.dictationPhaseChanged(false);
    keyCheck.recordingChanged(false);
    // True means that the field took the text, not that the try counted: what follows shows that
    // the page is still not done.
    EXPECT_TRUE(window.practiceField.handler("Hello"));
    EXPECT_TRUE(logged(home, "setup assistant: a try began the other way (hands-free: true) — not counted on practiceHold"));
    EXPECT_FALSE(practice.practiceDone(SetupStepID::practiceHold));
    EXPECT_EQ(hold.stateLabel().fullText().toStdString(), L10n::localized("dictation.setupAssistant.keys.wrongWay.hold"));

    // Held, as the page teaches: counted.
    keyCheck.keyDelivered(DictationMode::fast, false);
    practice.dictationPhaseChanged(true);
    keyCheck.recordingChanged(true);
    // A new recording replaces the wrong-way message of the try before it.
    EXPECT_EQ(hold.stateLabel().fullText().toStdString(), L10n::localized("dictation.setupAssistant.practice.listening"));
    practice.dictationPhaseChanged(false);
    keyCheck.recordingChanged(false);
    // Empty text is refused and does not use up the try: the text on the next line is still judged
    // by the same beginning and counts.
    EXPECT_FALSE(window.practiceField.handler(""));
    EXPECT_TRUE(window.practiceField.handler("Hello"));
    EXPECT_TRUE(logged(home, "setup assistant: a practice heard 5 characters"));
    EXPECT_TRUE(practice.practiceDone(SetupStepID::practiceHold));
    EXPECT_TRUE(practice.dictationTried());
    EXPECT_EQ(hold.field().text(), "Hello");
    EXPECT_EQ(hold.title().fullText().toStdString(), L10n::localized("dictation.setupAssistant.practice.title.done"));
    EXPECT_TRUE(hold.success().isVisibleTo(&hold.under()));
    EXPECT_TRUE(hold.link().isVisibleTo(&hold.under()));
    // A second success logs the heard line again, but the first dictation only once.
    EXPECT_TRUE(window.practiceField.handler("Hello again"));
    EXPECT_EQ(loggedCount(home, "setup assistant: a dictation landed in the assistant"), 1);

    // Try again: back to the instructions and the placeholder.
    practice.handleTryAgain();
    EXPECT_FALSE(practice.practiceDone(SetupStepID::practiceHold));
    // The placeholder is set as the field's text, so the words of the last try are gone.
    EXPECT_EQ(hold.field().text().toStdString(), L10n::localized("dictation.setupAssistant.practice.placeholder"));
    EXPECT_FALSE(hold.success().isVisibleTo(&hold.under()));

    // Nothing heard, then a new recording clears the warning.
    practice.dictationEnded(RecognitionRoutingDecision::Ending::nothingTranscribed());
    EXPECT_TRUE(logged(home, "setup assistant: a practice heard nothing"));
    // The page's gesture picks the wording of the message, here the one for a held key.
    EXPECT_EQ(hold.stateLabel().fullText().toStdString(), L10n::localized("dictation.setupAssistant.keys.missed.hold"));
    practice.dictationPhaseChanged(true);
    // The start of a recording clears the mark; it does not wait for text to arrive.
    EXPECT_FALSE(practice.missed().contains(SetupStepID::practiceHold));
    practice.dictationPhaseChanged(false);
    // The ending is made from this message alone, so the log line about the missing model depends
    // on the same localized text being passed.
    const std::string noModel = L10n::localized("dictation.flash.whisperModelMissing");
    practice.dictationEnded(RecognitionRoutingDecision::Ending::failed(noModel));
    EXPECT_TRUE(logged(home, "setup assistant: a practice found no whisper model"));
    // A failure shows its own reason in place of the general message for a missed try.
    EXPECT_EQ(hold.stateLabel().fullText().toStdString(), noModel);

    // Leaving the window: the field stops taking dictation, the probe and the practice state go.
    practice.stopLiveParts();
    EXPECT_FALSE(window.practiceField.handler);
    EXPECT_TRUE(logged(home, "setup assistant: the try-it field is no longer accepting dictation"));
    EXPECT_TRUE(logged(home, "setup assistant: practice off"));
    // Read from the shared record, which outlives the tap itself.
    EXPECT_TRUE(window.tap->removed);
    // The key check lives longer than the practice, so a callback left behind would reach into an
    // object that is gone.
    EXPECT_FALSE(keyCheck.onKey);
}

TEST(OnboardingPractice, RightCtrlIsMissingWhenAnotherKeyComesFirstOrTheWaitRunsOut) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    StandInWindow window;
    SetupKeyCheck keyCheck;
    OnboardingPractice practice(window.host(), window.makeTap(), keyCheck);
    practice.setHotkeyModes(OnboardingPractice::hotkeyModes(Config()));
    practice.applyLiveParts(true);
    EXPECT_TRUE(practice.isFnWaiting());
    // A copy, so the second practice below can be asked about the same mode.
    const Mode fn = *practice.mode(SetupStepID::practiceHold);
    // While the wait runs and no other key has come, the key counts as neither arrived nor
    // missing.
    EXPECT_FALSE(practice.fnMissing(fn));
    // Shift before Right Ctrl ever arrived: missing at once, with the link to use Alt.
    window.tap->handler({TapEvent::Type::flagsChanged, 56, GlobalKeyMonitor::shiftFlag, false, 0, 1000});
    // The wait has not ended yet: another key coming first is enough to decide.
    EXPECT_TRUE(practice.fnMissing(fn));
    PracticePage& hold = *practice.practicePage(SetupStepID::practiceHold);
    EXPECT_EQ(hold.stateLabel().fullText().toStdString(), L10n::localized("dictation.setupAssistant.keys.fnMissing"));
    EXPECT_TRUE(hold.link().isVisibleTo(&hold.under()));
    // Right Ctrl arrives: logged once, held on the figure, never missing again.
    window.tap->handler({TapEvent::Type::flagsChanged, 63, GlobalKeyMonitor::fnFlag, false, 0, 2000});
    EXPECT_TRUE(hold.keyView().isDown());
    // The same key with no flag set is its release; the event after it is a second press, which
    // must not be logged as a new arrival.
    window.tap->handler({TapEvent::Type::flagsChanged, 63, 0, false, 0, 2100});
    window.tap->handler({TapEvent::Type::flagsChanged, 63, GlobalKeyMonitor::fnFlag, false, 0, 3000});
    EXPECT_EQ(loggedCount(home, "setup assistant: fn reached Varnoli"), 1);
    // Called directly, so the test does not sit through the wait. Once the key has arrived, the
    // end of the wait changes nothing.
    practice.fnWaitEnded();
    EXPECT_FALSE(practice.fnMissing(fn));
    // The next practice uses the same window, tap record and key check, so this one has to let
    // them go first.
    practice.stopLiveParts();

    // Another run whose wait ran out before Right Ctrl came.
    OnboardingPractice later(window.host(), window.makeTap(), keyCheck);
    later.setHotkeyModes(OnboardingPractice::hotkeyModes(Config()));
    later.applyLiveParts(true);
    // No key event came before this, so only the end of the wait can make the key missing.
    later.fnWaitEnded();
    EXPECT_TRUE(later.fnMissing(fn));
    later.stopLiveParts();
}

TEST(OnboardingPractice, AChosenKeyServesBothSlotsAndMovesFromADedicatedSlot) {
    test::DictationTestHome home;
    auto app = test::makeOffscreenApplication();
    StandInWindow window;
    SetupKeyCheck keyCheck;
    OnboardingPractice practice(window.host(), window.makeTap(), keyCheck);
    // Choosing a key does not need the live parts: applyLiveParts is not called in this test.
    practice.chooseKey("shift");
    EXPECT_TRUE(logged(home, "setup assistant: voice keys set to shift from a practice"));
    // Reads the settings again, so the check is on what was saved and not on a copy in memory.
    Config saved = Config::reload();
    EXPECT_EQ(saved.voiceKeyHold, "shift");
    EXPECT_EQ(saved.voiceKeyHandsfree, "shift");
    // No dedicated slot uses Shift, so there is no clash to ask about.
    EXPECT_TRUE(window.alerts.empty());
    // Two slots changed, but the host is told once.
    EXPECT_EQ(window.configChanges, 1);

    // The plain slot has Alt as its single key: the warning names it once; Cancel saves nothing.
    saved.voicePlainKey = "option";
    saved.voicePlainPress = RecordPress::toggle;
    // Must be saved before the next choice, which looks for the clash in the stored settings.
    ASSERT_TRUE(saved.save());
    window.answer = 1;
    practice.handleUseOption();
    // The key would clash with both voice slots, yet the user is asked only once.
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].buttons.size(), 2u);
    // After Cancel the voice slots keep the key chosen before, not only the plain slot its own.
    EXPECT_EQ(Config::reload().voiceKeyHold, "shift");
    // Move: the plain slot lets Alt go.
    window.answer = 0;
    practice.handleUseOption();
    saved = Config::reload();
    EXPECT_EQ(saved.voiceKeyHold, "option");
    EXPECT_EQ(saved.voiceKeyHandsfree, "option");
    // The slot that gives the key up becomes "none", so the key never serves two purposes.
    EXPECT_EQ(saved.voicePlainKey, "none");
    EXPECT_TRUE(logged(home, "setup assistant: fn did not arrive — switching the voice keys to ⌥"));
    EXPECT_TRUE(logged(home, "setup assistant: moving a key from [voice_plain] [] to [voice_hold, voice_handsfree]"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
