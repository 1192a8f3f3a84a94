/*
 * Cuts a transcript and its formatting into matching pieces, judges each pair, and builds a text
 * from the formatted pieces that pass and the cleaned transcript pieces for the rest. `attempt`
 * runs the steps in order: `boundaries` finds sentence ends in each text, `sharedBoundaries` pairs
 * them by the letters around them, `cut` slices both texts there, and `contentMoved` and a last
 * judgement check the mixture. A step that fails ends in a `Whole` with the cause; otherwise a
 * `Kept` comes back. The clean-up for reverted pieces is also offered for a whole text, in a
 * namespace of its own.
 */
#include "tebrin/Dictation/Formatting/SentenceKeep.h"

#include "tebrin/Dictation/Formatting/DriftGuardText.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Formatting/SafeEditLayer.h"
#include "tebrin/Dictation/Rules/PauseFullStop.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"

#include <map>

namespace varnoli::SentenceKeep {
namespace {

bool isBreak(std::string_view c) { return DriftGuard::isSentenceBreak(c); }

size_t characterCount(const std::string& text) { return SplitText(text).size(); }

// Each text of exactly three characters that occurs once in the list, with its index.
std::map<std::string, size_t> unique(const std::vector<std::string>& texts) {
    std::map<std::string, size_t> seen;
    std::set<std::string> repeated;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Three is the most that `wordsBefore` and `wordsAfter` collect; fewer means a break or
        // the end of the text came first, which is too little to match on.
        if (characterCount(texts[i]) != 3) continue;
        if (!seen.emplace(texts[i], i).second) repeated.insert(texts[i]);
    }
    for (const std::string& text : repeated) seen.erase(text);
    return seen;
}

// Tells whether texts found once in both lists stand in a different order. For abc, def against
// def, abc the index pairs are (0,1) and (1,0); the second index falls, so they cross. The sort is
// needed because the map yields its entries by text, not by position.
bool cross(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    const auto a = unique(first), b = unique(second);
    std::vector<std::pair<size_t, size_t>> order;  // (index in first, index in second)
    for (const auto& [text, index] : a)
        if (auto found = b.find(text); found != b.end()) order.emplace_back(index, found->second);
    std::sort(order.begin(), order.end());
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i].second <= order[i - 1].second) return true;
    return false;
}

