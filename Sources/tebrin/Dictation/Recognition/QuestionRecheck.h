#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rules of the question recheck: whether a Japanese dictation of the platform recogniser is worth
// a second hearing of its end by whisper, which stretch of audio is heard again, and what whisper's
// reading says about the final mark ("？" for a question it missed, "。" where neither put a mark).
// Pure functions; only initialPrompt() reads the environment, once.
namespace varnoli::QuestionRecheck {

// Why the recheck does not run; the raw value is what the log shows.
enum class Skip {
    off,  // declared for the setting; a switched-off recheck is silent
    notApple,
    notJapanese,
    incomplete,
    noModel,
    noCLI,
    empty,
    alreadyMarked,
    otherEnding,
    wordedQuestion,
    translation,
    voiceEdit,
    modelLoading,
};
std::string_view rawValue(Skip skip);
std::optional<Skip> skipFromRaw(std::string_view raw);

// The verdict of the second hearing.
enum class Mark { question, fullStop };

// How a recheck ended, for the log.
struct Outcome {
    enum class Kind { skipped, failed, questionApplied, fullStopAdded, whisperNone, timeout };
    Kind kind = Kind::whisperNone;
    Skip skip = Skip::off;  // of skipped
    std::string reason;     // of failed
    static Outcome skipped(Skip why) { return {Kind::skipped, why, {}}; }
    static Outcome failed(std::string why) { return {Kind::failed, Skip::off, std::move(why)}; }
    static Outcome of(Kind kind) { return {kind, Skip::off, {}}; }
    std::string logDescription() const;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// One run of the platform recogniser's text with its start in seconds from the start of the
// recording (none when the recogniser gave no time for it).
struct TimedRun {
    std::string text;
    std::optional<double> start;
    friend bool operator==(const TimedRun&, const TimedRun&) = default;
};

// The stretch of the recording heard again, in seconds.
struct Clip {
    double start = 0;
    double length = 0;
    friend bool operator==(const Clip&, const Clip&) = default;
};

// "ja", "ja-…" or "ja_…" (trimmed, any case); "auto" asks the desktop's language code.
bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode);
// Why the recognised text is not worth a second hearing; none when it is.
std::optional<Skip> textSkipReason(const std::string& text, bool spokenPunctuation);
// The text (trailing white space aside) ends in a letter, a digit or a lengthening mark.
bool endsWithoutMark(const std::string& text);
// What whisper's reading says: a question when it ends (closers aside) in "？" or "?"; otherwise a
// full stop when the platform put no mark, else nothing.
std::optional<Mark> mark(const std::string& whisper, bool appleHadNoMark);
// The text with the verdict applied to its end; unchanged where the verdict does not fit.
std::string applying(Mark mark, const std::string& text);
// Whisper's reading only repeats the prompt (letters and digits compared, in compatibility form).
bool echoesPrompt(const std::string& whisper, const std::optional<std::string>& prompt);
// Where the last sentence starts, from the platform recogniser's timed runs; none without a timed
// run of words.
std::optional<double> lastSentenceStart(const std::vector<TimedRun>& runs);
// What a recording of `duration` seconds is heard from: none (the whole of it) up to 12 seconds;
// else from 0.3 s before the last sentence (the last 4 s without one), at least 3 s and at most 10 s.
std::optional<Clip> clip(double duration, std::optional<double> lastSentenceStart);
// Whisper's initial prompt in the second hearing; none when TEBRIN_RECHECK_PROMPT is "0". Read once.
const std::optional<std::string>& initialPrompt();
// The prompt for a value of that variable (null: not set); the value itself is never a prompt.
std::optional<std::string> initialPromptFor(const char* variable);

}  // namespace varnoli::QuestionRecheck
