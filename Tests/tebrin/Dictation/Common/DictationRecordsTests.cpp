/*
 * Pins how a dictation's outcome is derived from its mode and from why recording stopped. A stop
 * reason passes through the arbitrator, which keeps one per recording, and becomes a
 * TranscriptCompletion. That completion and the mode select a TranscriptPostProcessPlan: whether
 * the text is processed further, which warning and flash appear, and how the warning is routed.
 * The same completion decides whether the debug log may show the transcript's text. Raw values,
 * log words and text keys are compared literally, so renaming one fails here.
 */
#include "tebrin/Dictation/Common/DictationRecords.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Reason = RecordingStopReason;

TEST(DictationMode, ReadsExactlyItsThreeRawValues) {
    // Round trip: each mode must parse back from its own raw value, so a mode added to
    // allDictationModes without a matching parse case fails here.
    for (DictationMode mode : allDictationModes) EXPECT_EQ(parseDictationMode(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(DictationMode::translate), "translate");
    // Parsing is case-sensitive and yields nullopt instead of falling back to a default mode.
    EXPECT_EQ(parseDictationMode("Fast"), std::nullopt);
    // "plain" is a DictationFinish name, not a mode; the mode that goes with that finish is fast.
    EXPECT_EQ(parseDictationMode("plain"), std::nullopt);
}

TEST(RecordingStopReason, LogWordsCutoffKeysAndCompleteness) {
    struct Row {
        Reason reason;
        const char* word;
        const char* key;
        // True for a stop that leaves a whole transcript: by hand, or by silence after speech. The
        // other five reasons cut the recording off.
        bool complete;
    };
    // Rows stand in the order of allRecordingStopReasons, because the loop below compares the two
    // by index. The two complete reasons share the midSentence key, while each incomplete one has
    // a key of its own.
    const Row rows[] = {
        {Reason::manual, "manual_stop", "dictation.error.cutoff.midSentence", true},
        {Reason::maxDurationReached, "max_duration", "dictation.error.cutoff.maxDuration", false},
        {Reason::silenceAfterSpeech, "silence_after_speech", "dictation.error.cutoff.midSentence", true},
        {Reason::audioConfigurationChanged, "audio_configuration_changed", "dictation.error.cutoff.audioDeviceChanged", false},
        {Reason::audioLimitReached, "audio_limit", "dictation.error.cutoff.audioLimit", false},
        {Reason::fileSizeLimitReached, "file_size_limit", "dictation.error.cutoff.fileSizeLimit", false},
        {Reason::forcedStop, "forced_stop", "dictation.error.cutoff.forcedStop", false},
    };
    // Stops the test on a size mismatch, which also keeps the indexing below within both
    // sequences; a new reason therefore needs a row here.
    ASSERT_EQ(std::size(rows), allRecordingStopReasons.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allRecordingStopReasons[i], rows[i].reason);
        EXPECT_EQ(logLabel(rows[i].reason), rows[i].word);
        EXPECT_EQ(cutoffKey(rows[i].reason), rows[i].key);
        EXPECT_EQ(TranscriptCompletion::of(rows[i].reason).isComplete(), rows[i].complete) << rows[i].word;
        // Every cut-off text exists in both interface languages.
        EXPECT_NE(L10n::english(rows[i].key), rows[i].key);
    }
}

TEST(RecordingStopArbitrator, TheFirstReasonWinsUntilReset) {
    RecordingStopArbitrator arbitrator;
    // A reason refused because nothing is recording must not take the place: the same reason is
    // accepted on the next line.
    EXPECT_FALSE(arbitrator.accept(Reason::manual, false));  // not recording
    EXPECT_TRUE(arbitrator.accept(Reason::manual, true));
    EXPECT_FALSE(arbitrator.accept(Reason::silenceAfterSpeech, true));
    // The later silence stop was refused and left the earlier choice untouched.
    EXPECT_EQ(arbitrator.chosenReason, Reason::manual);
    // Without the reset the next recording's reason would be refused, as silenceAfterSpeech was
    // above.
    arbitrator.reset();
    EXPECT_TRUE(arbitrator.accept(Reason::audioConfigurationChanged, true));
}

