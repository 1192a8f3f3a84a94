// Predicate endings found across a text, and the inflection attributes they carry.
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>

namespace varnoli::DriftGuard {
namespace {

// Sizes and offsets into this table are counted in characters, not bytes, so match can add
// characters.size() straight to a text position. The text and attributes views point at string
// literals and stay valid for the whole run.
struct Pattern {
    std::string_view text;
    CharacterList characters;
    std::string_view attributes;
};

// Longest first, equal lengths in the order written, grouped by first character.
const std::map<std::string_view, std::vector<Pattern>, std::less<>>& patternsByFirst() {
    // Built once, on the first call, and shared by later calls; callers get a reference to it.
    static const auto table = [] {
        const std::pair<std::string_view, std::vector<std::string_view>> lines[] = {
            {"past|declarative|completed|assertive|negative",
             {"てしまいませんでした", "でしまいませんでした", "てしまわなかった", "でしまわなかった"}},
            {"past|declarative|completed|assertive|affirmative", {"てしまいました", "でしまいました", "てしまった", "でしまった"}},
            {"nonpast|declarative|completed|assertive|negative", {"てしまいません", "でしまいません", "てしまわない", "でしまわない"}},
            {"nonpast|declarative|completed|assertive|affirmative", {"てしまいます", "でしまいます", "てしまう", "でしまう"}},
            {"past|declarative|progressive|assertive|negative", {"ていませんでした", "でいませんでした", "ていなかった", "でいなかった"}},
            {"past|declarative|progressive|assertive|affirmative", {"ていました", "でいました", "ていた", "でいた"}},
            {"nonpast|declarative|progressive|assertive|negative", {"ていません", "でいません", "ていない", "でいない"}},
            {"nonpast|declarative|progressive|assertive|affirmative", {"ています", "でいます", "ている", "でいる"}},
            {"past|declarative|simple|potential|negative", {"できませんでした", "られませんでした", "できなかった", "られなかった"}},
            {"nonpast|declarative|simple|potential|negative", {"できないです", "できません", "られません", "できない", "られない"}},
            {"past|declarative|simple|potential|affirmative", {"できました", "られました", "できた", "られた"}},
            {"nonpast|declarative|simple|potential|affirmative", {"できます", "られます", "できる", "られる"}},
            {"nonpast|declarative|simple|assertive|affirmative",
             {"でしょう", "って", "んで", "いて", "いで", "して", "ます", "です", "である", "する", "だ", "て", "る", "う",
              "く", "ぐ", "す", "つ", "ぬ", "ぶ", "む", "り", "し", "き", "ぎ", "ち", "び", "み"}},
            {"nonpast|declarative|simple|assertive|negative", {"ないです", "ません", "ない"}},
            {"past|declarative|simple|assertive|negative", {"ませんでした", "なかった"}},
            {"past|declarative|simple|assertive|affirmative",
             {"ました", "でした", "だった", "かった", "した", "った", "んだ", "いた", "いだ", "た"}},
            {"nonpast|imperative|simple|assertive|affirmative", {"ください", "なさい", "しろ", "せよ", "れ", "ろ"}},
        };
        std::vector<Pattern> all;
        for (const auto& [attributes, patterns] : lines)
            for (std::string_view pattern : patterns) all.push_back({pattern, SplitText(pattern).all(), attributes});
        // A longer ending must be tried before a shorter one that begins it, or ていました would
        // already be taken as て. The stable sort lets the order of the lines above decide between
        // endings of equal length.
        std::stable_sort(all.begin(), all.end(),
                         [](const Pattern& a, const Pattern& b) { return a.characters.size() > b.characters.size(); });
        std::map<std::string_view, std::vector<Pattern>, std::less<>> groups;
        // push_back in sorted order keeps each group longest first. front() needs a non-empty
        // pattern, so no blank ending may be added to the lines above.
        for (const Pattern& pattern : all) groups[pattern.characters.front()].push_back(pattern);
        return groups;
    }();
    return table;
}

bool isConjunctiveEnding(std::string_view c) { return RuleText::oneOf(c, {"り", "し", "き", "ぎ", "ち", "び", "み"}); }
bool isTeForm(std::string_view p) { return RuleText::oneOf(p, {"って", "んで", "いて", "いで", "して", "て"}); }
bool isShortPredicateEnding(std::string_view p) {
    return RuleText::oneOf(p, {"た", "だ", "れ", "ろ", "る", "う", "く", "ぐ", "す", "つ", "ぬ", "ぶ", "む", "け",
                               "げ", "せ", "て", "ね", "べ", "め", "え", "り", "し", "き", "ぎ", "ち", "び", "み"});
}
bool isAmbiguousTwoKana(std::string_view p) {
    return RuleText::oneOf(p, {"した", "った", "んだ", "いた", "いだ", "して", "って", "んで", "いて", "いで"});
}
bool isStemBoundaryParticle(std::string_view c) { return RuleText::oneOf(c, {"は", "が", "を", "に", "へ", "も", "で", "と"}); }
bool isKanaPredicateForm(std::string_view stem) {
    return RuleText::oneOf(stem, {"たべた", "たべる", "やった", "やる", "いった", "いく", "きた", "くる", "した", "する",
                                  "たべて", "やり", "かう", "かく", "いそぐ", "はなす", "まつ", "よむ", "おくる", "すわれ",
                                  "はしれ", "もどれ", "とまれ", "だまれ"});
}


// Restricts only the one-character endings り, し, き, ぎ, ち, び and み: they count when a comma follows
// directly, and not at the end of the text. Longer patterns pass at once. A listed suffix spelled
// just before the comma also rules the ending out.
bool conjunctivePatternIsAtComma(const Pattern& pattern, const CharacterList& c, size_t after) {
    if (pattern.characters.size() != 1 || !isConjunctiveEnding(pattern.text)) return true;
    if (after >= c.size() || (c[after] != "、" && c[after] != ",")) return false;
    for (std::string_view suffix : commaNonPredicateSuffixes())
        if (RuleText::spellsBefore(c, after, suffix)) return false;
    return true;
}

// Whether a compound particle ("ため", "について" ...) covers the pattern from i to e.
bool insideCompoundParticle(const CharacterList& c, size_t i, size_t e) {
    for (const RoleParticle& particle : compoundRoleParticles()) {
        const size_t length = particle.characters.size();
        // Tries each start from which a particle of this length still covers position i; the
        // condition keeps the unsigned subtraction from wrapping near the start of the text. For
        // いて in について, i is 2, e is 4 and length is 4, so start 0 is tried and 0 + 4 reaches e.
        for (size_t start = i + 1 >= length ? i + 1 - length : 0; start <= i; ++start)
            if (start + length >= e && RuleText::spellsAt(c, start, particle.pattern) == length) return true;
    }
    return false;
}

// A て form that leads into a request auxiliary is no predicate of its own. The follower test in
// match already drops one before い or く; this check decides for も, which is an accepted follower,
// and for 頂, which is not hiragana.
bool isRequestAuxiliaryBridge(const Pattern& pattern, const CharacterList& c, size_t after) {
    if (!isTeForm(pattern.text)) return false;
    for (std::string_view start : {"もら", "いただ", "頂", "くださ"})
        if (RuleText::spellsAt(c, after, start)) return true;
    return false;
}

}  // namespace

bool isPredicateFollower(std::string_view c) {
    return RuleText::oneOf(c, {"と", "は", "が", "を", "に", "へ", "も", "の", "か", "ね", "よ", "な"});
}

// For match, ため, けれど and けど are what this adds: の and か are accepted followers by themselves, and
// 場合 does not begin with hiragana.
bool predicateFollowingMarkerAt(const CharacterList& c, size_t at) {
    for (std::string_view marker : {"ため", "場合", "ので", "から", "けれど", "けど", "のに"})
        if (RuleText::spellsAt(c, at, marker)) return true;
    return false;
}

// Prepares two lookups so that hasCredibleStem need not rescan the text at each position. For
// 本を読んだ, lastStop_ becomes -1, 1, 1, 1, 1 and kanjiBefore_ becomes 0, 1, 1, 2, 2, 2.
PredicateText::PredicateText(const CharacterList& characters) : c_(characters) {
    lastStop_.resize(c_.size());
    kanjiBefore_.assign(c_.size() + 1, 0);
    for (size_t j = 0; j < c_.size(); ++j) {
        const bool kanji = holdsKanji(c_[j]);
        const bool stop = isStemBoundaryParticle(c_[j]) || (!kanji && !isHiraganaCharacter(c_[j]));
        // Holds the index of the nearest stop at or before j, or -1 when there is none, so adding
        // one always gives the first character after the stop.
        lastStop_[j] = stop ? long(j) : j > 0 ? lastStop_[j - 1] : -1;
        // A running count with one extra slot: the kanji in [a, b) are kanjiBefore_[b] minus
        // kanjiBefore_[a], which also works when b is the text size.
        kanjiBefore_[j + 1] = kanjiBefore_[j] + kanji;
    }
}

// The word that ends with the pattern is a credible predicate: it holds a kanji, or is one of the
// verb forms written in kana. The stem reaches back to a particle or to anything but kanji and
// hiragana; the character right before the pattern is never read as a particle.
bool PredicateText::hasCredibleStem(std::string_view pattern, size_t start, size_t end) const {
    const size_t length = SplitText(pattern).size();
    // Only short endings that are easily part of another word need a stem. Endings of three or
    // more characters, and two-character ones such as ます or ない, are accepted here.
    if (length == 1 ? !isShortPredicateEnding(pattern) : !isAmbiguousTwoKana(pattern)) return true;
    // Keeps より from counting as a verb in り, even when a kanji stands earlier in the stretch.
    if (pattern == "り" && start >= 1 && c_[start - 1] == "よ") return false;
    size_t stem = start;
    if (start > 0) {
        const bool hardStop = !holdsKanji(c_[start - 1]) && !isHiraganaCharacter(c_[start - 1]);
        // Looking up start - 2 skips the character right before the pattern. For んだ in 本を読んだ,
        // start is 3, the last stop is を at 1 and the stem begins at 2, so 読 makes it credible.
        // After a hard stop the pattern has to stand on its own.
        stem = hardStop ? start : start >= 2 ? size_t(lastStop_[start - 2] + 1) : 0;
    }
    if (kanjiBefore_[end] - kanjiBefore_[stem] > 0) return true;
    // No listed kana form is longer than three characters, so the length test spares joining
    // stretches that could not match.
    return end - stem <= 3 && isKanaPredicateForm(RuleText::joined(c_, stem, end));
}

// Needs i to be inside the text. A pattern that fails a test gives way to the next shorter one in
// its group, so the result is the longest ending that passes them all.
std::optional<InflectionMatch> PredicateText::match(size_t i) const {
    const auto& groups = patternsByFirst();
    auto group = groups.find(c_[i]);
    if (group == groups.end()) return std::nullopt;
    for (const Pattern& pattern : group->second) {
        const size_t e = i + pattern.characters.size();
        if (e > c_.size() || !std::equal(pattern.characters.begin(), pattern.characters.end(), c_.begin() + ptrdiff_t(i)))
            continue;
        // Other hiragana right after the pattern mean that the word goes on: た at the start of たべる
        // is passed over because べ follows.
        if (e < c_.size() && isHiraganaCharacter(c_[e]) && !isPredicateFollower(c_[e]) && !predicateFollowingMarkerAt(c_, e))
            continue;
        if (!conjunctivePatternIsAtComma(pattern, c_, e) || insideCompoundParticle(c_, i, e) ||
            isRequestAuxiliaryBridge(pattern, c_, e) || !hasCredibleStem(pattern.text, i, e))
            continue;
        // れ is alone in its group, so giving up here skips no other candidate.
        if (pattern.text == "れ" && !isRecognizedReImperative(c_, e)) return std::nullopt;
        return InflectionMatch{e, pattern.attributes};
    }
    return std::nullopt;
}

// Builds both lookups for the whole text on each call. To test many positions of one text, keep a
// single PredicateText, as inflectionAttributeSignature does.
std::optional<InflectionMatch> predicateInflectionMatch(const CharacterList& characters, size_t at) {
    return PredicateText(characters).match(at);
}

std::vector<std::string> inflectionAttributeSignature(std::string_view input) {
    const std::string text = normalizedQuestionForms(input);
    const SplitText split(text);
    const PredicateText predicates(split.all());
    std::vector<std::string> signature;
    for (size_t i = 0; i < split.size();) {
        if (auto found = predicates.match(i)) {
            signature.emplace_back(found->attributes);
            // Jumping to the end of the match keeps ました from being read again as した or た. Patterns
            // are never empty, so the loop always moves on.
            i = found->end;
        } else {
            ++i;
        }
    }
    return signature;
}

}  // namespace varnoli::DriftGuard
