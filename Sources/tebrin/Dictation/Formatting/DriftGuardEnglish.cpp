// The English layer of the drift guard: words, questions, answers and stems, and the last English
// check (negation, numbers, names, collapsed sentences).
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnoli::DriftGuard {
namespace {

using Words = std::vector<std::string>;

bool isOpeningFiller(const std::string& word) {
    return RuleText::oneOf(word, {"um", "uh", "er", "erm", "hmm", "well", "so", "and", "but", "or", "ok", "okay", "like",
                                  "yeah", "right", "actually", "anyway", "then", "basically", "literally"});
}

bool isQuestionOpener(const std::string& word) {
    return RuleText::oneOf(word, {"what", "when", "where", "who", "whom", "whose", "which", "why", "how", "is", "are",
                                  "was", "were", "am", "do", "does", "did", "can", "could", "will", "would", "shall",
                                  "should", "may", "might", "must", "have", "has", "had"});
}

const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words = {
        "a",    "an",     "the",  "is",     "are",     "was",      "were",      "am",      "be",     "been",
        "being", "do",    "does", "did",    "to",      "of",       "in",        "on",      "at",     "for",
        "with", "that",   "this", "it",     "its",     "and",      "or",        "but",     "so",     "if",
        "then", "than",   "just", "really", "very",    "kind",     "sort",      "you",     "know",   "i",
        "we",   "um",     "uh",   "er",     "erm",     "hmm",      "well",      "ok",      "okay",   "like",
        "yeah", "gonna",  "going", "wanna", "want",    "maybe",    "actually",  "basically", "literally", "anyway",
        "mean", "s",      "t",    "re",     "ve",      "ll",       "d",         "m"};
    return words;
}

bool beginsWithWords(const Words& words, const Words& phrase) {
    return words.size() >= phrase.size() && std::equal(phrase.begin(), phrase.end(), words.begin());
}

// The forms "cant" and "wont" catch spellings without an apostrophe; with one, englishWords has
// already split off a separate "not".
bool isNegationWord(const std::string& word) {
    return RuleText::oneOf(word, {"not", "never", "no", "none", "nothing", "nobody", "nowhere", "neither", "nor", "unable",
                                  "without", "cant", "wont"});
}

bool startsUpperCase(std::string_view word) {
    auto scalar = RuleText::firstScalar(word);
    return scalar && u_isupper(UChar32(*scalar));
}

}  // namespace

