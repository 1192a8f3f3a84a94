/*
 * Decides whether a recognised text should be heard again for a missing question mark, and turns
 * whisper's second reading into a mark at the text's end. isJapanese() and textSkipReason() rule
 * out texts, lastSentenceStart() and clip() choose the stretch of audio, mark() draws the verdict
 * from whisper's text and applying() writes it in. echoesPrompt() recognises a reading that gives
 * the prompt back. No state is kept between calls but the prompt, which is settled once per
 * process.
 */
#include "tebrin/Dictation/Recognition/QuestionRecheck.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace varnoli::QuestionRecheck {
namespace {

using RuleText::oneOf;

// Read in both directions, by rawValue() and skipFromRaw(). A Skip value without a row here would
// be reported as "off".
constexpr std::array<std::pair<Skip, std::string_view>, 13> skipNames{{
    {Skip::off, "off"},
    {Skip::notApple, "not-apple"},
    {Skip::notJapanese, "not-japanese"},
    {Skip::incomplete, "incomplete"},
    {Skip::noModel, "no-model"},
    {Skip::noCLI, "no-cli"},
    {Skip::empty, "empty"},
    {Skip::alreadyMarked, "already-marked"},
    {Skip::otherEnding, "other-ending"},
    {Skip::wordedQuestion, "worded-question"},
    {Skip::translation, "translation"},
    {Skip::voiceEdit, "voice-edit"},
    {Skip::modelLoading, "model-loading"},
}};

// The ASCII period is not in the list, so a number such as 3.5 does not split a sentence.
bool isSentenceEnd(std::string_view c) { return oneOf(c, {"。", "．", "？", "?", "！", "!", "\n"}); }
bool isFullStop(std::string_view c) { return oneOf(c, {"。", "．"}); }
bool isQuestionOrExclamation(std::string_view c) { return oneOf(c, {"？", "?", "！", "!"}); }
bool isCloser(std::string_view c) { return oneOf(c, {"」", "』", "）", ")", "\"", "”", "’", "'", "】", "]"}); }
bool isLengthening(std::string_view c) { return oneOf(c, {"ー", "〜", "～"}); }
bool isRunSeparator(std::string_view c) { return oneOf(c, {"、", ",", " "}); }
// A character after which a text counts as ending without a mark.
bool isUnmarkedEnding(std::string_view c) { return RuleText::isLetterOrNumber(c) || isLengthening(c); }

// How many characters of the text's end are white space.
size_t trailingWhiteSpace(const SplitText& text) {
    size_t n = 0;
    while (n < text.size() && RuleText::isWhiteSpace(text[text.size() - 1 - n])) ++n;
    return n;
}

// The characters after the last sentence end of `characters[0, end)`; all of them when there is none.
size_t lastSentenceFrom(const SplitText& text, size_t end) {
    // For "はい。そう" and end 5 the search stops at the "。" and returns 3, the index of "そ".
    for (size_t i = end; i > 0; --i)
        if (isSentenceEnd(text[i - 1])) return i;
    return 0;
}

// The last character that is not a closer, once trailing white space is gone; none when nothing is left.
std::optional<std::string> lastMark(const std::string& whole) {
    // White space goes first, then closers: "本当？」" followed by a space gives "？".
    const SplitText text(whole);
    size_t end = text.size() - trailingWhiteSpace(text);
    while (end > 0 && isCloser(text[end - 1])) --end;
    if (end == 0) return std::nullopt;
    return std::string(text[end - 1]);
}

// The letters and digits of a text in compatibility form, nothing else.
std::string bare(const std::string& raw) {
    // Full-width and ordinary forms of a letter or digit become the same, so they compare equal.
    const std::string normalized = RuleText::compatibilityComposed(raw);
    const SplitText text(normalized);
    std::string kept;
    for (std::string_view c : text.written())
        if (RuleText::isLetterOrNumber(c)) kept += c;
    return kept;
}

// True for an empty text as well, so an empty run never counts as words.
bool isMarkRun(const std::string& raw) {
    const SplitText text(raw);
    for (std::string_view c : text.all())
        if (!isSentenceEnd(c) && !isRunSeparator(c) && !RuleText::isWhiteSpace(c)) return false;
    return true;
}

bool holdsSentenceEnd(const std::string& raw) {
    const SplitText text(raw);
    for (std::string_view c : text.all())
        if (isSentenceEnd(c)) return true;
    return false;
}

}  // namespace

std::string_view rawValue(Skip skip) {
    for (const auto& [value, name] : skipNames)
        if (value == skip) return name;
    return "off";
}

std::optional<Skip> skipFromRaw(std::string_view raw) {
    for (const auto& [value, name] : skipNames)
        if (name == raw) return value;
    return std::nullopt;
}

std::string Outcome::logDescription() const {
    switch (kind) {
    case Kind::skipped: return "skipped(" + std::string(rawValue(skip)) + ")";
    case Kind::failed: return "failed(" + reason + ")";
    case Kind::questionApplied: return "whisper=? applied";
    case Kind::fullStopAdded: return "whisper=none, 。 added";
    case Kind::whisperNone: return "whisper=none";
    case Kind::timeout: return "timeout";
    }
    return {};
}

bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode) {
    std::string language = lowercasedASCII(trimmed(spokenLanguage));
    if (language == "auto") language = lowercasedASCII(currentLanguageCode.value_or(""));
    // The separator is part of the test: "ja-JP" and "ja_JP" match, "jav" does not.
    return language == "ja" || language.starts_with("ja-") || language.starts_with("ja_");
}