TEST(TranscriptPostProcessPlan, FollowsModeAndCompletion) {
    using Mode = DictationMode;
    auto plan = [](Mode mode, TranscriptCompletion completion) { return TranscriptPostProcessPlan::plan(mode, completion); };
    const auto complete = TranscriptCompletion::complete();
    // Fast mode asks for no further processing, so its plan equals a default-constructed one.
    EXPECT_EQ(plan(Mode::fast, complete), (TranscriptPostProcessPlan{}));
    // A complete transcript carries no warning and no flash: format sets the first flag, translate
    // the first two.
    EXPECT_EQ(plan(Mode::format, complete), (TranscriptPostProcessPlan{true, false, {}, {}, false}));
    EXPECT_EQ(plan(Mode::translate, complete), (TranscriptPostProcessPlan{true, true, {}, {}, false}));
    // A fast dictation that hit the length limit still gets the empty plan, since no formatting or
    // translation was skipped.
    EXPECT_EQ(plan(Mode::fast, TranscriptCompletion::incomplete(Reason::maxDurationReached)), TranscriptPostProcessPlan{});

    // Builds the expected warning for a skipped step: the inner cause is resolved first and
    // inserted into the outer sentence, in English for the log and in the interface language for
    // display. The key kept is the outer one, so the cause survives just in the texts.
    auto nested = [](const char* outer, const char* inner) {
        return FormatReason{L10n::english(outer, {L10n::english(inner)}), L10n::localized(outer, {L10n::localized(inner)}),
                            std::string(outer)};
    };
    // A cut-off transcript is not formatted: both processing flags drop to false, and the warning
    // and flash take their place.
    EXPECT_EQ(plan(Mode::format, TranscriptCompletion::incomplete(Reason::maxDurationReached)),
              (TranscriptPostProcessPlan{false, false,
                                         nested("dictation.error.cutoff.skippedFormatting", "dictation.error.cutoff.maxDuration"),
                                         L10n::localized("dictation.flash.limitReached.inserted"), false}));
    // The length limit has a flash of its own; the audio and file size limits share the general
    // "incomplete" one.
    EXPECT_EQ(plan(Mode::format, TranscriptCompletion::incomplete(Reason::audioLimitReached)).flash,
              L10n::localized("dictation.flash.incomplete.inserted"));
    // In translate mode the flash says the text is untranslated, and the last flag sends the
    // warning by the translation route, which format mode leaves false.
    EXPECT_EQ(plan(Mode::translate, TranscriptCompletion::incomplete(Reason::fileSizeLimitReached)),
              (TranscriptPostProcessPlan{false, false,
                                         nested("dictation.error.cutoff.skippedTranslation", "dictation.error.cutoff.fileSizeLimit"),
                                         L10n::localized("dictation.flash.incomplete.untranslated"), true}));
    EXPECT_EQ(plan(Mode::translate, TranscriptCompletion::incomplete(Reason::maxDurationReached)).flash,
              L10n::localized("dictation.flash.limitReached.untranslated"));
    // The English reason reads as a sentence around the cause.
    EXPECT_EQ(plan(Mode::format, TranscriptCompletion::incomplete(Reason::maxDurationReached)).warning->logged,
              "Formatting skipped because the recording reached its maximum length.");

    // The microphone or the sound server gone under a recording is said in every mode, a fast
    // one too, with what became of the words heard before it.
    const auto stopped = TranscriptCompletion::incomplete(Reason::audioConfigurationChanged);
    // Fast mode skips no step, so its warning is the bare cause with no sentence around it, and
    // the key is the cause's own.
    const auto cause = [](const char* key) { return FormatReason{L10n::english(key), L10n::localized(key), std::string(key)}; };
    EXPECT_EQ(plan(Mode::fast, stopped),
              (TranscriptPostProcessPlan{false, false, cause("dictation.error.cutoff.audioDeviceChanged"),
                                         L10n::localized("dictation.flash.microphoneStopped"), false}));
    EXPECT_EQ(plan(Mode::format, stopped),
              (TranscriptPostProcessPlan{false, false,
                                         nested("dictation.error.cutoff.skippedFormatting", "dictation.error.cutoff.audioDeviceChanged"),
                                         L10n::localized("dictation.flash.microphoneStopped.inserted"), false}));
    EXPECT_EQ(plan(Mode::translate, stopped).flash, L10n::localized("dictation.flash.microphoneStopped.untranslated"));
    EXPECT_TRUE(plan(Mode::translate, stopped).routesThroughTranslationWarning);
    EXPECT_EQ(L10n::english("dictation.flash.microphoneStopped"),
              "The microphone stopped mid-recording — inserted what it heard until then");
}

TEST(TranscriptBodyLog, WithholdsTheTextOfACutOffTranscript) {
    // Declared before the first log call, because the messages are read back through it.
    test::SettingsTestDomain domain;
    appLog().setDebugEnabled(true);
    // Expected length 42: 40 times x, one é and the newline. The count is in characters; in UTF-8
    // bytes é takes two, which would make 43.
    TranscriptBodyLog::debug("replaced", std::string(40, 'x') + "é\n", TranscriptCompletion::incomplete(Reason::audioConfigurationChanged));
    TranscriptBodyLog::debug("raw", "hello\n", TranscriptCompletion::complete());
    // The withheld line still names the stop reason and the length. In the complete one the
    // newline is written as \n, so an entry stays on one line.
    EXPECT_EQ(domain.newMessages("DEBUG"),
              (std::vector<std::string>{"replaced withheld because completion=recording_audio_configuration_changed; 42 chars",
                                        "raw=「hello\\n」"}));
    // With debug off even a complete transcript leaves no line. The emptiness check works because
    // newMessages does not return the two messages already read above.
    appLog().setDebugEnabled(false);
    TranscriptBodyLog::debug("raw", "hello", TranscriptCompletion::complete());
    EXPECT_TRUE(domain.newMessages("DEBUG").empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
