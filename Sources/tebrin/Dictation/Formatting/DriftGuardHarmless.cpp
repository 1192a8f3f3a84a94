// The harmless clean-ups of a Japanese formatting, each copied from the result into the source
// only where the result shows exactly that change at exactly that place.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace varnoli::DriftGuard {
namespace {

using RuleText::oneOf;

// Words that mark a preceding "あの" as a possible filler; before anything else droppingFillerAno
// leaves it in place.
constexpr std::array<std::string_view, 13> fillerAnoFollowers = {"さっき", "先ほど", "ちょっと", "もし", "実は", "たぶん", "多分",
                                                                 "一応", "すみません", "すいません", "今日", "明日", "昨日"};
// Endings after which a "か" in the middle of a text can close a question.
constexpr std::array<std::string_view, 8> runOnQuestionEndings = {"ですか",   "でしたか",       "ますか",     "ましたか",
                                                                  "ませんか", "ませんでしたか", "でしょうか", "ましょうか"};

// What follows "か" when the question is not over: "ですから" ends in "ですか" plus "ら", and must not
// become "ですか？ら".
constexpr std::array<std::string_view, 5> runOnQuestionBlockedFollowers = {"ら", "ね", "と", "って", "どうか"};

// Builds the lookup key for a place in the text: the two characters before it and the two after
// it.
std::string four(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    std::string out;
    out.append(a).append(b).append(c).append(d);
    return out;
}

// Whether none of the characters from `from` for `count` is white space, a clause boundary or a
// sentence break.
bool plainContext(const SplitText& s, size_t from, size_t count) {
    // Characters are read without a bounds test, so callers make sure that from + count stays
    // within the text.
    for (size_t k = from; k < from + count; ++k)
        if (RuleText::isWhiteSpace(s[k]) || isClauseBoundary(s[k]) || isSentenceBreak(s[k])) return false;
    return true;
}

// The last two characters before `end` that are not white space, joined (fewer when there are fewer).
std::string lastTwoNonWhite(const SplitText& s, size_t end) {
    std::vector<std::string_view> found;
    // The walk goes backwards, so each find is put in front to keep the order of the text.
    for (size_t k = end; k > 0 && found.size() < 2; --k)
        if (!RuleText::isWhiteSpace(s[k - 1])) found.insert(found.begin(), s[k - 1]);
    std::string out;
    for (std::string_view c : found) out += c;
    return out;
}

}  // namespace

// Collects the surroundings of each mark with the mark itself left out, so that a text lacking it
// can be searched for the same place. "ですか？今日は" with "？" gives "すか今日".
std::set<std::string> punctuationContexts(std::string_view text, const std::vector<std::string_view>& marks) {
    const SplitText c(text);
    std::set<std::string> contexts;
    // A mark needs two characters on both sides, so those nearer to either end are passed over.
    // Writing the bound as i + 2 also avoids an unsigned underflow on short texts.
    for (size_t i = 2; i + 2 < c.size(); ++i)
        if (std::find(marks.begin(), marks.end(), c[i]) != marks.end()) contexts.insert(four(c[i - 2], c[i - 1], c[i + 1], c[i + 2]));
    return contexts;
}

// Unlike punctuationContexts this looks only backwards, so a character at the very end of the text
// counts too. Within the first two positions it is ignored.
std::set<std::string> contextsBefore(std::string_view character, std::string_view text) {
    const SplitText c(text);
    std::set<std::string> contexts;
    for (size_t i = 2; i < c.size(); ++i)
        if (c[i] == character) contexts.insert(std::string(c[i - 2]) + std::string(c[i - 1]));
    return contexts;
}

// Judges a single scalar by its range: kanji with "々", katakana with the long mark, and Latin
// letters and digits in ASCII or full width. Hiragana is left out, and text of more than one
// scalar gives false.
bool endsANoun(std::string_view text) {
    auto s = RuleText::singleScalar(text);
    if (!s) return false;
    const char32_t c = *s;
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005 ||
           (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z') || (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// Keeps a period only if the result also ends a sentence after the same two characters. For
// "今日は。晴れ" against "今日は晴れ" the context is "日は"; the result has no "日は。", so the period goes. The
// last character of the source is always copied.
std::string joiningPausePeriods(const std::string& source, const std::string& result) {
    if (!RuleText::contains(source, "。")) return source;
    const SplitText s(source);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != "。" || i + 1 == s.size()) {
            out += s.written(i);
            continue;
        }
        const std::string context = lastTwoNonWhite(s, i);
        // A period with nothing but white space before it has no context to compare and is
        // dropped.
        if (context.empty()) continue;
        // A line break, question mark or exclamation mark in the result ends the sentence as well,
        // so the source's period stays for those.
        for (std::string_view mark : {"。", "\n", "！", "？", "!", "?"})
            if (RuleText::contains(result, context + std::string(mark))) {
                out += s.written(i);
                break;
            }
    }
    return out;
}

