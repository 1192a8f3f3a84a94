/*
 * Reduces dictated Japanese to a canonical string in which commas are ¦, sentence ends are § and
 * many synonyms share one spelling, so that two texts can be compared by meaning. semanticText is
 * the entry to this: it consults a per-thread memo while a SemanticTextScope is alive and
 * otherwise computes afresh. The computation is a chain of table replacements, each reading the
 * output of the one before, so their order matters. The character tests and particle tables
 * further down serve both this reduction and the splitting of its result into words and roles.
 */
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace varnoli::DriftGuard {
namespace {

using RuleText::replacingAll;

// Katakana renderings of technical terms, corrected as the shipped dictionary corrects them; the
// user's own dictionary plays no part.
const Replacer& technicalSemanticReplacer() {
    static const Replacer replacer(DefaultResources::dictionaryDocument().replacerRules());
    return replacer;
}

// \r\n stands before its two halves, so that a line break of that kind becomes one § and not two.
constexpr std::array<std::string_view, 14> semanticSentenceEnds = {"\r\n", "\r", "\n", "。", "！", "？", "?",
                                                                   "!",    "；", ";",  "⁇", "⁈", "⁉", "﹖"};

// An ending must stand before any shorter ending it finishes with, because the first match is cut:
// with ですか ahead of してもいいですか, してもいい would be left behind.
constexpr std::array<std::string_view, 27> semanticStyleEndings = {
    "してもいいでしょうか", "してもいいですか", "でしょうか", "ましょうか", "ありませんか", "ませんでしたか",
    "ませんか",             "ですかね",         "ますかね",   "でしたか",   "ですか",       "ましたか",
    "ますか",               "でした",           "ました",     "なかった",   "ない",         "であります",
    "である",               "ません",           "です",       "ます",       "だ",           "かな",
    "よね",                 "でしょ",           "の"};

// These are negative in form but not in meaning. They become plain tokens before style endings are
// cut, or 「問題ない」 would lose its ない and shrink to 問題.
const Pairs& polarityIdioms() {
    static const Pairs table = {{"問題はありません", "problemok"}, {"問題ありません", "problemok"},
                                {"問題はない", "problemok"},       {"問題ない", "problemok"},
                                {"間違いありません", "nomistake"}, {"間違いない", "nomistake"},
                                {"仕方ありません", "noway"},       {"仕方ない", "noway"}};
    return table;
}

// The scalars a text holds: a replacement whose pattern has a scalar the text lacks cannot match,
// and is skipped without searching the text.
class Present {
public:
    explicit Present(std::string_view text) { add(text); }
    void add(std::string_view text) {
        forEachScalar(text, [&](UChar32 c) {
            // Scalars above U+FFFF share one flag. That can cause a needless search but never a
            // skipped match.
            if (c < 0x10000) held_[size_t(c)] = true;
            else beyond_ = true;
        });
    }
    // True means only that the pattern's scalars all occur somewhere, not that the pattern does;
    // false rules it out.
    bool mayHold(std::string_view pattern) const {
        bool all = true;
        forEachScalar(pattern, [&](UChar32 c) { all = all && (c < 0x10000 ? bool(held_[size_t(c)]) : beyond_); });
        return all;
    }

private:
    template <typename Each>
    static void forEachScalar(std::string_view text, Each each) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (int32_t at = 0, length = int32_t(text.size()); at < length;) {
            UChar32 c;
            U8_NEXT(bytes, at, length, c);
            if (c >= 0) each(c);
        }
    }
    std::vector<bool> held_ = std::vector<bool>(0x10000);
    bool beyond_ = false;
};

// The pairs applied in order. In a simple text (every scalar its own composed character) only the
// patterns whose scalars it holds are searched for.
}  // namespace

std::string applying(std::string text, const Pairs& pairs, bool simple) {
    // The caller's flag is a promise that spares the check; false means only that the text has yet
    // to be examined.
    simple = simple || RuleText::isSimple(text);
    if (!simple) {
        for (const auto& [from, to] : pairs) text = replacingAll(text, from, to);
        return text;
    }
    Present present(text);
    for (const auto& [from, to] : pairs) {
        if (!present.mayHold(from)) continue;
        text = replacingAll(text, from, to, true);
        // A replacement can bring in scalars that a later pattern needs. Without this, that
        // pattern would be skipped. Scalars that were replaced away stay marked, which costs at
        // most a search.
        present.add(to);
    }
    return text;
}

