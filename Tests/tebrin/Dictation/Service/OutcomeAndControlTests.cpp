/*
 * Checks three small parts around a dictation: which flashes, overlay and HUD line follow from a
 * typing decision and its failures; how control outcomes and trigger state are written as text;
 * and how transcript actions read their trigger, find the last dictation and wait for held keys.
 * The display tests compare results with expected values whose texts mostly come from t(), so
 * rewording a message does not break them. The waiting test moves a fake clock from its own pause
 * function and so takes no real time.
 */
#include "tebrin/Dictation/Common/ControlOutcome.h"
#include "tebrin/Dictation/Common/TranscriptAction.h"
#include "tebrin/Dictation/Service/DictationOutcomeDisplay.h"

#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeModifierState.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace Display = DictationOutcomeDisplay;
using Decision = TypingDecision;
using Ending = RecognitionRoutingDecision::Ending;

std::string t(const char* key) { return L10n::localized(key); }
// Stands in for measuring text. 100 is well under the limit of 388 tested below, so a line always
// counts as fitting the pill.
double anyWidth(const std::string&) { return 100; }
// Fills in what a test does not care about, so that each call names only the inputs that matter to
// it.
Display::Plan plan(std::optional<Decision> decision, std::optional<std::string> warning = {},
                   std::optional<std::string> flash = {}, std::optional<FormatReason> failure = {}, bool isStore = false) {
    return Display::plan(decision, warning, flash, failure, isStore, anyWidth);
}

TEST(DictationOutcomeDisplay, EachDecisionFlashesAndOverlaysAsTabled) {
    using Kind = Display::Overlay::Kind;
    // A null key means that no flash is expected, and seconds is then not read; an empty overlay
    // means none is expected. isStore matters for stickyNote: the same decision flashes "kept as
    // sticky" for 4 seconds without it and "copied" for 8 with it.
    struct Row {
        std::optional<Decision> decision;
        bool isStore;
        const char* key;
        double seconds;
        std::optional<Kind> overlay;
    };
    const Row rows[] = {
        {Decision::cancelled, false, nullptr, 0, {}},
        {Decision::type, false, nullptr, 0, {}},
        {Decision::accessibilityMissing, false, "dictation.flash.accessibilityNeeded", 4, {}},
        {Decision::copiedToClipboard, false, "dictation.flash.noTarget", 6, {}},
        {Decision::copiedForPaste, false, "dictation.flash.copied", 8, Kind::copiedFinalText},
        {Decision::copyFailed, false, "dictation.flash.copyFailed", 8, {}},
        {Decision::ownWindowFocused, false, "dictation.flash.targetNotFocused", 6, {}},
        {Decision::typingFailedCopied, false, "dictation.flash.typingFailed.copied", 8, Kind::copiedRescuedText},
        {Decision::typingFailedNotCopied, false, "dictation.flash.typingFailed.settings", 8, {}},
        {Decision::setupField, false, nullptr, 0, {}},
        {Decision::stickyNote, false, "dictation.flash.keptAsSticky", 4, {}},
        {Decision::stickyNote, true, "dictation.flash.copied", 8, {}},
        {Decision::stickyFull, false, nullptr, 0, {}},
        {std::nullopt, false, nullptr, 0, {}},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message; label also takes the empty decision of the last row.
        SCOPED_TRACE(std::string(label(row.decision)));
        Display::Plan expected;
        if (row.key) expected.flashes.push_back({t(row.key), row.seconds});
        if (row.overlay) expected.overlay = Display::Overlay{*row.overlay, {}, {}};
        EXPECT_EQ(plan(row.decision, {}, {}, {}, row.isStore), expected);
        // A flash text without a post-processing warning is never shown.
        EXPECT_EQ(plan(row.decision, {}, "ignored", {}, row.isStore), expected);
    }
    EXPECT_EQ(label(Decision::typingFailedNotCopied), "typingFailedNotCopied");
    // In a Wayland session nothing in front to type into says why: X11 windows only.
    for (const auto& [type, display] : {std::pair{"wayland", ""}, std::pair{"tty", "wayland-0"}}) {
        // Either variable is enough: the session type alone in the first round, the display name
        // alone in the second. Both change between calls, so plan has to read them afresh each
        // time.
        test::ScopedEnv session{"XDG_SESSION_TYPE", type};
        test::ScopedEnv wayland{"WAYLAND_DISPLAY", display};
        EXPECT_EQ(plan(Decision::copiedToClipboard, {}, {}, {}, false).flashes,
                  (std::vector<Display::Flash>{{t("dictation.flash.noTarget.wayland"), 6}}));
    }
}

