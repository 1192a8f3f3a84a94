// Requests, polarity and the register folding of the verb-form checks.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <array>
#include <set>

namespace varnoli::DriftGuard {
namespace {

// These count only where they close a clause. The indirect markers below count anywhere in it, so
// てほしい is still found in てほしいです.
constexpr std::array<std::string_view, 11> directRequestMarkers = {
    "くださいませ", "下さいませ", "くださいね", "下さいね", "お願い申し上げます", "お願い致します",
    "お願いいたします", "お願いします", "ください", "下さい", "願います"};
constexpr std::array<std::string_view, 20> indirectRequestMarkers = {
    "てほしい",           "でほしい",           "て欲しい",           "で欲しい",           "ていただきたい",
    "でいただきたい",     "て頂きたい",         "で頂きたい",         "てもらえませんか",   "でもらえませんか",
    "てもらえますか",     "でもらえますか",     "ていただけませんか", "でいただけませんか", "いただけませんか",
    "頂けませんか",       "いただけますか",     "頂けますか",         "いただければ幸いです", "いただけると助かります"};
// The entries start after て or で, so 来てください and 来てほしい both come down to 来て when semanticText
// leaves them unchanged.
constexpr std::array<std::string_view, 27> requestStyleEndings = {
    "お願い申し上げます", "お願い致します", "お願いいたします", "お願いします", "いただければ幸いです",
    "いただけると助かります", "もらえませんか", "もらえますか", "いただけませんか", "頂けませんか",
    "いただけますか", "頂けますか", "ほしいです", "欲しいです", "いただきたいです", "頂きたいです",
    "いただきたい", "頂きたい", "ほしい", "欲しい", "くださいませ", "下さいませ", "くださいね", "下さいね",
    "ください", "下さい", "願います"};
// Words that contain ない or ありません without negating the sentence. negated deletes them before it
// looks for a negation.
constexpr std::array<std::string_view, 18> lexicalNonNegatives = {
    "つまらない", "くだらない", "危ない", "少ない", "切ない", "もったいない", "仕方ない", "とんでもない", "何気ない",
    "問題ない", "問題はない", "間違いない", "申し分ない", "違いない", "仕方ありません", "問題ありません",
    "問題はありません", "間違いありません"};

// Counted in characters because a kana takes three bytes in UTF-8, and byte sizes would rank
// Japanese patterns above longer Latin ones.
size_t length(std::string_view text) { return SplitText(text).size(); }

// Stable sort by length in characters, longest first.
std::vector<std::string_view> longestFirst(std::vector<std::string_view> words) {
    std::stable_sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) { return length(a) > length(b); });
    return words;
}

const std::vector<std::string_view>& requestMarkersLongestFirst() {
    static const std::vector<std::string_view> table = [] {
        std::vector<std::string_view> all(directRequestMarkers.begin(), directRequestMarkers.end());
        // Both lists are merged so that one pass can count them together. Longest first lets
        // ていただけませんか be taken whole at its て, without counting the いただけませんか inside it again.
        all.insert(all.end(), indirectRequestMarkers.begin(), indirectRequestMarkers.end());
        return longestFirst(all);
    }();
    return table;
}

struct PolarityPattern {
    std::string_view pattern;
    Polarity polarity;
};
const std::vector<PolarityPattern>& polarityPatterns() {
    static const std::vector<PolarityPattern> table = [] {
        constexpr auto A = Polarity::affirmative, N = Polarity::negative;
        std::vector<PolarityPattern> patterns = {
            {"problemok", A}, {"nomistake", A}, {"noway", N}, {"大丈夫ではありません", N}, {"可能ではありません", N},
            {"必要ではありません", N}, {"問題ありません", A}, {"問題はありません", A}, {"問題はない", A}, {"問題ない", A},
            {"必要ありません", N}, {"できません", N}, {"できない", N}, {"しません", N}, {"しない", N}, {"ません", N},
            {"ありません", N}, {"ないです", N}, {"ではありません", N}, {"ではない", N}, {"じゃありません", N},
            {"じゃない", N}, {"不可能", N}, {"不必要", N}, {"不要", N}, {"無理", N}, {"反対", N}, {"問題があります", N},
            {"間違いがあります", N}, {"仕方があります", A}, {"できます", A}, {"できる", A}, {"可能", A}, {"必要", A},
            {"大丈夫", A}, {"賛成", A}, {"あります", A}, {"ある", A}, {"します", A}, {"する", A}};
        // At 必 both 必要ありません and 必要 fit. The longer one must win, or the text would give an
        // affirmative signal and then a negative one in place of a single negative.
        std::stable_sort(patterns.begin(), patterns.end(), [](const PolarityPattern& a, const PolarityPattern& b) {
            return length(a.pattern) > length(b.pattern);
        });
        return patterns;
    }();
    return table;
}