namespace {

// Step 14: without the final sentence marks and then the style endings, one after another.
std::string strippingStyleEnding(std::string text) {
    const bool simple = RuleText::isSimple(text);
    auto endsWith = [&](std::string_view word) {
        return simple ? std::string_view(text).ends_with(word) : RuleText::endsWith(text, word);
    };
    while (!text.empty() && endsWith("§")) text.resize(text.size() - std::string_view("§").size());
    // After each cut the list is tried again from the top: 「行きますよね」 loses よね, then ます, and leaves
    // 行き. A text of endings alone becomes empty.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view ending : semanticStyleEndings)
            if (endsWith(ending)) {
                text.resize(text.size() - ending.size());
                removed = true;
                break;
            }
    }
    return text;
}

}  // namespace

std::string normalizedQuestionForms(std::string_view text) {
    // The three ligatures U+2047–U+2049 all begin with these two bytes.
    if (text.find("\xE2\x81") == std::string_view::npos) return RuleText::compatibilityComposed(text);
    // The ligatures are replaced before composing, since compatibility decomposition would turn ⁇
    // into two marks. Here each becomes a single ?.
    std::string out(text);
    for (std::string_view ligature : {"⁇", "⁈", "⁉"}) out = replacingAll(out, ligature, "?");
    return RuleText::compatibilityComposed(out);
}

std::string canonicalPolarityText(std::string_view text) { return applying(normalizedQuestionForms(text), polarityIdioms()); }

const Pairs& desuNeHabitFoldings() {
    // Turns 「今日はですね、」 into 「今日は、」. The comma is part of the pattern, so this table has to run
    // before commas become ¦ and ですね becomes です.
    static const Pairs table = [] {
        Pairs pairs;
        for (std::string particle : {"は", "が", "を", "に", "で", "も", "から"})
            for (std::string comma : {"、", ","}) pairs.emplace_back(particle + "ですね" + comma, particle + comma);
        return pairs;
    }();
    return table;
}

// A longer spelling stands before the part it contains: if 送付 ran ahead of ご送付, 「ご送付」 would end as
// ご送る. The results are relied on elsewhere: isCommaNonPredicate lists the time tokens, and
// addsExactlyOneMissingCaseParticle looks for 送る, あったら and なかったら.
const Pairs& semanticEquivalences() {
    static const Pairs table = {
        {"明日", "tomorrow"},         {"あした", "tomorrow"},       {"本日", "today"},
        {"今日", "today"},            {"きょう", "today"},          {"昨日", "yesterday"},
        {"きのう", "yesterday"},      {"今から", "now"},            {"いまから", "now"},
        {"後ほど", "later"},          {"後で", "later"},            {"あとで", "later"},
        {"大丈夫", "いい"},           {"そのような", "such"},       {"そんな", "such"},
        {"実施する", "execute"},      {"実施し", "execute"},        {"行う", "execute"},
        {"行い", "execute"},          {"始め", "開始"},             {"ご送付", "送る"},
        {"お送り", "送る"},           {"送付", "送る"},             {"送って", "送る"},
        {"送っ", "送る"},             {"おくって", "送る"},         {"おくっ", "送る"},
        {"ご覧", "見る"},             {"見て", "見る"},             {"みて", "見る"},
        {"ご確認", "確認"},           {"確認して", "確認"},         {"ありましたら", "あったら"},
        {"あれば", "あったら"},       {"なければ", "なかったら"},   {"と尋ねました", "と聞きました"},
        {"と質問しました", "と聞きました"}, {"と述べました", "と言いました"}, {"と発言しました", "と言いました"},
        {"と話しました", "と言いました"}, {"と尋ね", "と聞き"},       {"と質問し", "と聞き"},
        {"と述べ", "と言い"},         {"と発言し", "と言い"},       {"と話し", "と言い"},
        {"という", "って"},           {"じゃなくて", "ではなく"},   {"じゃなく", "ではなく"},
        {"ではなくて", "ではなく"},   {"お疲れさま", "お疲れ様"}};
    return table;
}

std::string applyingSemanticEquivalences(std::string text) { return applying(std::move(text), semanticEquivalences()); }

namespace {

// The semantic texts computed on this thread during one check (up to a few megabytes): a check
// asks for the same text's semantic text from several of its rules, between many of its clauses'.
class SemanticMemo {
public:
    int scopes = 0;  // the scopes alive on this thread: none, and nothing is kept

