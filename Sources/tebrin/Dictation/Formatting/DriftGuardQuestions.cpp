// Clauses, the questions they ask, answers, and the sentence stops a source may borrow.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <array>

namespace varnoli::DriftGuard {
namespace {

using RuleText::oneOf;

// These count only where a clause closes, which is why ですか and ですかね are both listed: in ですかね the
// shorter one is followed by ね, not by a boundary. Keep the array size in step with the list,
// since a size set too high compiles and leaves empty entries.
constexpr std::array<std::string_view, 21> questionEndings = {
    "ありませんか", "ませんでしたか", "ませんか", "っけ",       "ですか",     "でしたか",   "ますか",
    "ましたか",     "でしょうか",     "ましょうか", "なのか",   "だろうか",   "かしら",     "ですかね",
    "ますかね",     "でしょうかね",   "ましょうかね", "なのかね", "かな",       "よね",       "でしょ"};
// Compared as prefixes of the trimmed text, so whatever follows the word plays no part.
constexpr std::array<std::string_view, 14> answerStarts = {"はい",     "いいえ",   "ええ",           "もちろん",
                                                           "大丈夫",   "承知しました", "了解しました", "かしこまりました",
                                                           "できます", "できません", "そうです",     "その通り",
                                                           "申し訳ありません", "残念ながら"};

bool isAnswerTrim(std::string_view c) {
    return RuleText::isWhiteSpace(c) || oneOf(c, {"「", "『", "\"", "'", "（", "("});
}

// Whether a "の" ends the text or a clause without being part of もの, その, あの, この, どの or の.
bool questionParticle(const CharacterList& c) {
    // In 行くの、 the の follows く and meets a boundary, so it asks; in もの。 the character before it
    // rules it out. A の that opens the text has nothing before it to rule it out.
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] == "の" && (i + 1 == c.size() || isClauseBoundary(c[i + 1])) &&
            (i == 0 || !oneOf(c[i - 1], {"も", "そ", "あ", "こ", "ど", "の"})))
            return true;
    return false;
}

// The characters of a text trimmed at both ends of the answer trim characters.
std::string answerTrimmed(std::string_view text) {
    // Only opening marks and white space are trimmed, at either end, so 「はい」 becomes はい」. That is
    // enough for the prefix test of startsLikeAnswer.
    const SplitText c(text);
    size_t from = 0, to = c.size();
    while (from < to && isAnswerTrim(c[from])) ++from;
    while (to > from && isAnswerTrim(c[to - 1])) --to;
    return c.text(from, to);
}

// Both stems must come from questionStem under the same layer, since the two languages build and
// compare them differently.
bool stemsEquivalent(std::string_view a, std::string_view b, const LanguageLayer& layer) {
    return layer.isEnglish ? englishUnitsAreEquivalent(a, b) : unitsAreEquivalent(a, b);
}

}  // namespace

bool closesAClause(const CharacterList& c, std::span<const std::string_view> words) {
    for (std::string_view word : words)
        for (size_t i = 0; i < c.size();) {
            const size_t length = RuleText::spellsAt(c, i, word);
            if (!length) {
                ++i;
                continue;
            }
            // Steps over the whole word before looking for a boundary. When none follows, the
            // search goes on behind the word, so a later occurrence can still close a clause.
            i += length;
            if (i == c.size() || isClauseBoundary(c[i])) return true;
        }
    return false;
}

// Both ends are included, and to must be a valid index. Pieces from clauses keep their closing
// marks, so the joined text still shows where each clause ended.
std::string joinedClauses(const std::vector<std::string>& clauses, size_t from, size_t to) {
    std::string text;
    for (size_t k = from; k <= to; ++k) text += clauses[k];
    return text;
}

// Wider than isSentenceBreak needs to be for splitting: commas, spaces and closing quotes end a
// clause here too. The ASCII full stop is absent; endsSentenceAtFullStop judges it from its
// surroundings.
bool isClauseBoundary(std::string_view c) {
    static const RuleText::CharacterSet set = {" ",  "\t", "\r", "\n", "。", "！", "？", "?",  "!",  "⁇",  "⁈", "⁉", "﹖", "、", ",",
                                               "）", "」", "』", "】", "〉", "》", "”",  "〟", "〞", "’", "»", "›", "\"", "＂", "'"};
    return set.contains(c);
}

