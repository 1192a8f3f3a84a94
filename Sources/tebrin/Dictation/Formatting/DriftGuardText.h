#pragma once
#include "tebrin/Dictation/Common/SplitText.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The drift guard's reading of a text: the semantic text in which the harmless differences of a
// formatting are folded away, the shared word tables, the inflection of predicate endings and the
// content words in their roles. Pure functions over tables built once.
namespace varnoli::DriftGuard {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "⁇", "⁈" and "⁉" read as "?", then compatibility composition (NFKC).
std::string normalizedQuestionForms(std::string_view text);

// The comparison form of a text: NFKC, lower case, the shipped technical terms, fillers, habits,
// white space and ignorable punctuation folded, commas as "¦" and sentence ends as "§"; with
// `strippingStyleEnding`, also without the final marks and the last sentence's style ending.
std::string semanticText(std::string_view text, bool strippingStyleEnding);
// While one lives on a thread, the semantic texts computed there are kept for reuse (a check asks
// for the same text's from several rules); they are forgotten when it ends.
struct SemanticTextScope {
    SemanticTextScope();
    ~SemanticTextScope();
    SemanticTextScope(const SemanticTextScope&) = delete;
    SemanticTextScope& operator=(const SemanticTextScope&) = delete;
};
// NFKC with the idioms that look negative but are not ("問題ありません") as single tokens.
std::string canonicalPolarityText(std::string_view text);
// Whether the two texts are equal apart from white space, "。" and "、" (an empty first text never is).
bool differsOnlyInPauses(std::string_view first, std::string_view second);
// The everyday synonyms mapped to one form, in their order.
const Pairs& semanticEquivalences();
std::string applyingSemanticEquivalences(std::string text);
// Each pair's first text replaced by its second, pair after pair. `simple`: the caller knows the
// text is simple (RuleText::isSimple).
std::string applying(std::string text, const Pairs& pairs, bool simple = false);
// A particle, "ですね" and a comma become the particle and the comma (「はですね、」 to "は、").
const Pairs& desuNeHabitFoldings();

// Character classes and sets shared by the guard's rules.
bool isHiraganaCharacter(std::string_view character);  // every scalar in U+3040–U+309F
bool isContentCharacter(std::string_view character);   // a scalar that is not hiragana, punctuation, space or control
bool holdsKanji(std::string_view character);           // a scalar in U+3400–U+9FFF
size_t characterCount(std::string_view text);          // in extended grapheme clusters
bool isSentenceBreak(std::string_view character);      // the 13 sentence-ending characters
bool isPauseMark(std::string_view character);          // "。" or "、"
bool isSemanticIgnorable(std::string_view character);  // the punctuation the semantic text drops

// A particle and the role it gives the word before it.
struct RoleParticle {
    std::string_view pattern;
    std::string_view role;
    CharacterList characters;
};
const std::vector<RoleParticle>& compoundRoleParticles();
const std::vector<RoleParticle>& roleParticles();  // the compound ones, then the ordinary ones
// Whether the text ends with one of the compound role particles (a particle phrase, no predicate).
bool endsWithCommaNonPredicateSuffix(std::string_view text);
const std::vector<std::string_view>& commaNonPredicateSuffixes();
bool isCommaNonPredicate(std::string_view word);

// The tense, mood, aspect, modality and polarity of a text that ends in a predicate, joined by "|"
// ("past|declarative|simple|assertive|negative"); none when its ending is not recognised.
std::optional<std::string> inflectionAttributes(std::string_view text);
std::string strippingPoliteVerbEnding(std::string_view text);
// Whether one of the imperatives in "れ" ends exactly at `end` and is not read as a noun there.
bool isRecognizedReImperative(const CharacterList& characters, size_t end);
// Whether a clause piece before a comma ends in a predicate.
bool commaEndsPredicate(std::string_view piece);

// A predicate ending that starts at a position: where it ends and its attributes.
struct InflectionMatch {
    size_t end = 0;
    std::string_view attributes;
};
std::optional<InflectionMatch> predicateInflectionMatch(const CharacterList& characters, size_t at);
// A hiragana that may follow a predicate ("と", "は", "か" ...), and the words that may although
// they begin with another ("ため", "ので" ...), standing in full at a position.
bool isPredicateFollower(std::string_view character);
bool predicateFollowingMarkerAt(const CharacterList& characters, size_t at);
// The same for every position of one text, with what the stem test needs read once.
class PredicateText {
public:
    explicit PredicateText(const CharacterList& characters);
    std::optional<InflectionMatch> match(size_t at) const;

private:
    bool hasCredibleStem(std::string_view pattern, size_t start, size_t end) const;
    const CharacterList& c_;
    std::vector<long> lastStop_;       // the last character at or before i that ends a stem walk
    std::vector<size_t> kanjiBefore_;  // characters holding a kanji scalar before i
};
// The attributes of the predicate endings of a text, in text order.
std::vector<std::string> inflectionAttributeSignature(std::string_view text);

// One content word in its role.
struct ContentRole {
    size_t clause = 0;
    std::string content;
    std::string role;
    friend bool operator==(const ContentRole&, const ContentRole&) = default;
};
// The content words of a semantic text with their roles, clause by clause, sorted.
std::vector<ContentRole> contentRoleSignature(std::string_view semantic);
// The role particle at a position: its role and length in characters.
std::optional<std::pair<std::string_view, size_t>> roleParticle(const CharacterList& characters, size_t at);
std::pair<std::string, std::string> kanaLexemeAndRole(const CharacterList& run);
std::string normalizedKanaLexeme(const CharacterList& lexeme);
bool differsOnlyByOneTopicalization(const std::vector<ContentRole>& a, const std::vector<ContentRole>& b);
bool addsExactlyOneMissingCaseParticle(std::string_view source, std::string_view result);
// Whether two pieces of text say the same content with the same roles (the added case particle
// must be in the second).
bool unitsAreEquivalent(std::string_view first, std::string_view second);
std::vector<std::string> simpleInflectionKeys(std::string_view text);
bool oneKanaInflectionIsEquivalent(const std::vector<ContentRole>& a, const std::vector<ContentRole>& b);

}  // namespace varnoli::DriftGuard