    // The flag selects one of two maps, because the same text has a different result with and
    // without style endings. The pointer holds only until the memo is cleared.
    const std::string* find(std::string_view text, bool stripping) const {
        const auto& known = known_[stripping];
        auto found = known.find(text);
        return found == known.end() ? nullptr : &found->second;
    }
    void clear() {
        for (auto& known : known_) known.clear();
        bytes_ = 0;
    }
    const std::string& add(std::string_view text, bool stripping, std::string semantic) {
        bytes_ += text.size() + semantic.size();
        // Over budget, everything is dropped and the count restarts with the new entry, which is
        // kept even if it alone exceeds the budget. The reference returned by add may dangle after
        // a later add, so semanticText copies it at once.
        if (bytes_ > budget) {
            clear();
            bytes_ = text.size() + semantic.size();
        }
        return known_[stripping].insert_or_assign(std::string(text), std::move(semantic)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        // Together with is_transparent, this lets find look up a string_view without building a
        // string.
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    static constexpr size_t budget = 4 << 20;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> known_[2];
    size_t bytes_ = 0;
};

std::string computedSemanticText(std::string_view input, bool strippingStyle);

SemanticMemo& semanticMemo() {
    // One memo per thread needs no lock, but a scope has to end on the thread that began it.
    thread_local SemanticMemo memo;
    return memo;
}

}  // namespace

SemanticTextScope::SemanticTextScope() {
    // Scopes may nest: only the outermost one clears the memo, here and on destruction, and inner
    // ones share what it holds.
    if (semanticMemo().scopes++ == 0) semanticMemo().clear();
}
SemanticTextScope::~SemanticTextScope() {
    if (--semanticMemo().scopes == 0) semanticMemo().clear();
}

std::string semanticText(std::string_view input, bool strippingStyle) {
    SemanticMemo& memo = semanticMemo();
    if (memo.scopes == 0) return computedSemanticText(input, strippingStyle);
    if (const std::string* known = memo.find(input, strippingStyle)) return *known;
    return memo.add(input, strippingStyle, computedSemanticText(input, strippingStyle));
}

namespace {

std::string computedSemanticText(std::string_view input, bool strippingStyle) {
    std::string text = normalizedQuestionForms(input);
    // Lowercasing follows the dictionary, so the case of the terms it writes is folded too.
    text = RuleText::lowercased(technicalSemanticReplacer().apply(text));
    // This normalizes the question forms and composition again, now on text the dictionary and
    // lowercasing may have changed.
    text = canonicalPolarityText(text);
    // The tables are simple texts: a simple text stays simple through their replacements.
    const bool simple = RuleText::isSimple(text);
    static const Pairs good = {{"よろしい", "いい"}, {"良い", "いい"}, {"よい", "いい"}};
    static const Pairs marks = {{"ですね", "です"}, {"、", "¦"}, {",", "¦"}};
    text = applying(std::move(text), good, simple);
    // Fillers of the anywhere kind are deleted wherever they occur, the others only with a 、
    // behind them. This has to happen while commas are still commas.
    static const Pairs fillers = [] {
        Pairs pairs;
        for (const SpokenFillers::Entry& entry : SpokenFillers::entries())
            pairs.emplace_back(entry.kind == SpokenFillers::Kind::anywhere ? entry.word : entry.word + "、", "");
        return pairs;
    }();
    text = applying(std::move(text), fillers, simple);
    text = SpokenFillers::withoutSentenceInitialMaa(text);
    text = applying(std::move(text), desuNeHabitFoldings(), simple);
    // Commas become ¦ here and sentence ends become § below, before the filter drops ignorable
    // characters; otherwise the clause boundaries would vanish with the punctuation. If no
    // dictionary rule or filler applies, 「明日、資料を送ります。」 stands at 明日¦資料を送ります§ before the filter and
    // ends as tomorrow¦資料を送り when endings are stripped.
    text = applying(std::move(text), marks, simple);
    static const Pairs ends = [] {
        Pairs pairs;
        for (std::string_view end : semanticSentenceEnds) pairs.emplace_back(end, "§");
        return pairs;
    }();
    text = applying(std::move(text), ends, simple);
    const SplitText characters(text);
    std::string kept;
    kept.reserve(text.size());
    for (std::string_view c : characters.written())
        if (!RuleText::isWhiteSpace(c) && !isSemanticIgnorable(c)) kept += c;
    if (strippingStyle) kept = strippingStyleEnding(std::move(kept));
    // Runs after the endings are cut, so a final 「と尋ねました」 arrives as と尋ね; the table therefore
    // holds both the long and the short forms.
    return applying(std::move(kept), semanticEquivalences(), simple);
}

}  // namespace

// Ignores only 。, 、 and white space, so a differing ？ still counts. Identical texts pass as well,
// but two texts with nothing left after stripping do not.
bool differsOnlyInPauses(std::string_view first, std::string_view second) {
    auto stripped = [](std::string_view text) {
        const SplitText characters(text);
        std::string out;
        for (std::string_view c : characters.all())
            if (!RuleText::isWhiteSpace(c) && !isPauseMark(c)) out += c;
        return out;
    };
    const std::string a = stripped(first);
    return !a.empty() && a == stripped(second);
}

// Every scalar must lie in the hiragana block. ー lies outside it and so ends a run of hiragana;
// ill-formed bytes also give false.
bool isHiraganaCharacter(std::string_view character) {
    if (character.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    for (int32_t at = 0, length = int32_t(character.size()); at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0x3040 || c > 0x309F) return false;
    }
    return true;
}

// One scalar that is not hiragana, punctuation, a control or format character or white space is
// enough. Kanji, katakana, Latin letters, digits and symbols thus count, and so does ー.
bool isContentCharacter(std::string_view character) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    for (int32_t at = 0, length = int32_t(character.size()); at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || (c >= 0x3040 && c <= 0x309F)) continue;
        const uint32_t mask = U_GET_GC_MASK(c);
        if ((mask & (U_GC_P_MASK | U_GC_CC_MASK | U_GC_CF_MASK)) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
        return true;
    }
    return false;
}

// One scalar from U+3400 to U+9FFF is enough; the repetition mark 々 (U+3005) lies below that
// range.
bool holdsKanji(std::string_view character) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    for (int32_t at = 0, length = int32_t(character.size()); at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0x3400 && c <= 0x9FFF) return true;
    }
    return false;
}

