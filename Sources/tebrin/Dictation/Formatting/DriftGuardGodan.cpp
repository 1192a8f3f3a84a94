// A godan verb that changed between statement and command: 書く against 書け.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace varnoli::DriftGuard {
namespace {

using RuleText::oneOf;

// The godan rows: dictionary ending, imperative ending.
constexpr std::pair<std::string_view, std::string_view> godanRows[] = {
    {"う", "え"}, {"く", "け"}, {"ぐ", "げ"}, {"す", "せ"}, {"つ", "て"}, {"ぬ", "ね"}, {"ぶ", "べ"}, {"む", "め"}, {"る", "れ"}};

// Kana and kanji spellings of one verb, as statement and as command, share an identity, so that 書く
// can be paired with かけ.
struct AliasGroup {
    std::vector<std::string_view> forms;
    std::string_view identity;
};
const std::vector<AliasGroup>& godanOrthographicAliases() {
    static const std::vector<AliasGroup> table = {{{"かう", "買う", "かえ", "買え"}, "godan:but"},
                                                  {{"かく", "書く", "かけ", "書け"}, "godan:write"},
                                                  {{"いそぐ", "急ぐ", "いそげ", "急げ"}, "godan:hurry"},
                                                  {{"はなす", "話す", "はなせ", "話せ"}, "godan:speak"},
                                                  {{"まつ", "待つ", "まて", "待て"}, "godan:wait"},
                                                  {{"よむ", "読む", "よめ", "読め"}, "godan:read"},
                                                  {{"すわる", "座る", "すわれ", "座れ"}, "godan:sit"}};
    return table;
}
// Must be at least the length of the longest form in the table, now three as in いそぐ: the text
// compared with the forms is cut to this many characters.
constexpr size_t maxGodanAliasLength = 3;

bool isBoundary(std::string_view c) { return !holdsKanji(c) && !isHiraganaCharacter(c); }
bool textHoldsKanji(std::string_view text) {
    const SplitText c(text);
    return std::any_of(c.all().begin(), c.all().end(), holdsKanji);
}
bool isKanaVerbShape(std::string_view text) {
    const SplitText c(text);
    return c.size() >= 3 && std::all_of(c.all().begin(), c.all().end(), isHiraganaCharacter);
}

// The dictionary ending of an ending's row, and whether the ending is the imperative one.
std::optional<std::pair<std::string_view, bool>> godanEnding(std::string_view c) {
    for (const auto& [dictionary, imperative] : godanRows) {
        if (c == dictionary) return std::pair(dictionary, false);
        if (c == imperative) return std::pair(dictionary, true);
    }
    return std::nullopt;
}

// An imperative ending before one of these is a potential or negative form, as in 書けない, and no
// command.
bool continuesAsPotentialOrNegative(const CharacterList& c, size_t at) {
    for (std::string_view continuation : {"ない", "なかった", "ません", "ませんでした"})
        if (RuleText::spellsAt(c, at, continuation)) return true;
    return false;
}

// For verbs outside the alias table: one side is written in at least three hiragana, the other
// holds kanji, as with なおす and 直せ. The reading is not checked, so the callers first narrow the
// pair down by sentence and by context or position.
bool unknownOrthographicGodanPair(const GodanPredicateCandidate& s, const GodanPredicateCandidate& r) {
    const SplitText local(s.localSurface);
    if (local.size() > 2 && std::all_of(local.all().begin(), local.all().end(), isHiraganaCharacter))
        return textHoldsKanji(r.localSurface);
    return textHoldsKanji(s.localSurface) && isKanaVerbShape(r.localSurface);
}

bool sameVerb(const GodanPredicateCandidate& s, const GodanPredicateCandidate& r) {
    return s.identity == r.identity || s.surfaceStem == r.surfaceStem || unknownOrthographicGodanPair(s, r);
}

// The text without white space, sentence breaks, commas and quotation marks.
std::string core(std::string_view text) {
    const std::string normalized = normalizedQuestionForms(text);
    const SplitText c(normalized);
    std::string out;
    for (std::string_view x : c.all())
        if (!RuleText::isWhiteSpace(x) && !isSentenceBreak(x) && !oneOf(x, {"、", ",", "「", "」", "『", "』", "“", "”"}))
            out += x;
    return out;
}

// Compares the texts character by character up to the last one, then asks whether the last ones
// are the two endings of one row: 書く against 書け。 counts, since the stop is removed first.
bool wholeTextEndingChanged(std::string_view source, std::string_view result) {
    const std::string a = core(source), b = core(result);
    // Without this, the size minus one below would wrap around for an empty text.
    if (a.empty() || b.empty()) return false;
    const SplitText ca(a), cb(b);
    if (ca.size() != cb.size() || ca.text(0, ca.size() - 1) != cb.text(0, cb.size() - 1)) return false;
    const std::string_view lastA = ca[ca.size() - 1], lastB = cb[cb.size() - 1];
    for (const auto& [dictionary, imperative] : godanRows)
        if ((lastA == dictionary && lastB == imperative) || (lastA == imperative && lastB == dictionary)) return true;
    return false;
}

}  // namespace

