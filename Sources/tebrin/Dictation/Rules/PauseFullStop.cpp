/*
 * Walks the transcript once and decides for a "。" after a letter or number whether to drop it,
 * turn it into "、" or keep it. The test for a closing particle looks ahead of the stop and runs
 * first. The test for an unfinished form looks back from it and counts only when a letter or
 * number comes straight after. Both read the input and not the output, so one decision does not
 * influence the next. The look-back tests take the index of the stop itself, so the form ends at p
 * - 1.
 */
#include "tebrin/Dictation/Rules/PauseFullStop.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/JapaneseClasses.h"

#include <array>
#include <string_view>

namespace varnoli::PauseFullStop {
namespace {

using RuleText::oneOf;
using List = CharacterList;

// Longer before shorter.
constexpr std::array<std::string_view, 18> closingParticles = {"けれども", "けれど", "かしら", "かなあ", "けどね",
                                                               "かな",     "かね",   "よね",   "よな",   "ねえ",
                                                               "なあ",     "けど",   "っけ",   "のに",   "よ",
                                                               "ね",       "な",     "か"};

bool isHiragana(std::string_view c) { return RuleText::singleIn(c, 0x3041, 0x3096); }
// The range takes in ・ and ー, so a long vowel mark counts as katakana in the tests below.
bool isKatakana(std::string_view c) { return RuleText::singleIn(c, 0x30A1, 0x30FC); }
bool isNounEnd(std::string_view c) { return JapaneseClasses::isKanjiOrKatakana(c) || c == "ー"; }
bool isVerbStemKana(std::string_view c) {
    return oneOf(c, {"い", "き", "ぎ", "し", "じ", "ち", "に", "ひ", "び", "み", "り", "え", "け", "げ", "せ", "ぜ", "て",
                     "で", "ね", "へ", "べ", "め", "れ"});
}
bool isConditionalStem(std::string_view c) {
    return oneOf(c, {"え", "け", "げ", "せ", "ぜ", "て", "ね", "へ", "べ", "ぺ", "め", "れ"});
}
bool isPassiveStem(std::string_view c) {
    return oneOf(c, {"あ", "か", "が", "さ", "ざ", "た", "だ", "な", "は", "ば", "ぱ", "ま", "や", "ら", "わ"});
}
bool isLineBreak(std::string_view c) {
    auto s = RuleText::firstScalar(c);
    return s && ((*s >= 0x0A && *s <= 0x0D) || *s == 0x85 || *s == 0x2028 || *s == 0x2029);
}

struct Text {
    const List& c;
    size_t lastNonWhite;  // one past the last character that is not white space
};

bool closingParticleFollows(const Text& t, size_t p) {
    const List& c = t.c;
    for (std::string_view particle : closingParticles) {
        const size_t length = RuleText::spellsAt(c, p + 1, particle);
        if (!length) continue;
        // A drawn-out particle such as 「ねー」 counts too, so the marks are skipped before looking at
        // what follows.
        size_t q = p + 1 + length;
        while (q < c.size() && oneOf(c[q], {"ー", "〜", "～"})) ++q;
        // The particle must close the sentence: in 「そうです。ね」 q reaches the end, in 「そうです。ねこ」 it
        // lands on こ and the remaining particles are tried. From lastNonWhite on, just trailing
        // white space is left.
        if (q == c.size() || oneOf(c[q], {"。", "？", "！", "?", "!", "．"}) || isLineBreak(c[q]) || q >= t.lastNonWhite)
            return true;
    }
    return false;
}

// Judges the character before a "っ" at `at`.
bool verbBeforeSmallTsu(const List& c, size_t at) {
    if (at == 0) return false;
    std::string_view v = c[at - 1];
    // This also refuses ー, which isNounEnd on the next line would accept.
    if (v == "ん" || v == "た" || isKatakana(v)) return false;
    return isHiragana(v) || isNounEnd(v);
}

// Expects "ら" at p - 1 and recognises 「たら」 or 「だら」 by the two characters before it. In 「行ったら。」 p
// is 4, x is た, y is っ, and 行 at index 0 decides.
bool isVerbConditional(const List& c, size_t p) {
    if (p < 3) return false;
    std::string_view x = c[p - 2], y = c[p - 3];
    if (x == "た") {
        if (y == "っ") return verbBeforeSmallTsu(c, p - 3);
        // A kanji may stand directly before た, as in 「見たら」, but katakana may not.
        return isVerbStemKana(y) || (isNounEnd(y) && !isKatakana(y));
    }
    if (x == "だ") return y == "ん" || y == "い";
    return false;
}

bool isVerbConcessive(const List& c, size_t p) {
    if (p < 3) return false;
    std::string_view x = c[p - 2], y = c[p - 3];
    if (x == "て") {
        if (y == "っ") return verbBeforeSmallTsu(c, p - 3);
        // A れ after one of these kana reads as a passive, so 「言われても。」 keeps its full stop.
        if (y == "れ" && p >= 4 && isPassiveStem(c[p - 4])) return false;
        // The set phrase 「どうしても。」 keeps its full stop as well.
        if (p >= 5 && c[p - 5] == "ど" && c[p - 4] == "う" && y == "し") return false;
        if (isVerbStemKana(y)) return true;
        return isNounEnd(y) && !isKatakana(y);
    }
    if (x == "で" && y == "ん" && p >= 4) {
        std::string_view z = c[p - 4];
        // Leaves 「なんでも」, 「さんでも」 and 「ちゃんでも」 alone, where the んで does not come from a verb.
        if (oneOf(z, {"な", "さ", "ゃ"})) return false;
        if (isNounEnd(z) && !isKatakana(z)) return true;
        return isHiragana(z);
    }
    return false;
}

bool cannotEndSentence(const List& c, size_t p) {
    std::string_view before = c[p - 1];
    // Null when the stop is the second character, so each branch that uses it checks it first.
    const std::string_view* b = p >= 2 ? &c[p - 2] : nullptr;
    if (before == "を") return b && RuleText::isLetterOrNumber(*b);
    if (before == "で" || before == "が") return b && isNounEnd(*b);
    if (before == "は") {
        if (!b || !isNounEnd(*b)) return false;
        // The greetings 「今日は」 and 「今晩は」 are whole sentences and keep their stop.
        return !(p >= 3 && ((c[p - 3] == "今" && *b == "日") || (c[p - 3] == "今" && *b == "晩")));
    }
    if (before == "ば") {
        if (!b || !isConditionalStem(*b) || *b == "ね") return false;
        // 「なければ。」 can close a sentence, so it is exempt, as 「ねば」 is on the line before.
        return !(p >= 4 && c[p - 4] == "な" && c[p - 3] == "け" && *b == "れ");
    }
    if (before == "ら") return isVerbConditional(c, p);
    if (before == "も") return isVerbConcessive(c, p);
    return false;
}

}  // namespace

Result mend(const std::string& input) {
    const SplitText text(input);
    const List& c = text.all();
    size_t lastNonWhite = c.size();
    while (lastNonWhite > 0 && RuleText::isWhiteSpace(c[lastNonWhite - 1])) --lastNonWhite;
    const Text t{c, lastNonWhite};
    Result result;
    result.text.reserve(input.size());
    for (size_t p = 0; p < c.size(); ++p) {
        // The p == 0 test has to come first: it guards the reads of c[p - 1] here and in
        // cannotEndSentence.
        if (p == 0 || c[p] != "。" || !RuleText::isLetterOrNumber(c[p - 1])) {
            result.text += text.written(p);
        } else if (closingParticleFollows(t, p)) {
            // The stop in 「これを。ね」 would pass both tests; because the particle is asked first, it
            // disappears and does not become a comma.
            ++result.dropped;
        } else if (p + 1 < c.size() && RuleText::isLetterOrNumber(c[p + 1]) && cannotEndSentence(c, p)) {
            result.text += "、";
            ++result.commas;
        } else {
            result.text += text.written(p);
        }
    }
    return result;
}

}  // namespace varnoli::PauseFullStop