TEST(DictationOutcomeDisplay, WarningsComeFirstAndATranslationFailureAfterTypingStandsAlone) {
    // A skipped formatting before the decision's own flash.
    EXPECT_EQ(plan(Decision::copiedToClipboard, "w").flashes,
              (std::vector<Display::Flash>{{t("dictation.flash.formattingSkipped"), 4}, {t("dictation.flash.noTarget"), 6}}));
    // A flash text given with the warning takes the place of the "formatting skipped" message and
    // stays 6 seconds instead of 4.
    EXPECT_EQ(plan(Decision::type, "w", "cut off").flashes, (std::vector<Display::Flash>{{"cut off", 6}}));
    // A notice that the on-device model cannot run stays longer and also goes to the HUD.
    const std::string notice = t("dictation.flash.appleIntelligenceUnavailable.failedToLoad");
    // This call differs from the one above only in the flash text, so plan knows the notice by its
    // wording. The text must therefore be the localized message itself; any other text would get
    // the ordinary 6 seconds.
    Display::Plan noticed = plan(Decision::type, "w", notice);
    EXPECT_EQ(noticed.flashes, (std::vector<Display::Flash>{{notice, 8}}));
    EXPECT_EQ(noticed.hudWarning, (Display::Flash{notice, 8}));
    // Where the text did not go in, the pill says where it went beside the notice, and no HUD
    // message takes the pill's place.
    Display::Plan copied = plan(Decision::copiedToClipboard, "w", notice);
    EXPECT_EQ(copied.flashes, (std::vector<Display::Flash>{{notice, 8}, {t("dictation.flash.noTarget"), 6}}));
    EXPECT_EQ(copied.hudWarning, std::nullopt);

    // The three fields play different parts: the first appears nowhere in the plan, the second is
    // added to the overlay's body, and the key picks the HUD line. The second begins with a space
    // because it is joined on without a separator.
    const FormatReason failure{"logged", " because reasons", "dictation.error.translation.sameLanguage"};
    // The translation failure wins over the warning: no "formatting skipped" flash appears beside
    // it.
    Display::Plan failed = plan(Decision::type, "ignored warning", std::nullopt, failure);
    EXPECT_EQ(failed.overlay, (Display::Overlay{Display::Overlay::Kind::warning, t("dictation.flash.notTranslated"),
                                                t("dictation.flash.insertedUntranslated") + " because reasons"}));
    EXPECT_EQ(failed.flashes, (std::vector<Display::Flash>{{t("dictation.flash.translationFailed"), 8}}));
    // This key has a fixed HUD line of its own, so the reason text is left to the overlay.
    EXPECT_EQ(failed.hudWarning, (Display::Flash{t("dictation.hud.translation.sameLanguage"), 6}));
    // A flash text of its own replaces the general "translation failed" flash but keeps its 8
    // seconds, where a mere warning would give it 6.
    EXPECT_EQ(plan(Decision::type, {}, "own", failure).flashes, (std::vector<Display::Flash>{{"own", 8}}));
    // Only typing shows the failure.
    EXPECT_EQ(plan(Decision::accessibilityMissing, {}, {}, failure).flashes,
              (std::vector<Display::Flash>{{t("dictation.flash.accessibilityNeeded"), 4}}));
}