bool isPolarityTrim(std::string_view c) { return RuleText::isWhiteSpace(c) || RuleText::oneOf(c, {"「", "『", "\"", "（", "("}); }

}  // namespace

std::string requestStem(std::string_view text) {
    std::string stem = semanticText(text, false);
    while (stem.ends_with("§")) stem.resize(stem.size() - std::string_view("§").size());
    // Starts again from the top of the list after each removal, since one request ending can stand
    // behind another. The loop ends when no ending fits, at the latest when the stem is empty, as
    // it is for a clause that is only ください.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view ending : requestStyleEndings)
            if (RuleText::endsWith(stem, ending)) {
                stem.resize(stem.size() - ending.size());
                removed = true;
                break;
            }
    }
    return stem;
}

std::vector<RequestUnit> requestUnits(const std::vector<std::string>& clauseList) {
    std::vector<RequestUnit> units;
    for (size_t k = 0; k < clauseList.size(); ++k) {
        const SplitText clause(clauseList[k]);
        const bool indirect = std::any_of(indirectRequestMarkers.begin(), indirectRequestMarkers.end(),
                                          [&](std::string_view marker) {
                                              return RuleText::contains(clauseList[k], marker);
                                          });
        // A clause gives at most one unit, however many markers it holds; requestMarkerCount tells
        // how many there are.
        if (closesAClause(clause.all(), directRequestMarkers) || indirect) units.push_back({requestStem(clauseList[k]), k});
    }
    return units;
}

size_t requestMarkerCount(std::string_view text) {
    const SplitText characters(text);
    size_t count = 0;
    for (size_t i = 0; i < characters.size();) {
        size_t n = 0;
        for (std::string_view marker : requestMarkersLongestFirst())
            if ((n = characters.spells(i, marker))) break;
        count += n > 0;
        // Moves past a whole marker, or by one character when none fits, so markers never overlap
        // in the count.
        i += n > 0 ? n : 1;
    }
    return count;
}

std::optional<FormatReason> requestDrift(const std::vector<RequestUnit>& sourceUnits,
                                         const std::vector<std::string>& sourceClauses,
                                         const std::vector<RequestUnit>& resultUnits,
                                         const std::vector<std::string>& resultClauses) {
    // Holds the result clauses already accounted for. The final test for added requests relies on
    // it, so each way of matching below must enter its clauses.
    std::set<size_t> matchedClauses;
    size_t next = 0, resultFloor = 0, sourceFloor = 0;
    bool unmatched = false;
    for (const RequestUnit& u : sourceUnits) {
        const size_t c = u.clause;
        // At most seven clauses back and never behind the last matched source clause.
        const long sourceWindowFloor = std::max(long(sourceFloor), long(c) - 7);
        bool matched = false;
        while (!matched) {
            if (next >= resultUnits.size()) {
                unmatched = true;
                break;
            }
            // Advances on every try. A result request that fails against this source request is
            // not offered to a later one, so requests must keep their order.
            const RequestUnit& r = resultUnits[next++];
            const size_t g = r.clause;
            if (unitsAreEquivalent(u.stem, r.stem)) {
                matchedClauses.insert(g);
                matched = true;
            }
            const size_t k = requestMarkerCount(sourceClauses[c]);
            const std::string s = requestStem(sourceClauses[c]);
            for (long f = long(g) - 1; !matched && f >= std::max(long(resultFloor), long(g) - 7); --f) {
                const std::string window = joinedClauses(resultClauses, size_t(f), g);
                // A joined result window may not hold more request markers than the source clause;
                // otherwise an extra request could hide inside the match.
                if (requestMarkerCount(window) > k || !unitsAreEquivalent(s, requestStem(window))) continue;
                // The whole window counts as covered, so requests in its earlier clauses are not
                // reported as added.
                for (size_t m = size_t(f); m <= g; ++m) matchedClauses.insert(m);
                matched = true;
            }
            // The reverse case, several source clauses merged into one result clause. It needs at
            // least one free source clause before this one.
            if (!matched && long(sourceFloor) < long(c)) {
                const size_t k2 = requestMarkerCount(resultClauses[g]);
                const std::string t = requestStem(resultClauses[g]);
                for (long f = long(c) - 1; !matched && f >= sourceWindowFloor; --f) {
                    const std::string window = joinedClauses(sourceClauses, size_t(f), c);
                    // Here the source window must hold at least as many markers as the result
                    // clause, for the same reason as in the other direction.
                    if (requestMarkerCount(window) < k2 || !unitsAreEquivalent(requestStem(window), t)) continue;
                    matchedClauses.insert(g);
                    matched = true;
                }
            }
            if (matched) {
                // Later windows must start behind both matched clauses, so no clause is used for
                // two requests.
                resultFloor = g + 1;
                sourceFloor = c + 1;
            }
        }
        if (unmatched) break;
    }
    // Tested before unmatched, so an added request takes precedence over a changed one. With one
    // source request and two result requests of which only the second matches, 2 > 1 and the first
    // clause is not covered, which gives requestAdded. Equal counts can only give requestChanged.
    if (resultUnits.size() > sourceUnits.size() &&
        std::any_of(resultUnits.begin(), resultUnits.end(),
                    [&](const RequestUnit& r) { return !matchedClauses.contains(r.clause); }))
        return reason("dictation.driftGuard.requestAdded");
    if (unmatched) return reason("dictation.driftGuard.requestChanged");
    return std::nullopt;
}