struct Edges {
    std::vector<std::string> starts, ends;
};
// Calls `run` with the start and end of each run of sentence-break characters, in order.
template <class Run>
void eachBreakRun(const CharacterList& c, Run run) {
    for (size_t i = 0; i < c.size();) {
        if (!isBreak(c[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < c.size() && isBreak(c[i])) ++i;
        run(start, i);
    }
}

// With n break runs there are n + 1 starts and n + 1 ends, one of each per sentence. A break at
// the very start or end of the text adds an empty string, which `unique` passes over.
Edges edges(const CharacterList& c) {
    Edges result;
    result.starts.push_back(wordsAfter(c, 0));
    eachBreakRun(c, [&](size_t start, size_t end) {
        result.ends.push_back(wordsBefore(c, start));
        result.starts.push_back(wordsAfter(c, end));
    });
    result.ends.push_back(wordsBefore(c, c.size()));
    return result;
}

// The single curly ’ is in the set, so an apostrophe written that way counts as a quotation too;
// the ASCII one does not.
bool holdsQuotation(const CharacterList& characters) {
    static const RuleText::CharacterSet marks{"「", "」", "『", "』", "“", "”", "\"", "＂", "‘", "’"};
    for (std::string_view c : characters)
        if (marks.contains(c)) return true;
    return false;
}

// Needs no language check, as `attempt` has already turned away anything but Japanese.
std::string fallbackCleanedJapanese(const std::string& text) {
    return SpokenFillers::ruleStripped(PauseFullStop::mend(text).text);
}

}  // namespace

// Walks backwards, stepping over marks and spaces but stopping at a sentence break, and inserts at
// the front so that the letters keep their reading order. Position 0 gives an empty string.
std::string wordsBefore(const CharacterList& characters, size_t position) {
    std::string collected;
    int count = 0;
    for (size_t i = position; i-- > 0 && count < 3;) {
        if (isBreak(characters[i])) break;
        if (!RuleText::isLetterOrNumber(characters[i])) continue;
        collected.insert(0, characters[i]);
        ++count;
    }
    return collected;
}

// Opening fillers are skipped so that a sentence yields the same letters whether or not the model
// removed them. The scan starts over after each filler, to pass several in a row, and takes the
// comma behind it as well.
std::string wordsAfter(const CharacterList& characters, size_t position) {
    size_t at = position;
    while (at < characters.size() && RuleText::isWhiteSpace(characters[at])) ++at;
    for (bool skipped = true; skipped;) {
        skipped = false;
        for (const SpokenFillers::Entry& entry : SpokenFillers::entries()) {
            const size_t length = RuleText::spellsAt(characters, at, entry.word);
            if (length == 0) continue;
            const size_t after = at + length;
            const bool comma = after < characters.size() && (characters[after] == "、" || characters[after] == ",");
            // Such a word is a filler only with a comma behind it; without one it belongs to the
            // sentence and its letters are collected.
            if (entry.kind == SpokenFillers::Kind::beforeComma && !comma) continue;
            at = after + (comma ? 1 : 0);
            skipped = true;
            break;
        }
    }
    std::string collected;
    for (int count = 0; at < characters.size() && count < 3; ++at) {
        if (isBreak(characters[at])) break;
        if (!RuleText::isLetterOrNumber(characters[at])) continue;
        collected += characters[at];
        ++count;
    }
    return collected;
}

std::vector<Boundary> boundaries(const CharacterList& c) {
    std::vector<Boundary> found;
    eachBreakRun(c, [&](size_t start, size_t end) {
        Boundary boundary{end, wordsBefore(c, start), wordsAfter(c, end)};
        // A break with fewer than two letters on either side is dropped, which takes out the one
        // that closes the text. In 今日は晴れ。明日は雨。 only the first 。 remains, with `end` 6, は晴れ before
        // it and 明日は after it.
        if (characterCount(boundary.before) >= 2 && characterCount(boundary.after) >= 2) found.push_back(std::move(boundary));
    });
    return found;
}

// An empty list and none differ: empty means that no boundary matched, none that the matches
// contradict each other.
std::optional<std::vector<std::pair<size_t, size_t>>> sharedBoundaries(const std::vector<Boundary>& source,
                                                                      const std::vector<Boundary>& result) {
    auto index = [](const std::vector<Boundary>& list, std::string Boundary::*field) {
        std::vector<std::string> texts;
        for (const Boundary& b : list) texts.push_back(b.*field);
        return unique(texts);
    };
    const auto sourceAfter = index(source, &Boundary::after), resultAfter = index(result, &Boundary::after);
    const auto sourceBefore = index(source, &Boundary::before), resultBefore = index(result, &Boundary::before);
    std::vector<std::pair<size_t, size_t>> pairs;
    std::set<size_t> matched;
    for (size_t i = 0; i < source.size(); ++i) {
        std::optional<size_t> match;
        // The letters after a break are tried first, those before it only if that fails. Either
        // must be three long and occur once in both texts, which also makes the `at` calls
        // succeed.
        if (sourceAfter.contains(source[i].after) && resultAfter.contains(source[i].after))
            match = resultAfter.at(source[i].after);
        else if (sourceBefore.contains(source[i].before) && resultBefore.contains(source[i].before))
            match = resultBefore.at(source[i].before);
        // An unmatched boundary is passed over, so the sentences on its two sides stay together in
        // one piece.
        if (!match) continue;
        if (!matched.insert(*match).second) return std::nullopt;
        if (!pairs.empty() && *match <= pairs.back().second) return std::nullopt;
        pairs.emplace_back(i, *match);
    }
    return pairs;
}

// Gives one piece more than there are positions, and the pieces joined make up the whole text
// again. Positions must rise. As a boundary's `end` lies just after its break, the break stays
// with the sentence it closes.
std::vector<std::string> cut(const CharacterList& characters, const std::vector<size_t>& positions) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t position : positions) {
        pieces.push_back(RuleText::joined(characters, from, position));
        from = position;
    }
    pieces.push_back(RuleText::joined(characters, from, characters.size()));
    return pieces;
}

// Starts and ends are compared separately, so a swap can still show when one edge of a sentence
// was reworded.
bool sentencesReordered(const CharacterList& source, const CharacterList& result) {
    const Edges a = edges(source), b = edges(result);
    return cross(a.starts, b.starts) || cross(a.ends, b.ends);
}

// Collects each two neighbouring letters or numbers, looking past marks and spaces. Pairs of
// hiragana alone are left out, being mostly grammar that recurs in any sentence: 行くのは gives 行く,
// but not くの or のは.
std::set<std::string> contentPairs(const std::string& text) {
    const SplitText split(text);
    std::vector<std::string_view> content;
    for (std::string_view c : split.all())
        if (RuleText::isLetterOrNumber(c)) content.push_back(c);
    std::set<std::string> pairs;
    for (size_t i = 0; i + 1 < content.size(); ++i)
        if (!(SafeEditLayer::isHiragana(content[i]) && SafeEditLayer::isHiragana(content[i + 1])))
            pairs.insert(std::string(content[i]) + std::string(content[i + 1]));
    return pairs;
}