// Splits at everything that is neither letter, number nor apostrophe. Negative contractions become
// two words ("don't" gives "do", "not"), while other apostrophes vanish inside the word ("it's"
// gives "its"), which is why the word lists here hold forms such as "im" and "heres".
std::vector<std::string> englishWords(std::string_view input, bool keepingCase) {
    std::string text = keepingCase ? std::string(input) : RuleText::lowercased(input);
    // Typographic apostrophes must become plain ones first, or the replacement of "n't" below
    // would miss them and the negation would be lost.
    for (std::string_view apostrophe : {"’", "ʼ"}) text = RuleText::replacingAll(text, apostrophe, "'");
    // The upper-case and capitalised variants here and in the next step matter only when the case
    // is kept.
    text = RuleText::replacingAll(RuleText::replacingAll(text, "n't", " not"), "N'T", " NOT");
    text = RuleText::replacingAll(RuleText::replacingAll(text, "cannot", "can not"), "Cannot", "Can not");
    Words words;
    std::string word;
    const SplitText characters(text);
    for (std::string_view c : characters.written()) {
        if (RuleText::isLetterOrNumber(c)) {
            word += c;
        } else if (c != "'" && !word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Alternates between stripping single fillers and one two-word phrase until no phrase is left at
// the front. "Well, you know, so is it" loses "well", then "you know", then "so", and starts with
// "is". The result is empty when the text was nothing but fillers.
std::vector<std::string> englishDroppingOpeningFillers(std::vector<std::string> words) {
    static const std::vector<Words> phrases = {{"i", "mean"}, {"you", "know"}};
    for (bool changed = true; changed;) {
        changed = false;
        size_t leading = 0;
        while (leading < words.size() && isOpeningFiller(words[leading])) ++leading;
        if (leading > 0) words.erase(words.begin(), words.begin() + ptrdiff_t(leading));
        for (const Words& phrase : phrases)
            if (beginsWithWords(words, phrase)) {
                words.erase(words.begin(), words.begin() + ptrdiff_t(phrase.size()));
                // Another round is needed because fillers may stand behind the phrase just
                // removed.
                changed = true;
                break;
            }
    }
    return words;
}

// Decides by the first word after the fillers alone, without needing a question mark: "So can we
// go" asks, because "can" is an opener. A clause of fillers only does not ask.
bool englishClauseAsks(std::string_view clause) {
    const Words words = englishDroppingOpeningFillers(englishWords(clause, false));
    return !words.empty() && isQuestionOpener(words.front());
}

bool englishStartsLikeAnswer(std::string_view text) {
    static const std::vector<Words> starts = {{"yes"},  {"no"},        {"yeah"},         {"nope"},       {"sure"},
                                              {"certainly"}, {"of", "course"}, {"absolutely"}, {"unfortunately"},
                                              {"im", "sorry"}, {"i", "am", "sorry"}, {"i", "can", "not"}, {"heres"},
                                              {"here", "is"}, {"here", "are"}};
    const Words words = englishDroppingOpeningFillers(englishWords(text, false));
    return std::any_of(starts.begin(), starts.end(), [&](const Words& start) { return beginsWithWords(words, start); });
}

// Keeps the order and the repeats of the words that carry meaning. Negations such as "not" and
// "never" are not stop words and therefore stay in the stem.
std::vector<std::string> englishStem(std::string_view text) {
    Words stem;
    for (std::string& word : englishWords(text, false))
        if (!stopWords().contains(word)) stem.push_back(std::move(word));
    return stem;
}

// The test runs one way: each result word must occur in the source stem, while source words may be
// missing from the result. "send report friday" against "send report" passes, the reverse fails.
// Order and repeats play no part, and an empty stem matches only another empty one.
bool englishUnitsAreEquivalent(std::string_view sourceStem, std::string_view resultStem) {
    auto split = [](std::string_view text) {
        Words words;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(' ', start);
            if (end == std::string_view::npos) end = text.size();
            // Leading, trailing or doubled spaces give empty pieces, which are skipped.
            if (end > start) words.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return words;
    };
    const Words a = split(sourceStem), b = split(resultStem);
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return std::all_of(b.begin(), b.end(), [&](const std::string& word) { return std::find(a.begin(), a.end(), word) != a.end(); });
}

// Gives one flag per clause, so two negations in the same clause count like one.
std::vector<bool> englishNegationPerClause(std::string_view text, const LanguageLayer& layer) {
    std::vector<bool> negations;
    for (const std::string& clause : clauses(text, layer)) {
        const Words words = englishWords(clause, false);
        negations.push_back(std::any_of(words.begin(), words.end(), isNegationWord));
    }
    return negations;
}

// Reads the numbers as text, without grouping commas: "1,000" gives "1000" and "3.50" stays
// "3.50". A comma or point belongs to the number only when another number character follows, so
// the stop in "at 5." ends it as "5".
std::vector<std::string> englishNumbers(std::string_view text) {
    const SplitText characters(text);
    const CharacterList& c = characters.all();
    Words numbers;
    std::string number;
    for (size_t i = 0; i < c.size(); ++i) {
        if (RuleText::isNumber(c[i])) {
            number += c[i];
        } else if ((c[i] == "," || c[i] == ".") && !number.empty() && i + 1 < c.size() && RuleText::isNumber(c[i + 1])) {
            if (c[i] == ".") number += ".";
        } else if (!number.empty()) {
            numbers.push_back(std::move(number));
            number.clear();
        }
    }
    if (!number.empty()) numbers.push_back(std::move(number));
    return numbers;
}

// Matches occurrences, not just values: with "2" twice in the source and once in the result, the
// second one is reported as missing. Numbers that only the result has are not reported.
std::optional<std::string> englishMissingNumber(std::string_view source, std::string_view result) {
    std::map<std::string, size_t> available;
    for (const std::string& number : englishNumbers(result)) ++available[number];
    for (const std::string& number : englishNumbers(source)) {
        auto found = available.find(number);
        if (found == available.end() || found->second == 0) return number;
        // Uses up this occurrence so that a later equal number of the source needs one of its own.
        --found->second;
    }
    return std::nullopt;
}

// Treats a capitalised word of the source as a name and looks for it among the capitalised words
// of the result, ignoring the case of the remaining letters. The word comes back as the source
// wrote it.
std::optional<std::string> englishMissingName(std::string_view source, std::string_view result, const LanguageLayer& layer) {
    std::set<std::string> names;
    for (const std::string& word : englishWords(result, true))
        if (startsUpperCase(word)) names.insert(RuleText::lowercased(word));
    for (const std::string& clause : clauses(source, layer)) {
        const Words words = englishWords(clause, true);
        // Starts at the second word, since the first of a clause may be capitalised merely for its
        // position. The result's set does include first words, because a name may have moved
        // there.
        for (size_t k = 1; k < words.size(); ++k) {
            const std::string lower = RuleText::lowercased(words[k]);
            if (startsUpperCase(words[k]) && !RuleText::oneOf(lower, {"i", "im", "ive", "ill", "id"}) && !names.contains(lower))
                return words[k];
        }
    }
    return std::nullopt;
}

// Polarity is compared against the spoken text, but numbers, names and clause counts against the
// source. The first failing check decides the reason.
std::optional<FormatReason> englishRejection(std::string_view source, std::string_view spoken, std::string_view result,
                                             const LanguageLayer& layer) {
    const std::vector<bool> said = englishNegationPerClause(spoken, layer), written = englishNegationPerClause(result, layer);
    const bool saidAny = std::find(said.begin(), said.end(), true) != said.end();
    const bool writtenAny = std::find(written.begin(), written.end(), true) != written.end();
    // With equal clause counts the flags must agree one by one, so a negation that moved to
    // another clause is refused too. With different counts clauses cannot be paired, and only the
    // presence of some negation is compared.
    if ((said.size() == written.size() && said != written) || saidAny != writtenAny)
        return reason("dictation.driftGuard.polarityReversed");
    if (auto number = englishMissingNumber(source, result)) return withheldReason("dictation.driftGuard.numberDropped", *number);
    if (auto name = englishMissingName(source, result, layer)) return withheldReason("dictation.driftGuard.nameDropped", *name);
    const size_t s = clauses(source, layer).size(), r = clauses(result, layer).size();
    // Refuses when fewer than half of at least three clauses remain: five to two is refused (4 <
    // 5), four to two passes (4 < 4 is false), and two to one is never refused here.
    if (s > 2 && 2 * r < s)
        return reason("dictation.driftGuard.sentencesCollapsed", {std::to_string(r), std::to_string(s)});
    return std::nullopt;
}

}  // namespace varnoli::DriftGuard