// Looks only at the first word after white space and opening marks, so 「はい gives affirmative. A
// text that opens with none of the three words has no leading polarity.
std::optional<Polarity> leadingPolarity(std::string_view text) {
    const SplitText c(text);
    size_t from = 0, to = c.size();
    while (from < to && isPolarityTrim(c[from])) ++from;
    while (to > from && isPolarityTrim(c[to - 1])) --to;
    if (c.spells(from, "いいえ") && from + 3 <= to) return Polarity::negative;
    if ((c.spells(from, "はい") || c.spells(from, "ええ")) && from + 2 <= to) return Polarity::affirmative;
    return std::nullopt;
}

std::vector<Polarity> polaritySignals(std::string_view text) {
    const std::string canonical = canonicalPolarityText(text);
    const SplitText c(canonical);
    std::vector<Polarity> signals;
    // The first pattern that fits supplies the signal and is stepped over whole, so the ありません
    // inside 問題ありません is not read as a separate negative.
    for (size_t i = 0; i < c.size();) {
        size_t n = 0;
        for (const PolarityPattern& pattern : polarityPatterns())
            if ((n = c.spells(i, pattern.pattern))) {
                signals.push_back(pattern.polarity);
                break;
            }
        i += n > 0 ? n : 1;
    }
    return signals;
}

// Finds the endings anywhere in the text, not just at its end. Words such as 危ない would also count,
// so they have to be removed beforehand, as negated does.
bool carriesGrammaticalNegation(std::string_view text) {
    for (std::string_view ending : {"ません", "なかった", "なくて", "なく", "ない"})
        if (RuleText::contains(text, ending)) return true;
    return false;
}

bool negated(std::string_view text) {
    std::string semantic = semanticText(canonicalPolarityText(text), false);
    // Maps each listed word to nothing. The deletion runs on the semantic text, not on the raw
    // input, so entries must be spelled as they appear there. From 危ないから行かない the first word goes,
    // and 行かない still makes the text negated.
    static const Pairs deleted = [] {
        Pairs pairs;
        for (std::string_view word : lexicalNonNegatives) pairs.emplace_back(word, "");
        return pairs;
    }();
    return carriesGrammaticalNegation(applying(std::move(semantic), deleted));
}

std::string canonicalRegisterText(std::string_view text) {
    static const Pairs folds = [] {
        // Folds casual and polite wordings onto one spelling, so a change of register alone makes
        // no difference. Longer forms stand before the shorter ones that begin them, as with じゃなくて
        // and じゃなく, so that the extra て or です can be folded along with the rest.
        Pairs pairs = {{"じゃなくて", "ではなく"}, {"じゃなく", "ではなく"}, {"ではなくて", "ではなく"}};
        pairs.insert(pairs.end(), desuNeHabitFoldings().begin(), desuNeHabitFoldings().end());
        for (const char* from : {"ていただきたいです", "て頂きたいです", "ていただきたい", "て頂きたい", "て欲しいです",
                                 "てほしいです", "て欲しい"})
            pairs.emplace_back(from, "てほしい");
        // The で forms have a target of their own, which keeps the sound change of the verb:
        // 読んで頂きたい becomes 読んでほしい, not 読んてほしい.
        for (const char* from : {"でいただきたいです", "で頂きたいです", "でいただきたい", "で頂きたい", "で欲しいです",
                                 "でほしいです", "で欲しい"})
            pairs.emplace_back(from, "でほしい");
        return pairs;
    }();
    return applying(std::string(text), folds);
}

}  // namespace varnoli::DriftGuard