size_t characterCount(std::string_view text) { return SplitText(text).size(); }

// exactRestartRemainder walks back to the nearest of these, so this set decides how much a restart
// discards.
bool isSentenceBreak(std::string_view c) {
    static const RuleText::CharacterSet set = {"\r", "\n", "。", "！", "？", "?", "!", "⁇", "⁈", "⁉", "﹖", "；", ";"};
    return set.contains(c);
}

bool isPauseMark(std::string_view c) { return c == "。" || c == "、"; }

// ¦ and § must stay out of this set, since the filter in computedSemanticText runs after they are
// written.
bool isSemanticIgnorable(std::string_view c) {
    static const RuleText::CharacterSet set = {"。", "、", "「", "」", "『", "』", "“", "”", "〝", "〟", "〞", "‘", "’", "«", "»", "‹",
                               "›", "\"", "＂", "'", "？", "！", "?", "⁇", "⁈", "⁉", "﹖", ",", "，", "．", ".", "：",
                               ":", "；", ";", "（", "）", "(", ")", "【", "】", "[", "]", "〈", "〉", "《", "》"};
    return set.contains(c);
}

// Different patterns may share a role, so のために and のため compare as equal. Longer patterns come
// first for both directions of matching: のために before のため when read forward, なので before ので when
// matched at the end of a run.
const std::vector<RoleParticle>& compoundRoleParticles() {
    static const std::vector<RoleParticle> table = [] {
        const std::pair<std::string_view, std::string_view> pairs[] = {
            {"について", "について"}, {"に関して", "に関して"}, {"として", "として"}, {"のために", "purpose"},
            {"のため", "purpose"},   {"の場合は", "case"},     {"の場合", "case"},   {"ですから", "reason"},
            {"なので", "reason"},    {"ので", "reason"},       {"ならば", "conditional"}, {"なら", "conditional"},
            {"によって", "means"},   {"に対して", "に対して"}, {"において", "において"}, {"に基づき", "に基づき"},
            {"に伴い", "に伴い"},    {"により", "means"},      {"ため", "ため"},     {"場合は", "場合は"},
            {"場合", "場合"}};
        std::vector<RoleParticle> particles;
        for (const auto& [pattern, role] : pairs) particles.push_back({pattern, role, SplitText(pattern).all()});
        return particles;
    }();
    return table;
}

// The compounds go first and には before に, because both lookups stop at the first match. A simple
// particle is its own role.
const std::vector<RoleParticle>& roleParticles() {
    static const std::vector<RoleParticle> table = [] {
        std::vector<RoleParticle> particles = compoundRoleParticles();
        for (std::string_view p : {"から", "まで", "より", "には", "へは", "では", "を", "に", "へ", "で", "と", "の", "は",
                                   "が", "も"})
            particles.push_back({p, p, SplitText(p).all()});
        return particles;
    }();
    return table;
}

// Derived from the compound table, so a particle added there is also treated as a suffix here.
const std::vector<std::string_view>& commaNonPredicateSuffixes() {
    static const std::vector<std::string_view> table = [] {
        std::vector<std::string_view> suffixes;
        for (const RoleParticle& particle : compoundRoleParticles()) suffixes.push_back(particle.pattern);
        return suffixes;
    }();
    return table;
}

bool endsWithCommaNonPredicateSuffix(std::string_view text) {
    for (std::string_view suffix : commaNonPredicateSuffixes())
        if (RuleText::endsWith(text, suffix)) return true;
    return false;
}

// Expects words after semanticEquivalences, hence the English tokens. In 「明日、行く」 the comma follows
// tomorrow, so contentRoleSignature keeps 行 in the same clause.
bool isCommaNonPredicate(std::string_view word) {
    return RuleText::oneOf(word, {"はい", "いいえ", "ええ", "もちろん", "later", "today", "tomorrow", "yesterday", "now"});
}

}  // namespace varnoli::DriftGuard