// Removes "あの" when the result has the following word without it. "あの明日行く" against "明日行く" becomes
// "明日行く", since the result contains "明日" but not "あの明日".
std::string droppingFillerAno(const std::string& source, const std::string& result) {
    if (!RuleText::contains(source, "あの")) return source;
    const SplitText s(source);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the start of the text or a clause boundary qualifies, which leaves an "あの" in the
        // middle of a clause alone.
        const bool candidate = s[i] == "あ" && s.is(i + 1, "の") && (i == 0 || isClauseBoundary(s[i - 1]));
        if (!candidate) {
            out += s.written(i);
            continue;
        }
        const std::string rest = s.text(i + 2, s.size());
        auto follower = std::find_if(fillerAnoFollowers.begin(), fillerAnoFollowers.end(),
                                     [&](std::string_view f) { return RuleText::beginsWith(rest, f); });
        // The result is searched as a whole, so a single "あの" kept before the same follower keeps
        // every such "あの" in the source.
        const bool drop = follower != fillerAnoFollowers.end() && !RuleText::contains(result, "あの" + std::string(*follower)) &&
                          RuleText::contains(result, *follower);
        if (!drop) out += s.text(i, i + 2);
        // The "の" was handled together with the "あ", whether kept or dropped, and must not be
        // copied again.
        ++i;
    }
    return out;
}

// Adds "？" after a "か" where the result has a question mark between the same four characters.
// "行きますか今日は" against "行きますか？今日は" matches on "すか今日", ends in "ますか" and becomes "行きますか？今日は".
std::string borrowingQuestionMarks(const std::string& source, const std::string& result) {
    const auto contexts = punctuationContexts(result, {"？", "?", "⁇", "⁈", "⁉", "﹖"});
    const SplitText s(source);
    if (contexts.empty() || s.size() <= 3) return source;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s.written(i);
        if (s[i] != "か" || i < 1 || i + 2 >= s.size()) continue;
        // White space or a boundary among the four characters means the source already has a break
        // here, so no mark is added.
        if (!plainContext(s, i - 1, 4) || !contexts.contains(four(s[i - 1], s[i], s[i + 1], s[i + 2]))) continue;
        const std::string upTo = s.text(0, i + 1), after = s.text(i + 1, s.size());
        const bool runOn = std::any_of(runOnQuestionEndings.begin(), runOnQuestionEndings.end(),
                                       [&](std::string_view ending) { return RuleText::endsWith(upTo, ending); });
        const bool blocked = std::any_of(runOnQuestionBlockedFollowers.begin(), runOnQuestionBlockedFollowers.end(),
                                         [&](std::string_view follower) { return RuleText::beginsWith(after, follower); });
        if (runOn && !blocked) out += "？";
    }
    return out;
}

// Drops a "ね" that the result replaced by a pause. For "それでね、明日" against "それで、明日は" the key "れで明日"
// is found around the result's comma, so "それで、明日" remains.
std::string droppingPauseNe(const std::string& source, const std::string& result) {
    if (!RuleText::contains(source, "ね")) return source;
    const auto pauses = punctuationContexts(result, {"、", "，", ",", "。", "！", "!"});
    const auto before = contextsBefore("ね", result);
    const SplitText s(source);
    std::string out;
    for (size_t n = 0; n < s.size(); ++n) {
        // After "よ", "か" or "な" the "ね" belongs to a compound sentence ending such as "よね", and it
        // is kept.
        const bool candidate = s[n] == "ね" && n >= 2 && n + 1 < s.size() && isHiraganaCharacter(s[n - 1]) &&
                               !oneOf(s[n - 1], {"よ", "か", "な"});
        if (!candidate) {
            out += s.written(n);
            continue;
        }
        const std::string beforePart = lastTwoNonWhite(s, n);
        // The result's key holds the text behind the pause mark, so the source's own marks and
        // spaces after "ね" are stepped over before comparing.
        size_t a = n + 1;
        while (a < s.size() && (RuleText::isWhiteSpace(s[a]) || oneOf(s[a], {"、", "，", ",", "。", "！", "!"}))) ++a;
        const std::string afterPart = a + 2 <= s.size() ? s.text(a, a + 2) : "";
        // Two full characters are required on both sides, since a shorter key could match at the
        // wrong place. A result that still has "ね" after the same two characters also prevents the
        // drop.
        const bool drop = SplitText(beforePart).size() == 2 && a + 2 <= s.size() && !before.contains(beforePart) &&
                          pauses.contains(beforePart + afterPart);
        if (!drop) out += s.written(n);
    }
    return out;
}