bool predicateCanEnd(const CharacterList& c, size_t a) {
    return a >= c.size() || !isHiraganaCharacter(c[a]) || isPredicateFollower(c[a]) || predicateFollowingMarkerAt(c, a);
}

// Finds each kana that may end a godan verb and records how the verb is written, its mood, its
// place in the sentence and the words after it. These are guesses by shape, which
// godanMoodMutation then pairs between source and result.
std::vector<GodanPredicateCandidate> godanPredicateCandidates(std::string_view input) {
    const std::string text = normalizedQuestionForms(input);
    const SplitText split(text);
    const CharacterList& c = split.all();
    const size_t n = c.size();
    // For each character: the number of its sentence, where a break still belongs to the sentence
    // it ends, and the index just after the latest character that is neither kanji nor hiragana.
    std::vector<size_t> units(n), boundaryMark(n);
    for (size_t i = 0, unit = 0, mark = 0; i < n; ++i) {
        units[i] = unit;
        if (isSentenceBreak(c[i])) ++unit;
        if (isBoundary(c[i])) mark = i + 1;
        boundaryMark[i] = mark;
    }
    const std::vector<GodanSemanticToken> tokens = godanSemanticContextTokens(c, units);
    size_t cursor = 0;
    std::map<size_t, size_t> perUnit;
    std::vector<GodanPredicateCandidate> candidates;
    // Starts at 1 because a verb needs a character before its ending.
    for (size_t i = 1; i < n; ++i) {
        const auto ending = godanEnding(c[i]);
        if (!ending || !predicateCanEnd(c, i + 1)) continue;
        const auto [dictionary, imperative] = *ending;
        // Leaves out imperative endings that are something else: a potential or negative form, the
        // end of a noun before a particle (さけを), or the particle ね as in ですね.
        if (imperative && (continuesAsPotentialOrNegative(c, i + 1) ||
                           (i + 1 < n && oneOf(c[i + 1], {"は", "が", "を", "に", "へ", "も"})) ||
                           (c[i] == "ね" && oneOf(c[i - 1], {"か", "よ", "だ", "す", "て"}))))
            continue;
        if (isBoundary(c[i - 1])) continue;
        // Up to three characters ending at the verb's last one, never reaching back across a
        // boundary: for i = 5 and no boundary this is 3 to 5. The condition avoids an unsigned
        // wrap near the start.
        const size_t windowStart = std::max(i + 1 >= maxGodanAliasLength ? i + 1 - maxGodanAliasLength : 0, boundaryMark[i]);
        const CharacterList window(c.begin() + ptrdiff_t(windowStart), c.begin() + ptrdiff_t(i + 1));
        const size_t lowest = std::max(i >= 7 ? i - 7 : 0, boundaryMark[i]);
        size_t localStart = lowest;
        // The first character tested is i - 2, so the one right before the ending always stays in
        // the surface even if it looks like a particle (もつ). In 本をかく the search stops at を and
        // leaves かく.
        for (size_t p = i - 1; p-- > lowest;)
            if (oneOf(c[p], {"は", "が", "を", "に", "へ", "も", "で", "と"})) {
                localStart = p + 1;
                break;
            }
        GodanPredicateCandidate candidate;
        candidate.localSurface = RuleText::joined(c, localStart, i + 1);
        for (const AliasGroup& group : godanOrthographicAliases()) {
            for (std::string_view form : group.forms)
                if (RuleText::spellsBefore(window, window.size(), form)) {
                    candidate.identity = group.identity;
                    candidate.surfaceStem = form;
                    break;
                }
            if (!candidate.identity.empty()) break;
        }
        if (candidate.identity.empty()) {
            // The dictionary ending replaces the written one, so 直す and 直せ both become
            // "godan:local:直す" and still differ in isImperative.
            candidate.identity = "godan:local:" + std::string(c[i - 1]) + std::string(dictionary);
            candidate.surfaceStem = RuleText::joined(window, 0, window.size());
        }
        candidate.isImperative = imperative;
        candidate.unitIndex = units[i];
        candidate.predicateOrdinal = perUnit[units[i]]++;
        while (cursor < tokens.size() && tokens[cursor].position <= i) ++cursor;
        // Takes at most 16 tokens after the verb within its own sentence. The token cursor only
        // moves forward, which relies on the tokens being in order of position.
        for (size_t k = cursor, taken = 0; k < tokens.size() && tokens[k].unitIndex == units[i] && taken < 16; ++k, ++taken)
            candidate.contextKey += (taken ? "|" : "") + tokens[k].value;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Pairs the verbs of both texts in passes, from the strongest evidence to the weakest. A pair in
// the same mood is settled and kept out of later passes; a pair in different moods ends the search
// at once.
bool godanMoodMutation(std::string_view source, std::string_view result) {
    const auto s = godanPredicateCandidates(source), r = godanPredicateCandidates(result);
    std::vector<bool> pairedS(s.size(), false), pairedR(r.size(), false);
    // By the words after the verb.
    std::map<std::pair<size_t, std::string>, std::vector<size_t>> groups;
    for (size_t k = 0; k < s.size(); ++k) groups[{s[k].unitIndex, s[k].contextKey}].push_back(k);
    std::map<std::pair<size_t, std::string>, size_t> cursors;
    std::map<size_t, size_t> floors;
    for (size_t j = 0; j < r.size(); ++j) {
        auto group = groups.find({r[j].unitIndex, r[j].contextKey});
        if (group == groups.end()) continue;
        // The group's cursor never goes back, so a source verb passed over here is not tried again
        // in this pass.
        size_t& at = cursors[group->first];
        std::optional<size_t> found;
        while (at < group->second.size() && !found) {
            const size_t k = group->second[at++];
            if (k >= floors[r[j].unitIndex] && !pairedS[k] && sameVerb(s[k], r[j])) found = k;
        }
        if (!found) continue;
        if (s[*found].isImperative != r[j].isImperative) return true;
        pairedS[*found] = pairedR[j] = true;
        // Later result verbs of this sentence may pair only with source verbs after this one,
        // which keeps the pairs in order.
        floors[r[j].unitIndex] = *found + 1;
    }
    // By position in the unit.
    std::map<std::pair<size_t, size_t>, size_t> positions;
    // The ordinals count all candidates of a sentence, including those already paired, so a verb
    // keeps its position.
    for (size_t j = 0; j < r.size(); ++j)
        if (!pairedR[j]) positions[{r[j].unitIndex, r[j].predicateOrdinal}] = j;
    for (size_t k = 0; k < s.size(); ++k) {
        if (pairedS[k]) continue;
        auto position = positions.find({s[k].unitIndex, s[k].predicateOrdinal});
        if (position == positions.end() || !sameVerb(s[k], r[position->second])) continue;
        if (s[k].isImperative != r[position->second].isImperative) return true;
        pairedS[k] = pairedR[position->second] = true;
    }
    // By order.
    for (size_t k = 0, j = 0; k < s.size() && j < r.size(); ++k) {
        if (pairedS[k]) continue;
        // This pass looks only for equal moods and so reports nothing itself. It settles verbs
        // that moved within their sentence before the leftovers are compared.
        size_t found = r.size();
        for (size_t m = j; m < r.size(); ++m)
            if (!pairedR[m] && r[m].unitIndex == s[k].unitIndex && r[m].isImperative == s[k].isImperative &&
                (r[m].surfaceStem == s[k].surfaceStem || r[m].identity == s[k].identity)) {
                found = m;
                break;
            }
        if (found < r.size()) pairedS[k] = pairedR[found] = true;
        j = found < r.size() ? found + 1 : r.size();
    }
    // Identities left over with the other mood.
    std::set<std::tuple<size_t, std::string, bool>> leftover;
    for (size_t j = 0; j < r.size(); ++j)
        if (!pairedR[j]) leftover.insert({r[j].unitIndex, r[j].identity, r[j].isImperative});
    // A verb still unpaired in the source is a mutation if the same sentence of the result has an
    // unpaired one with the same identity and the opposite mood.
    for (size_t k = 0; k < s.size(); ++k)
        if (!pairedS[k] && leftover.contains({s[k].unitIndex, s[k].identity, !s[k].isImperative})) return true;
    // Also covers endings that yield no candidate: in メモる against メモれ the katakana before the
    // ending rules both out, but the whole texts differ only in that ending.
    return wholeTextEndingChanged(source, result);
}

}  // namespace varnoli::DriftGuard
