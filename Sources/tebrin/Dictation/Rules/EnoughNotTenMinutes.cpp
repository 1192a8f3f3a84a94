/*
 * Scans a text for "10分" and writes "十分" where the neighbouring words call for "enough". Each hit
 * must pass two tests: nothing before it may mark a measure of time, and what follows must be a
 * word or form that "enough" goes with. When either test fails, the characters are copied and the
 * scan moves on by one.
 */
#include "tebrin/Dictation/Rules/EnoughNotTenMinutes.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/JapaneseClasses.h"

#include <array>
#include <string_view>

namespace varnoli::EnoughNotTenMinutes {
namespace {

using List = CharacterList;

// "10分" right after one of these measures time.
constexpr std::array<std::string_view, 34> timeWordsBefore = {
    "あと", "後",   "残り", "約",   "およそ", "大体", "だいたい", "たった", "ほんの", "わずか", "最低", "最大",
    "最長", "最短", "毎朝", "毎日", "毎晩",   "毎回", "毎",       "から",   "まで",   "時",     "時間", "分",
    "秒",   "最初", "最後", "冒頭", "前半",   "後半", "初め",     "始め",   "終わり", "途中"};
// Word starts that "十分" modifies directly, and those after 「十分に」.
constexpr std::array<std::string_view, 28> beforeWord = {
    "間に合", "気をつけ", "気を付け", "気を配", "気を使", "気をつか", "注意", "あり得", "ありえ", "ありう",
    "わかり", "わかっ",   "わかる",   "分かり", "分かっ", "分かる",   "理解", "承知",   "納得",   "満足",
    "考えられ", "伝わ",   "用心",     "留意",   "配慮",   "通用",     "役に立", "役立"};
constexpr std::array<std::string_view, 27> beforeVerbAfterNi = {
    "間に合", "確認", "注意", "理解", "気をつけ", "気を付け", "休み", "休め", "休ん", "休ま", "検討", "考慮", "配慮", "留意",
    "用心",   "準備", "説明", "練習", "発揮",     "活用",     "楽しめ", "楽しん", "味わ", "伝わ", "話し合", "備え", "果た"};

template <size_t N>
bool startsWithAny(const List& c, size_t at, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words)
        if (RuleText::spellsAt(c, at, word)) return true;
    return false;
}

bool meansEnough(const List& c, size_t q, bool adjectiveOnly) {
    if (q >= c.size()) return false;
    // "10分な時間" passes because a noun follows な, while "10分なので" does not.
    if (c[q] == "な") {
        if (q + 1 >= c.size()) return false;
        std::string_view d = c[q + 1];
        return JapaneseClasses::isKanjiOrKatakana(d) || d == "お" || d == "ご";
    }
    size_t more = RuleText::spellsAt(c, q, "すぎる");
    if (!more) more = RuleText::spellsAt(c, q, "過ぎる");
    if (more) {
        const size_t r = q + more;
        if (r >= c.size()) return false;
        if (RuleText::spellsAt(c, r, "くらい") || RuleText::spellsAt(c, r, "ぐらい") || RuleText::spellsAt(c, r, "ほど"))
            return true;
        // After "too much" a noun decides, but time nouns do not count: "10分過ぎる量" passes,
        // "10分過ぎる前" stays ten minutes.
        return JapaneseClasses::isKanjiOrKatakana(c[r]) && !RuleText::oneOf(c[r], {"時", "頃", "前", "後", "間", "際"});
    }
    // After の the looser word lists are not tried, so "会議の10分に確認" keeps its minutes.
    if (adjectiveOnly) return false;
    if (c[q] == "に") return startsWithAny(c, q + 1, beforeVerbAfterNi);
    // Matching the longer "間に合" separates "10分間に合う", which passes, from the plain duration "10分間".
    return startsWithAny(c, q, beforeWord);
}

// Both digits must have the same width; a mixed pair is not matched.
bool isTenMinutes(const List& c, size_t p) {
    return p + 2 < c.size() && c[p + 2] == "分" &&
           ((c[p] == "1" && c[p + 1] == "0") || (c[p] == "１" && c[p + 1] == "０"));
}

}  // namespace

bool measuresTime(const List& c, size_t at) {
    if (at == 0) return false;
    std::string_view before = c[at - 1];
    // Here the "10" is the tail of a longer figure, as in "110分" or "1:10分".
    if (RuleText::isNumber(before) || RuleText::oneOf(before, {":", "：", ".", "．", ",", "，"})) return true;
    // Four characters are enough for the longest listed word, "だいたい"; a longer entry would need a
    // wider window.
    const List window(c.begin() + ptrdiff_t(at >= 4 ? at - 4 : 0), c.begin() + ptrdiff_t(at));
    for (std::string_view word : timeWordsBefore)
        if (RuleText::spellsBefore(window, window.size(), word)) return true;
    return false;
}

Result mend(const std::string& input) {
    const SplitText text(input);
    const List& c = text.all();
    Result result;
    result.text.reserve(input.size());
    for (size_t p = 0; p < c.size();) {
        if (isTenMinutes(c, p) && !measuresTime(c, p) && meansEnough(c, p + 3, p > 0 && c[p - 1] == "の")) {
            result.text += "十分";
            ++result.count;
            p += 3;
        } else {
            result.text += text.written(p++);
        }
    }
    return result;
}

}  // namespace varnoli::EnoughNotTenMinutes
