// The inflection of one predicate ending: tense, mood, aspect, modality and polarity.
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include "TebrinAPI/Foundations/Text.h"

#include <algorithm>
#include <array>

namespace varnoli::DriftGuard {
namespace {

using RuleText::endsWith;

template <size_t N>
bool endsWithAny(std::string_view text, const std::array<std::string_view, N>& endings) {
    for (std::string_view ending : endings)
        if (endsWith(text, ending)) return true;
    return false;
}

// inflectionAttributes peels these off the end first, so a quoted predicate is read like an
// unquoted one.
constexpr std::array<std::string_view, 10> closingQuotes = {"」", "』", "”", "〟", "〞", "’", "»", "›", "\"", "＂"};
constexpr std::array<std::string_view, 5> negativeEndings = {"ませんでした", "なかった", "ません", "ない", "ないです"};
constexpr std::array<std::string_view, 8> progressiveEndings = {"ていました", "でいました", "ていた", "でいた",
                                                                "ています",   "でいます",   "ている", "でいる"};
constexpr std::array<std::string_view, 8> completedEndings = {"てしまいました", "でしまいました", "てしまった",
                                                              "でしまった",     "てしまいます",   "でしまいます",
                                                              "てしまう",       "でしまう"};
constexpr std::array<std::string_view, 6> imperativeEndings = {"しろ", "せよ", "なさい", "てください", "でください", "ろ"};
// These are compared after the polite ending is gone, which is why bare stems such as "でき" and
// "られ" are listed.
constexpr std::array<std::string_view, 5> potentialEndings = {"できる", "でき", "られる", "られ", "れる"};
constexpr std::array<std::string_view, 7> pastEndings = {"ませんでした", "なかった", "ました", "でした",
                                                         "だった",       "かった",   "た"};
constexpr std::array<std::string_view, 12> plainNonPastEndings = {"ます", "です", "だ", "る", "う", "く",
                                                                  "ぐ",   "す",   "つ", "ぬ", "ぶ", "む"};
// The first match is the one removed, so longer endings must precede the shorter ones they
// contain. If "た" came before "ました", "行きました" would be cut to "行きまし" instead of "行き".
constexpr std::array<std::string_view, 7> politeVerbEndings = {"ませんでした", "なかった", "ました", "ません",
                                                               "ます",         "ない",     "た"};
// Imperatives in "れ"; the last six are nouns too (an annex, forgetting, a container).
constexpr std::array<std::string_view, 18> imperativeReForms = {"座れ", "すわれ", "走れ", "はしれ", "戻れ", "もどれ",
                                                                "止まれ", "とまれ", "黙れ", "だまれ", "離れ", "はなれ",
                                                                "忘れ", "わすれ", "入れ", "いれ", "取れ", "とれ"};
// An entry here has an effect only if it is in imperativeReForms as well, because that list drives
// the search.
constexpr std::array<std::string_view, 6> contextDependentReForms = {"離れ", "はなれ", "忘れ", "わすれ", "入れ", "いれ"};


}  // namespace

// At least one character is always left, since an ending as long as the text is not removed.
// "できました" gives "でき", and text without a listed ending comes back unchanged.
std::string strippingPoliteVerbEnding(std::string_view text) {
    const size_t count = characterCount(text);
    for (std::string_view ending : politeVerbEndings)
        if (characterCount(ending) < count && endsWith(text, ending))
            return std::string(text.substr(0, text.size() - ending.size()));
    return std::string(text);
}

// Tests whether a listed form stops exactly at end, which is exclusive. The forms that can be
// nouns are refused after "は" or "の": "ここに入れ" is an imperative, "箱の入れ" is not.
bool isRecognizedReImperative(const CharacterList& c, size_t end) {
    for (std::string_view form : imperativeReForms) {
        const size_t length = characterCount(form);
        // The length test has to come before end - length is computed, because the unsigned
        // subtraction would wrap around.
        if (end > c.size() || end < length || RuleText::spellsAt(c, end - length, form) != length) continue;
        const size_t start = end - length;
        const bool dependent = std::find(contextDependentReForms.begin(), contextDependentReForms.end(), form) !=
                               contextDependentReForms.end();
        if (!dependent || start == 0) return true;
        // White space before the form is skipped, so a spaced "の" still marks a noun.
        size_t k = start;
        while (k > 0 && RuleText::isWhiteSpace(c[k - 1])) --k;
        if (k == 0 || (c[k - 1] != "は" && c[k - 1] != "の")) return true;
    }
    return false;
}

// Returns the five attributes joined by "|", or nothing when no text is left or no tense can be
// told. "食べました" gives "past|declarative|simple|assertive|affirmative".
std::optional<std::string> inflectionAttributes(std::string_view input) {
    const std::string normalized = trimmed(normalizedQuestionForms(input));
    std::string_view text = normalized;
    // Each pass removes one quote and starts over, so nested quotes come off in any order. The
    // view points into normalized, which must therefore stay alive and unchanged.
    for (bool removed = true; removed && !text.empty();) {
        removed = false;
        for (std::string_view quote : closingQuotes)
            if (endsWith(text, quote)) {
                text.remove_suffix(quote.size());
                removed = true;
                break;
            }
    }
    if (text.empty()) return std::nullopt;
    const bool negative = endsWithAny(text, negativeEndings);
    const char* aspect = endsWithAny(text, progressiveEndings) ? "progressive"
                         : endsWithAny(text, completedEndings) ? "completed"
                                                               : "simple";
    const SplitText characters(text);
    // A final "れ" also occurs in other verb forms, so it counts only when isRecognizedReImperative
    // knows the word.
    const bool imperative = endsWithAny(text, imperativeEndings) ||
                            (characters.size() > 1 && endsWith(text, "れ") &&
                             isRecognizedReImperative(characters.all(), characters.size()));
    // The polite ending hides the potential stem, so it is stripped first: "できません" leaves "でき" and
    // is potential. The view refers to a temporary string that lives only until the end of this
    // statement.
    const bool potential = !imperative && endsWithAny(std::string_view(strippingPoliteVerbEnding(text)), potentialEndings);
    std::string tense;
    // Past is tested first because "ませんでした" and "なかった" are negative as well and would otherwise be
    // read as nonpast.
    if (endsWithAny(text, pastEndings)) tense = "past";
    else if (negative || imperative || potential || endsWithAny(text, plainNonPastEndings)) tense = "nonpast";
    else return std::nullopt;
    return tense + (imperative ? "|imperative|" : "|declarative|") + aspect + (potential ? "|potential|" : "|assertive|") +
           (negative ? "negative" : "affirmative");
}

// The non-predicate suffixes have the first say and overrule every later test. After them come a
// few fixed words, then any ending with an inflection, and last the connective endings.
bool commaEndsPredicate(std::string_view piece) {
    if (endsWithCommaNonPredicateSuffix(piece)) return false;
    for (std::string_view lexical : {"確認", "送る", "見る", "execute", "開始"})
        if (endsWith(piece, lexical)) return true;
    if (inflectionAttributes(piece)) return true;
    const SplitText characters(piece);
    if (characters.empty()) return false;
    const std::string_view last = characters[characters.size() - 1];
    // Connective forms such as "食べて" have no tense and so no attributes, but still end a predicate
    // before a comma. One such character on its own is too little to count.
    if (RuleText::oneOf(last, {"し", "り", "き", "ぎ", "ち", "び", "み", "て", "で"})) return characters.size() > 1;
    return false;
}

}  // namespace varnoli::DriftGuard