TEST(DictationOutcomeDisplay, TheLanguagePairLineIsUsedOnlyWhenItFitsThePill) {
    test::SettingsTestDomain domain;
    domain.store({{"spoken_language", "ja"}, {"output_language", "en"}});
    // hudLine is not given the languages; it takes them from the shared configuration, so the
    // stored pair has to be loaded before the calls below.
    Config::reload();
    const FormatReason notInstalled{"", "", "dictation.error.translation.notInstalled"};
    std::string measured;
    // Makes a measuring function that gives the same width for whatever text it gets and keeps
    // that text, so the test can see which line was tried. points is captured by copy because the
    // returned function outlives this call.
    auto width = [&](double points) {
        return [&measured, points](const std::string& text) {
            measured = text;
            return points;
        };
    };
    // 388 points is the widest that still fits. measured is passed by reference and compared only
    // after hudLine has run, so it already holds the line that was tried.
    EXPECT_EQ(Display::hudLine(notInstalled, width(388)), measured);
    EXPECT_NE(measured.find(Config::languageNameInInterface("ja")), std::string::npos) << measured;
    // One point more and the line with the language names gives way to the shorter one for the
    // same key.
    EXPECT_EQ(Display::hudLine(notInstalled, width(389)), t("dictation.hud.translation.notInstalled"));
    // With neither a reason text nor a key, only the general message is left; a key that is not
    // known, as in the next line, ends the same way.
    EXPECT_EQ(Display::hudLine({"", "", std::nullopt}, width(1)), t("dictation.hud.translation.failed"));
    EXPECT_EQ(Display::hudLine({"", "", "dictation.error.other"}, width(1)), t("dictation.hud.translation.failed"));
}

// A translation that failed for any other reason says the reason on the pill, where the user looks.
TEST(DictationOutcomeDisplay, AFailedTranslationSaysWhyOnTheHUD) {
    // The expected lines below are written out in English, so the language has to be set first.
    L10n::apply(AppLanguage::en);
    const FormatReason failed{"translation failed: m.gguf is 100 KB", "translation failed: m.gguf is 100 KB",
                              "dictation.error.translation.failed"};
    EXPECT_EQ(Display::hudLine(failed, anyWidth), "Inserted untranslated — translation failed: m.gguf is 100 KB");
    EXPECT_EQ(plan(Decision::type, {}, {}, failed).hudWarning,
              (Display::Flash{"Inserted untranslated — translation failed: m.gguf is 100 KB", 6}));
    // A missing key does not hide the reason: as long as there is a reason text, it is put on the
    // line.
    EXPECT_EQ(Display::hudLine({"no translation", "no translation", std::nullopt}, anyWidth),
              "Inserted untranslated — no translation");
}

TEST(DictationOutcomeDisplay, EndingsFlashForFourSecondsExceptACancel) {
    EXPECT_EQ(Display::flash(Ending::failed("boom")), (Display::Flash{"boom", 4}));
    // The reason "offline" is not shown; the flash has a fixed text. A failed ending, by contrast,
    // flashes its own message.
    EXPECT_EQ(Display::flash(Ending::keptForRetry("offline")), (Display::Flash{t("dictation.flash.keptForRetry"), 4}));
    EXPECT_EQ(Display::flash(Ending::nothingTranscribed()), (Display::Flash{t("dictation.flash.noSpeech"), 4}));
    EXPECT_EQ(Display::flash(Ending::cancelled()), (Display::Flash{t("dictation.flash.processingCancelled"), 2}));
}

TEST(ControlOutcome, LabelsAsLogsAndTheCommandLinePrintThem) {
    using K = ControlOutcome::Kind;
    // Outcomes made by with() carry a mode, printed in brackets after the name; those made by of()
    // have none and print the name alone.
    const std::pair<ControlOutcome, const char*> outcomes[] = {
        {ControlOutcome::with(K::started, DictationMode::fast), "started(fast)"},
        {ControlOutcome::with(K::stopped, DictationMode::format), "stopped(format)"},
        {ControlOutcome::with(K::alreadyRecording, DictationMode::translate), "already_recording(translate)"},
        {ControlOutcome::with(K::busyProcessing, DictationMode::translate), "busy_processing(translate)"},
        {ControlOutcome::of(K::cancelledRecording), "cancelled_recording"},
        {ControlOutcome::of(K::cancelledProcessing), "cancelled_processing"},
        {ControlOutcome::of(K::ownWindowFocused), "own_window_focused"},
        {ControlOutcome::of(K::notRecording), "not_recording"},
        {ControlOutcome::of(K::nothingToCancel), "nothing_to_cancel"},
        {ControlOutcome::of(K::noAudio), "no_audio"},
        {ControlOutcome::of(K::recorderFailed), "recorder_failed"},
        {ControlOutcome::of(K::microphonePending), "microphone_pending"},
    };
    for (const auto& [outcome, text] : outcomes) EXPECT_EQ(outcome.label(), text);
    // The mode is part of equality: the same kind in another mode is a different outcome.
    EXPECT_NE(ControlOutcome::with(K::started, DictationMode::fast), ControlOutcome::with(K::started, DictationMode::format));
    EXPECT_EQ(ControlAction::record(DictationMode::format).label(), "record(format)");
    EXPECT_EQ(ControlAction::stop().label(), "stop");
    EXPECT_EQ(ControlAction::cancel().label(), "cancel");
}