// Inserts "、" where the result has a comma between the same four characters, whichever comma form
// the result uses. "今日は晴れ" against "今日は、晴れ" matches on "日は晴れ" when i reaches "晴", and the comma
// goes in before it.
std::string borrowingCommas(const std::string& source, const std::string& result) {
    const auto contexts = punctuationContexts(result, {"、", "，", ","});
    const SplitText s(source);
    if (contexts.empty() || s.size() <= 3) return source;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The window runs from i - 2 to i + 1, so i + 2 may equal the size. The context must be
        // plain so that no second comma lands beside an existing break.
        if (i >= 2 && i + 2 <= s.size() && plainContext(s, i - 2, 4) && contexts.contains(four(s[i - 2], s[i - 1], s[i], s[i + 1])))
            out += "、";
        out += s.written(i);
    }
    return out;
}

// Turns "って" after a noun into "は" when the result did so for the same two-character stem.
// "この本って高い" against "この本は高い" has the stem "の本" and becomes "この本は高い"; a result that also contains
// "の本って" leaves it unchanged.
std::string borrowingTopicWa(const std::string& source, const std::string& result) {
    if (!RuleText::contains(source, "って")) return source;
    const SplitText s(source);
    std::string out;
    for (size_t c = 0; c < s.size(); ++c) {
        if (c >= 2 && c + 1 < s.size() && s[c] == "っ" && s[c + 1] == "て" && endsANoun(s[c - 1])) {
            const std::string stem = s.text(c - 2, c);
            if (RuleText::contains(result, stem + "は") && !RuleText::contains(result, stem + "って")) {
                out += "は";
                ++c;
                continue;
            }
        }
        out += s.written(c);
    }
    return out;
}

// Puts back the "い" that speech drops from "ている" and "でいる". "食べてる" against "食べている" has the stem
// "食べ" and the next character "る", so "い" is added after "て". If the result also has the short
// form, nothing changes.
std::string restoringProgressiveI(const std::string& source, const std::string& result) {
    if (!RuleText::contains(source, "て") && !RuleText::contains(source, "で")) return source;
    const SplitText s(source);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s.written(i);
        // The following character limits this to forms such as "てます", "てる", "てた" and "てない".
        if ((s[i] != "て" && s[i] != "で") || i < 2 || i + 1 >= s.size() || !oneOf(s[i + 1], {"ま", "る", "た", "な"})) continue;
        if (RuleText::isWhiteSpace(s[i - 2]) || RuleText::isWhiteSpace(s[i - 1]) || isPauseMark(s[i - 2]) || isPauseMark(s[i - 1]))
            continue;
        const std::string stem = s.text(i - 2, i), te(s[i]), next(s[i + 1]);
        if (RuleText::contains(result, stem + te + "い" + next) && !RuleText::contains(result, stem + te + next)) out += "い";
    }
    return out;
}

// Each step works on the previous step's output, always against the same result, so the order
// matters. For "それでね明日" against "それで、明日は", dropping "ね" must come first: only then does "れで明日"
// stand together for borrowingCommas to put the comma in.
std::string harmlessDifferencesApplied(const std::string& source, const std::string& result) {
    std::string text = joiningPausePeriods(source, result);
    text = droppingFillerAno(text, result);
    text = borrowingQuestionMarks(text, result);
    text = droppingPauseNe(text, result);
    text = borrowingCommas(text, result);
    text = borrowingTopicWa(text, result);
    return restoringProgressiveI(text, result);
}

}  // namespace varnoli::DriftGuard