bool isExplicitQuestionMarker(std::string_view c) { return oneOf(c, {"？", "?", "⁇", "⁈", "⁉", "﹖"}); }

bool endsSentenceAtFullStop(const CharacterList& c, size_t i) {
    if (i >= c.size() || c[i] != "." || i == 0) return false;
    // A stop with text right behind it, as in 3.5, does not end a sentence.
    if (i + 1 < c.size() && !RuleText::isWhiteSpace(c[i + 1])) return false;
    size_t letters = 0;
    // Counts the unbroken run of ASCII letters before the stop. At least two are needed, so an
    // initial such as J. and the last stop of e.g. do not split the text, while done. does.
    for (size_t k = i; k > 0; --k) {
        auto scalar = RuleText::singleScalar(c[k - 1]);
        if (!scalar || *scalar >= 0x80 || !RuleText::isLetter(*scalar)) break;
        ++letters;
    }
    return letters >= 2;
}

std::vector<std::string> clauses(std::string_view text, const LanguageLayer& layer) {
    const SplitText characters(text);
    const CharacterList& c = characters.written();
    std::vector<std::string> result;
    size_t start = 0;
    // Each piece keeps its closing mark. Blank pieces are dropped, but start moves on regardless,
    // so clause numbers count only pieces with visible text.
    auto close = [&](size_t end) {
        std::string piece = characters.text(start, end);
        if (!trimmed(piece).empty()) result.push_back(std::move(piece));
        start = end;
    };
    for (size_t i = 0; i < c.size(); ++i)
        if (isSentenceBreak(characters[i]) || (layer.isEnglish && endsSentenceAtFullStop(characters.all(), i))) close(i + 1);
    // Takes in a last clause without a closing mark. After a final break the piece is empty and is
    // dropped.
    close(c.size());
    return result;
}

// A question mark anywhere settles it for either language. Only without one does the wording
// decide, by English rules or by the closing の and the listed endings.
bool asks(std::string_view text, const LanguageLayer& layer) {
    const SplitText characters(text);
    const CharacterList& c = characters.all();
    if (std::any_of(c.begin(), c.end(), isExplicitQuestionMarker)) return true;
    if (layer.isEnglish) return englishClauseAsks(text);
    return questionParticle(c) || closesAClause(c, questionEndings);
}

std::string questionStem(std::string_view text, const LanguageLayer& layer) {
    std::string stemText(text);
    // The first quotation that itself asks stands for the whole text, so 彼は「行きますか」と聞いた gets its
    // stem from 行きますか and can be compared with the bare question.
    for (const QuoteSpan& span : quotationScan(text).spans)
        if (asks(span.directContent, layer)) {
            stemText = span.directContent;
            break;
        }
    if (!layer.isEnglish) return applyingSemanticEquivalences(semanticText(stemText, true));
    std::string stem;
    for (const std::string& word : englishStem(stemText)) stem += (stem.empty() ? "" : " ") + word;
    return stem;
}

// The clause index is kept beside the stem because questionsSurvive must find the neighbouring
// clauses again to join them.
std::vector<QuestionUnit> questionUnits(const std::vector<std::string>& clauseList, const LanguageLayer& layer) {
    std::vector<QuestionUnit> units;
    for (size_t k = 0; k < clauseList.size(); ++k)
        if (asks(clauseList[k], layer)) units.push_back({questionStem(clauseList[k], layer), k});
    return units;
}

bool startsLikeAnswer(std::string_view text, const LanguageLayer& layer) {
    const std::string trimmedText = answerTrimmed(text);
    if (layer.isEnglish) return englishStartsLikeAnswer(trimmedText);
    return std::any_of(answerStarts.begin(), answerStarts.end(),
                       [&](std::string_view start) { return RuleText::beginsWith(trimmedText, start); });
}

// Marks are counted one by one, so ？？ counts as two.
size_t explicitQuestionCount(std::string_view text) {
    const SplitText characters(text);
    return size_t(std::count_if(characters.all().begin(), characters.all().end(), isExplicitQuestionMarker));
}