TEST(ControlState, TriggerFieldsListEverySlotAndOnlyOwnPresses) {
    Config config;
    config.voicePlainKey = "ctrl+alt+p";
    config.voicePlainPress = RecordPress::hold;
    ControlState state;
    state.dictationFinish = "format";
    // The empty map means that no trigger is active, so each active_ field below is an empty
    // string while the configured trigger is still listed.
    state.triggers = ControlState::triggersOf(config, {});
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The list is compared in order, so moving a slot breaks this. The hold and hands-free slots
    // have no _press field, while the other three do. Slots the test leaves alone show their
    // defaults, such as "fn" or "none".
    EXPECT_EQ(state.triggerFields(), (Fields{
                                         {"dictation_finish", "format"},
                                         {"trigger_voice_hold", "fn"},
                                         {"active_trigger_voice_hold", ""},
                                         {"trigger_voice_handsfree", "fn"},
                                         {"active_trigger_voice_handsfree", ""},
                                         {"trigger_translate", "ctrl+alt+t"},
                                         {"trigger_translate_press", "toggle"},
                                         {"active_trigger_translate", ""},
                                         {"trigger_voice_plain", "ctrl+alt+p"},
                                         {"trigger_voice_plain_press", "hold"},
                                         {"active_trigger_voice_plain", ""},
                                         {"trigger_voice_format", "none"},
                                         {"trigger_voice_format_press", "toggle"},
                                         {"active_trigger_voice_format", ""},
                                     }));
    // The active text is passed on as given: "fn:hold" is not split up, and "none" stays different
    // from the empty string of a slot missing from the map.
    state.triggers = ControlState::triggersOf(config, {{RecordSlot::voiceHold, "fn:hold"}, {RecordSlot::voiceFormat, "none"}});
    EXPECT_EQ(state.triggers[RecordSlot::voiceHold].active, "fn:hold");
    EXPECT_EQ(state.triggers[RecordSlot::voiceFormat].active, "none");
}

TEST(TranscriptAction, CommandsReadOnlyCombinations) {
    HotkeyCommand pasteLast = TranscriptActions::command(TranscriptAction::pasteLast);
    HotkeyCommand edit = TranscriptActions::command(TranscriptAction::editSelection);
    EXPECT_EQ(pasteLast.label, "paste_last");
    EXPECT_EQ(edit.label, "edit_selection");
    EXPECT_EQ(pasteLast.defaultTrigger(), "ctrl+cmd+v");
    EXPECT_EQ(edit.defaultTrigger(), "none");
    Config config;
    // Writing does not check: "fn" lands in the configuration as it is. Reading does, and gives
    // "none" for a value that is not a key combination, so what is stored and what is in force can
    // differ.
    edit.setTrigger("fn", config);
    EXPECT_EQ(config.hotkeyEditSelection, "fn");
    EXPECT_EQ(edit.trigger(config), "none");
    for (const char* gesture : {"command_left", "fn_shift_left", "double_globe"}) {
        config.hotkeyPasteLast = gesture;
        EXPECT_EQ(pasteLast.trigger(config), "none") << gesture;
    }
    config.hotkeyPasteLast = "ctrl+cmd+v";
    EXPECT_EQ(pasteLast.trigger(config), "ctrl+cmd+v");
    // Parsing takes the name of the enumerator, not the label "paste_last" that the command
    // carries.
    EXPECT_EQ(parseTranscriptAction("pasteLast"), TranscriptAction::pasteLast);
    EXPECT_EQ(parseTranscriptAction("paste_last"), std::nullopt);
}