// Looks both ways for each kept piece: a pair new in the result that another transcript piece
// holds has moved in, and a pair gone from it that another result piece holds has moved out.
// Mixing such a piece with reverted neighbours would say something twice or lose it. Both lists
// must have the same length.
bool contentMoved(const std::vector<size_t>& kept, const std::vector<std::string>& source,
                  const std::vector<std::string>& result) {
    std::vector<std::set<std::string>> sourcePairs, resultPairs;
    for (const std::string& piece : source) sourcePairs.push_back(contentPairs(piece));
    for (const std::string& piece : result) resultPairs.push_back(contentPairs(piece));
    auto elsewhere = [](const std::vector<std::set<std::string>>& pieces, size_t k, const std::string& pair) {
        for (size_t i = 0; i < pieces.size(); ++i)
            if (i != k && pieces[i].contains(pair)) return true;
        return false;
    };
    for (size_t k : kept) {
        for (const std::string& pair : resultPairs[k])
            if (!sourcePairs[k].contains(pair) && elsewhere(sourcePairs, k, pair)) return true;
        for (const std::string& pair : sourcePairs[k])
            if (!resultPairs[k].contains(pair) && elsewhere(resultPairs, k, pair)) return true;
    }
    return false;
}

Outcome attempt(const std::string& original, const std::string& formatted, const std::optional<FormatReason>& wholeReason,
                bool allowingMisreadingFixes, bool allowingSpokenPunctuation, const std::string& language) {
    if (RuleText::primaryLanguage(language) != "ja") return Whole{"not Japanese"};
    if (wholeReason && wholeReason->key && Formatter::replyReasonKeys().contains(*wholeReason->key)) return Whole{"a reply"};
    const SplitText source(original), result(formatted);
    // A quotation may run over several sentences, and cutting could part its marks.
    if (holdsQuotation(source.all()) || holdsQuotation(result.all())) return Whole{"a quotation"};
    if (sentencesReordered(source.all(), result.all())) return Whole{"sentences reordered"};
    const auto sourceBoundaries = boundaries(source.all()), resultBoundaries = boundaries(result.all());
    const auto shared = sharedBoundaries(sourceBoundaries, resultBoundaries);
    if (!shared) return Whole{"sentences reordered"};
    if (shared->empty()) return Whole{"no shared sentence boundary"};
    std::vector<size_t> sourceCuts, resultCuts;
    for (const auto& [s, r] : *shared) {
        sourceCuts.push_back(sourceBoundaries[s].end);
        resultCuts.push_back(resultBoundaries[r].end);
    }
    // The cuts were found over `all()` but are applied to `written()`, so the two must match index
    // for index. Both texts get equally many cuts, which lets the pieces be paired by index below.
    const std::vector<std::string> sourcePieces = cut(source.written(), sourceCuts);
    const std::vector<std::string> resultPieces = cut(result.written(), resultCuts);
    std::vector<size_t> passing;
    std::vector<std::optional<FormatReason>> refusals(sourcePieces.size());
    for (size_t i = 0; i < sourcePieces.size(); ++i) {
        refusals[i] = SafeEditLayer::judgement(sourcePieces[i], resultPieces[i], allowingMisreadingFixes,
                                               allowingSpokenPunctuation, language);
        if (!refusals[i]) passing.push_back(i);
    }
    if (passing.empty()) return Whole{"no sentence passed"};
    // Each piece passes alone although the formatting was refused as a whole, so no single
    // sentence can be put back to cure it.
    if (passing.size() == sourcePieces.size()) return Whole{"the drift is across sentences"};
    if (contentMoved(passing, sourcePieces, resultPieces)) return Whole{"content moved between sentences"};
    std::string candidate;
    // Refused pieces go in as spoken, not cleaned, so the judgement below weighs only what the
    // kept pieces change.
    for (size_t i = 0; i < sourcePieces.size(); ++i) candidate += refusals[i] ? sourcePieces[i] : resultPieces[i];
    if (candidate == original) return Whole{"the kept sentences are the transcript's own"};
    // Pieces that pass one by one can still be refused side by side, so the mixture is judged
    // against the full transcript.
    if (auto together = SafeEditLayer::judgement(original, candidate, allowingMisreadingFixes, allowingSpokenPunctuation,
                                                 language))
        return Whole{"the kept sentences together were refused (" + SafeEditLayer::reasonName(together) + ")"};
    Kept kept{{}, int(sourcePieces.size()), {}};
    for (size_t i = 0; i < sourcePieces.size(); ++i) {
        if (!refusals[i]) {
            kept.text += resultPieces[i];
            continue;
        }
        // Cleaned only now, after the judgement. With three pieces and the middle one refused, the
        // text is formatted, cleaned, formatted, `pieces` is 3 and `reverted` has one name.
        kept.text += fallbackCleanedJapanese(sourcePieces[i]);
        kept.reverted.push_back(SafeEditLayer::reasonName(refusals[i]));
    }
    return kept;
}

}  // namespace varnoli::SentenceKeep

namespace varnoli::FallbackCleanup {

// Keep these steps the same as in `fallbackCleanedJapanese`, so that a reverted sentence and a
// whole fallback text follow the same rules.
std::string cleaned(const std::string& text, const std::string& language) {
    if (RuleText::primaryLanguage(language) != "ja") return text;
    return SpokenFillers::ruleStripped(PauseFullStop::mend(text).text);
}

}  // namespace varnoli::FallbackCleanup