bool questionsSurvive(const std::vector<QuestionUnit>& sourceUnits, const std::vector<std::string>& sourceClauses,
                      const std::vector<QuestionUnit>& resultUnits, const std::vector<std::string>& resultClauses,
                      const LanguageLayer& layer) {
    // Source questions are matched in order against result questions. next never moves back, so
    // each result question serves at most one source question and a changed order fails. Result
    // questions that match nothing are skipped, and an empty source list succeeds.
    size_t next = 0, sourceFloor = 0;
    for (const QuestionUnit& u : sourceUnits) {
        const size_t d = u.clause;
        // A window reaches at most seven clauses back and never into an earlier source question.
        // With sourceFloor 0, clause 3 gives max(0, -4) = 0 and clause 10 gives 3; the signed type
        // is needed for the negative case.
        const size_t sourceWindowFloor = std::max<long>(long(sourceFloor), long(d) - 7);
        sourceFloor = d + 1;
        // The stems of the source clauses before this one joined to it, computed once per unit.
        std::vector<std::string> sourceWindows;
        for (long f = long(d) - 1; f >= long(sourceWindowFloor); --f)
            sourceWindows.push_back(questionStem(joinedClauses(sourceClauses, size_t(f), d), layer));
        bool matched = false;
        while (!matched) {
            // With the result questions used up, this source question has no counterpart.
            if (next >= resultUnits.size()) return false;
            const QuestionUnit& r = resultUnits[next];
            const size_t e = r.clause;
            // Must be read before next is advanced. Starting after the previous result question,
            // matched or not, keeps that question out of the joined window.
            const long resultWindowFloor = next == 0 ? 0 : long(resultUnits[next - 1].clause) + 1;
            ++next;
            matched = stemsEquivalent(u.stem, r.stem, layer);
            // Covers a source question that the result spread over several clauses; the loop after
            // it covers several source clauses merged into one. The two are not combined: one side
            // is always a single clause.
            for (long f = long(e) - 1; !matched && f >= std::max(resultWindowFloor, long(e) - 7); --f)
                matched = stemsEquivalent(u.stem, questionStem(joinedClauses(resultClauses, size_t(f), e), layer), layer);
            for (size_t w = 0; !matched && w < sourceWindows.size(); ++w)
                matched = stemsEquivalent(sourceWindows[w], r.stem, layer);
        }
    }
    return true;
}

// Copies sentence stops from the result into a source that lacks them. A stop is known by the two
// characters on each side: 行きます。明日は雨 yields the context ます明日, so 行きます明日は雨 gains a 。 before 明.
std::string borrowingStops(std::string_view source, std::string_view result) {
    const SplitText t(result);
    std::set<std::string> contexts;
    for (size_t i = 0; i < t.size();) {
        if (!isSentenceBreak(t[i]) && !RuleText::isWhiteSpace(t[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        bool hasBreak = false;
        // Takes a whole run of breaks and white space as one gap. White space alone leaves
        // hasBreak false and records nothing.
        for (; end < t.size() && (isSentenceBreak(t[end]) || RuleText::isWhiteSpace(t[end])); ++end)
            hasBreak = hasBreak || isSentenceBreak(t[end]);
        // Needs two characters on each side, so a stop at the very end of the result is never
        // borrowed.
        if (hasBreak && i >= 2 && end + 2 <= t.size()) {
            const std::string_view four[] = {t[i - 2], t[i - 1], t[end], t[end + 1]};
            if (std::none_of(std::begin(four), std::end(four), isClauseBoundary))
                contexts.insert(std::string(four[0]) + std::string(four[1]) + std::string(four[2]) + std::string(four[3]));
        }
        i = end;
    }
    const SplitText s(source);
    // Four characters are needed to hold a context, so a shorter source is returned as it is.
    if (contexts.empty() || s.size() <= 3) return std::string(source);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i >= 2 && i + 2 <= s.size()) {
            const std::string_view four[] = {s[i - 2], s[i - 1], s[i], s[i + 1]};
            const bool plain = std::none_of(std::begin(four), std::end(four), [](std::string_view c) {
                return RuleText::isWhiteSpace(c) || isClauseBoundary(c) || isSentenceBreak(c);
            });
            // The stop goes in wherever the same four characters meet, not just at the first
            // place, and is always 。, whichever mark the result used.
            if (plain && contexts.contains(std::string(four[0]) + std::string(four[1]) + std::string(four[2]) + std::string(four[3])))
                out += "。";
        }
        out += s.written(i);
    }
    return out;
}

}  // namespace varnoli::DriftGuard
