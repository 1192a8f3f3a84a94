/*
 * Inserts "。" where one sentence runs straight into the next, judged by an ending and the
 * characters right around it. At each position the 「かな」 test is asked first, then the polite
 * endings; either gives the index just past the ending, where the stop goes, or nothing. Both read
 * the input, so an inserted stop is not seen by later tests.
 */
#include "tebrin/Dictation/Rules/RunOnSentence.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/JapaneseClasses.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace varnoli::RunOnSentence {
namespace {

using JapaneseClasses::isKanjiOrKatakana;
using List = CharacterList;

constexpr std::array<std::string_view, 5> politeEndings = {"でしょう", "ましょう", "でした", "ません", "です"};
// Nouns that carry the clause on after a polite ending (「できません場合は」).
constexpr std::array<std::string_view, 26> continuingNouns = {
    "以上", "以降", "以外", "限り", "場合", "次第", "通り", "件", "際", "通", "時", "折", "上",
    "分",   "方",   "様",   "由",   "旨",   "頃",   "後",   "為", "中", "事", "物", "所", "内"};
constexpr std::array<std::string_view, 5> kanaAdjectives = {"はるか", "かすか", "ゆたか", "あたたか", "したたか"};

bool isKanaStem(std::string_view c) {
    return RuleText::oneOf(c, {"う", "く", "ぐ", "す", "つ", "ぬ", "ふ", "ぶ", "む", "る", "い", "た", "だ"});
}
// Characters that rule out a split when they follow 「かな」, as り does in 「かなり」.
bool isNotAfterKana(std::string_view c) {
    return RuleText::oneOf(c, {"り", "る", "ら", "わ", "え", "し", "と", "っ", "あ", "ぁ", "ー", "〜", "～", "い", "か",
                               "く", "け", "き", "さ", "の"});
}

bool continuingNounStarts(const List& c, size_t at) {
    for (std::string_view noun : continuingNouns) {
        const size_t length = RuleText::spellsAt(c, at, noun);
        // The noun must stand as a whole word: 場合 in 「場合は」 counts, but 中 in 「中国は」 runs on into
        // another kanji and does not.
        if (length && (at + length == c.size() || !isKanjiOrKatakana(c[at + length]))) return true;
    }
    return false;
}

std::optional<size_t> politeEnd(const List& c, size_t p) {
    if (p == 0) return std::nullopt;
    for (std::string_view ending : politeEndings) {
        const size_t length = RuleText::spellsAt(c, p, ending);
        // An ending that closes the text needs no stop, and skipping it keeps the read of c[end]
        // in range.
        if (!length || p + length >= c.size()) continue;
        const size_t end = p + length;
        // In 「そうです明日は」 p is 2 and end is 4; う before and 明 after allow the stop in front of 明.
        // Hiragana after the ending, as in 「ですが」, refuses it.
        if (!RuleText::isLetterOrNumber(c[p - 1]) || !isKanjiOrKatakana(c[end])) return std::nullopt;
        if (continuingNounStarts(c, end)) return std::nullopt;
        return end;
    }
    return std::nullopt;
}

std::optional<size_t> kanaEnd(const List& c, size_t p) {
    if (p == 0 || p + 2 >= c.size() || c[p] != "か" || c[p + 1] != "な") return std::nullopt;
    // Looks past a "。" standing between the verb and 「かな」 to find the stem.
    std::string_view stem = c[p - 1] == "。" && p >= 2 ? c[p - 2] : c[p - 1];
    if (!isKanaStem(stem)) return std::nullopt;
    if (!RuleText::isLetterOrNumber(c[p + 2]) || isNotAfterKana(c[p + 2])) return std::nullopt;
    // 「はるかな」 describes a noun and asks nothing, so it is not split. The window ends with か and
    // holds up to four characters, the length of the longest adjective listed.
    for (std::string_view adjective : kanaAdjectives)
        if (RuleText::spellsBefore(List(c.begin() + ptrdiff_t(p >= 3 ? p - 3 : 0), c.begin() + ptrdiff_t(p + 1)),
                                   std::min<size_t>(p + 1, 4), adjective))
            return std::nullopt;
    return p + 2;
}

}  // namespace

Result mend(const std::string& input) {
    const SplitText text(input);
    const List& c = text.all();
    Result result;
    result.text.reserve(input.size());
    for (size_t p = 0; p < c.size();) {
        auto end = kanaEnd(c, p);
        if (!end) end = politeEnd(c, p);
        if (!end) {
            result.text += text.written(p++);
            continue;
        }
        result.text += text.text(p, *end) + "。";
        ++result.count;
        p = *end;
    }
    return result;
}

}  // namespace varnoli::RunOnSentence