TEST(TranscriptAction, TheLastDictationIsTheNewestOwnRowWithText) {
    // Sets only the three fields these cases turn on: where the entry came from, its time and its
    // text.
    auto row = [](const char* bundle, int64_t tsms, std::optional<std::string> text) {
        ClipEntry entry;
        entry.bundleId = bundle;
        entry.tsms = tsms;
        entry.text = std::move(text);
        return entry;
    };
    using Rows = std::vector<ClipEntry>;
    EXPECT_FALSE(TranscriptActions::lastDictation(Rows{row("org.gnome.gedit", 9, "copied")}));
    EXPECT_FALSE(TranscriptActions::lastDictation(Rows{}));
    // The copied row is the newest, at 9, but comes from another program and is passed over. Of
    // the two own rows at 7, the one earlier in the list wins.
    auto tied = TranscriptActions::lastDictation(
        Rows{row("jp.varnoli.app", 5, "older"), row("jp.varnoli.app", 7, "first"), row("jp.varnoli.app", 7, "second"),
             row("org.gnome.gedit", 9, "copied")});
    ASSERT_TRUE(tied);
    EXPECT_EQ(tied->text, "first");
    // The newest own row is chosen first and its text looked at afterwards: an empty text at 7
    // gives no result and does not fall back to the row at 5.
    EXPECT_FALSE(TranscriptActions::lastDictation(Rows{row("jp.varnoli.app", 5, "older"), row("jp.varnoli.app", 7, "")}));
}

TEST(TranscriptAction, WaitsForTheModifiersToBeLetGoAtMostOneSecond) {
    FakeClock clock;
    FakeModifierState keyboard;
    int pauses = 0;
    double letGoAt = 0;
    // Takes the place of sleeping: counts the call, moves the clock on and lets the keys go once
    // their time has come.
    auto pause = [&](double seconds) {
        ++pauses;
        clock.advance(seconds);
        // The small slack absorbs rounding. Many short steps added up can end a hair below 0.3,
        // and the release would then be seen one pause late, giving 16 instead of 15.
        if (clock.uptime() >= letGoAt - 1e-6) keyboard.held = 0;
    };
    // The clock runs on from one case to the next, so the release time is counted from now and the
    // pause count starts again at zero.
    auto waitFor = [&](uint32_t held, double heldFor) {
        keyboard.held = held;
        pauses = 0;
        letGoAt = clock.uptime() + heldFor;
        return TranscriptActions::waitForModifierRelease(keyboard, clock, pause);
    };
    // Caps Lock and fn are not shortcut modifiers: no wait at all.
    EXPECT_TRUE(waitFor(0x10000 | 0x800000, 5));
    // The keys would be held for 5 seconds, so zero pauses shows that the wait ended at the first
    // look and did not merely succeed later.
    EXPECT_EQ(pauses, 0);
    // Shift let go after 300 ms: seen at the next look. The same for the shortcut's letter, let go
    // after its modifiers (until then the keys posted would go to the shortcut's grab).
    for (uint32_t held : {ModifierState::shift, ModifierState::otherKey, ModifierState::command | ModifierState::otherKey}) {
        EXPECT_TRUE(waitFor(held, 0.3)) << held;
        // 15 pauses in 0.3 seconds means a look about every 20 ms; changing that interval changes
        // this number.
        EXPECT_EQ(pauses, 15) << held;
    }
    // Command held throughout: gives up once a second has passed.
    const double start = clock.uptime();
    // The keys stay down for 5 seconds, well past the limit, so the result is false rather than a
    // late success.
    EXPECT_FALSE(waitFor(ModifierState::command, 5));
    // The limit is noticed only between pauses, so the wait may overrun by one step of about 20
    // ms; the tolerance leaves room for that.
    EXPECT_NEAR(clock.uptime() - start, 1.0, 0.021);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