// None means that nothing in the text speaks against the recheck.
std::optional<Skip> textSkipReason(const std::string& recognized, bool spokenPunctuation) {
    // Spoken marks are turned into written ones first, so that a dictated question mark counts as
    // already there.
    const std::string folded = spokenPunctuation ? SpokenPunctuation::apply(recognized) : recognized;
    const SplitText text(folded);
    size_t end = text.size() - trailingWhiteSpace(text);
    if (end == 0) return Skip::empty;
    const std::string_view last = text[end - 1];
    if (isQuestionOrExclamation(last)) return Skip::alreadyMarked;
    const bool endedWithStop = isFullStop(last);
    if (endedWithStop)
        --end;
    else if (!isUnmarkedEnding(last))
        return Skip::otherEnding;
    const size_t from = lastSentenceFrom(text, end);
    // Nothing stands between the final stop and the one before it, as in "。" alone or "そう。。".
    if (from == end) return Skip::empty;
    // Question endings are looked at only before a full stop: "行くか。" is skipped as worded, while
    // "行くか" without a mark goes on to the recheck.
    if (!endedWithStop) return std::nullopt;
    for (std::string_view ending : {"か", "かな", "かなあ", "かなぁ", "かね", "かしら"}) {
        const size_t length = RuleText::spellsBefore(text.all(), end, ending);
        // The ending must lie wholly inside the last sentence.
        if (length > 0 && length <= end - from) return Skip::wordedQuestion;
    }
    return std::nullopt;
}

bool endsWithoutMark(const std::string& whole) {
    const SplitText text(whole);
    const size_t end = text.size() - trailingWhiteSpace(text);
    return end > 0 && isUnmarkedEnding(text[end - 1]);
}

// Only a question mark at whisper's end counts as a question. Any other ending, or no text, gives
// a full stop if Apple's text had no mark and otherwise leaves the text alone.
std::optional<Mark> mark(const std::string& whisper, bool appleHadNoMark) {
    auto last = lastMark(whisper);
    if (last && (*last == "？" || *last == "?")) return Mark::question;
    if (appleHadNoMark) return Mark::fullStop;
    return std::nullopt;
}

// The mark goes before trailing white space, which is kept. With a question verdict "本当" and "本当。"
// both become "本当？", and "本当！" stays as it is; a full stop is added only where no mark stands.
std::string applying(Mark verdict, const std::string& whole) {
    const SplitText text(whole);
    const size_t end = text.size() - trailingWhiteSpace(text);
    if (end == 0) return whole;
    const std::string_view last = text[end - 1];
    const std::string tail = text.text(end, text.size());
    if (isUnmarkedEnding(last)) return text.text(0, end) + (verdict == Mark::question ? "？" : "。") + tail;
    if (verdict == Mark::fullStop) return whole;
    if (oneOf(last, {"。", "．", "."})) return text.text(0, end - 1) + "？" + tail;
    return whole;
}

bool echoesPrompt(const std::string& whisper, const std::optional<std::string>& prompt) {
    if (!prompt) return false;
    const std::string wanted = bare(*prompt);
    // An empty needle is found in every string, so a prompt without letters or digits must be
    // ruled out first.
    return !wanted.empty() && bare(whisper).find(wanted) != std::string::npos;
}

// Walks back from the end to the sentence end that precedes the last words. For "はい" at 0.0, "。",
// "そう" at 2.5 and "。" the final mark is passed over, as no words have been seen yet, and the
// result is 2.5. None when no word run has a start time.
std::optional<double> lastSentenceStart(const std::vector<TimedRun>& runs) {
    auto isWordRun = [](const TimedRun& run) { return run.start && !isMarkRun(run.text); };
    auto firstWordRunFrom = [&](size_t from) -> std::optional<double> {
        for (size_t i = from; i < runs.size(); ++i)
            if (isWordRun(runs[i])) return runs[i].start;
        return std::nullopt;
    };
    const std::optional<double> first = firstWordRunFrom(0);
    if (!first) return std::nullopt;
    bool seenWords = false;
    for (size_t i = runs.size(); i > 0; --i) {
        const TimedRun& run = runs[i - 1];
        // If the words after the mark carry no time, the first timed word of the whole text is
        // used, which errs towards too much audio.
        if (seenWords && holdsSentenceEnd(run.text)) return firstWordRunFrom(i).value_or(*first);
        if (!isMarkRun(run.text)) seenWords = true;
    }
    // There is only one sentence, so it is taken from the very beginning of the audio.
    return 0.0;
}

// None when the audio is 12 seconds or shorter, or its length is not a finite number. Otherwise
// the clip runs to the end and lasts 3 to 10 seconds.
std::optional<Clip> clip(double duration, std::optional<double> sentenceStart) {
    if (!std::isfinite(duration) || duration <= 12) return std::nullopt;
    const double before = sentenceStart && std::isfinite(*sentenceStart) && *sentenceStart >= 0 ? *sentenceStart - 0.3
                                                                                                 : duration - 4;
    // For 20 seconds of audio, a sentence at 15 starts the clip at 14.7, one at 19 is moved back
    // to 17, one at 2 is moved up to 10, and an unknown start gives 16.
    double start = std::min(duration - 3, before);
    if (start <= duration - 10) start = duration - 10;
    if (!(start >= 0)) start = 0;
    return Clip{start, duration - start};
}

std::optional<std::string> initialPromptFor(const char* variable) {
    // Only the exact value "0" turns the prompt off; an unset variable keeps it.
    if (variable && std::string_view(variable) == "0") return std::nullopt;
    return "それ本当？うん、本当。";
}

const std::optional<std::string>& initialPrompt() {
    // The environment is read at the first call only, so a later change has no effect, and the
    // returned reference stays valid while the program runs.
    static const std::optional<std::string> prompt = initialPromptFor(std::getenv("TEBRIN_RECHECK_PROMPT"));
    return prompt;
}

}  // namespace varnoli::QuestionRecheck
