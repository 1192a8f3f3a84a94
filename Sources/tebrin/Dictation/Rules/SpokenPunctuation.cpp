/*
 * Turns punctuation marks said by name into the marks themselves. apply splits the transcript and
 * folds it into a second list with the same positions: names are looked up in the folded list,
 * while the surroundings that decide whether a name is used as a word are mostly read from the
 * text itself. An utterance made only of names and marks is answered at once by marksOnly.
 * Otherwise one scan from the left gathers matches from three finders, exact names, misheard names
 * and runs at a sentence end, and rewrite puts in the marks and clears the punctuation around
 * them. rewrite relies on the matches coming in increasing order.
 */
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace varnoli::SpokenPunctuation {
namespace {

using RuleText::oneOf;
using Folded = CharacterList;

// Returns a view into a static alphabet for A–Z, so nothing is allocated and the view stays good:
// 'Q' gives the one character at offset 16, "q".
std::string_view foldCharacter(std::string_view character) {
    static constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
    if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z') return lower.substr(size_t(character[0] - 'A'), 1);
    return Replacer::foldKanaCharacter(character);
}

Name name(std::string_view written, std::string_view mark) { return named(written, mark); }

// The lookups take the first name that fits, so ハテナマーク has to come before ハテナ, or マーク would be
// left behind the mark. Names of equal length keep their table order.
std::vector<Name> longestFirst(std::vector<Name> names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const Name& a, const Name& b) { return a.spoken.size() > b.spoken.size(); });
    return names;
}

// Names that mean their mark wherever they stand on their own.
const std::vector<Name>& unambiguousNames() {
    static const std::vector<Name> table = longestFirst({
        name("エクスクラメーションマーク", "！"), name("クエスチョンマーク", "？"), name("ビックリマーク", "！"),
        name("ハテナマーク", "？"), name("exclamation point", "!"), name("exclamation mark", "!"),
        name("question mark", "?")});
    return table;
}

// The names a whole utterance of names may hold: the Japanese unambiguous names, then the bare ones.
const std::vector<Name>& wholeUtteranceNames() {
    // Latin names are left out, so "question mark" said alone is not settled by marksOnly; the
    // scan in apply finds it and writes "?".
    static const std::vector<Name> table = [] {
        std::vector<Name> names;
        for (const Name& n : unambiguousNames())
            if (!n.isLatin) names.push_back(n);
        for (const Name& n : bareNames()) names.push_back(n);
        return longestFirst(names);
    }();
    return table;
}

// Misheard forms of these stems before マーク still name the mark.
const std::vector<Name>& nearStems() {
    static const std::vector<Name> table = {name("ハテナ", "？"), name("ビックリ", "！")};
    return table;
}

const Folded& sentenceEndName() {
    static const Folded hatena = foldedCharacters(SplitText("ハテナ"));
    return hatena;
}
}  // namespace

const CharacterList& markSuffix() {
    static const CharacterList suffix = foldedCharacters(SplitText("マーク"));
    return suffix;
}

namespace {

// The folded characters a name can begin with: a position starting with none of them holds no name.
bool beginsAName(std::string_view c) {
    // Built from both tables, so it may be asked before a lookup in either. A name whose first
    // character is missing here would never be found through firstFoundAt or apply.
    static const std::set<std::string_view, std::less<>> firsts = [] {
        std::set<std::string_view, std::less<>> set;
        for (const auto* names : {&unambiguousNames(), &wholeUtteranceNames()})
            for (const Name& n : *names) set.insert(n.spoken.front());
        return set;
    }();
    return firsts.contains(c);
}

bool isSentenceEnder(std::string_view c) { return oneOf(c, {"。", "．", ".", "？", "?", "！", "!", "\n"}); }
bool isAbsorbedBefore(std::string_view c) { return oneOf(c, {"、", "。", ",", ".", "，", "．", " ", "\u3000"}); }
// Blanks are missing here on purpose: "great exclamation mark next" loses the blank before the
// name but keeps the one after it, giving "great! next".
bool isAbsorbedAfter(std::string_view c) { return oneOf(c, {"、", "。", ",", ".", "，", "．"}); }
bool isBetweenNames(std::string_view c) { return isAbsorbedBefore(c) || oneOf(c, {"？", "?", "！", "!", "\n"}); }
// A particle right after a Japanese name shows that it is used as a noun, as in 「ハテナマークを付ける」, so
// the name stays a word.
bool isNounParticle(std::string_view c) { return oneOf(c, {"を", "が", "の", "は", "も", "に", "で", "と", "や", "へ"}); }
bool isLatinDeterminer(std::string_view word) { return oneOf(word, {"a", "an", "the", "this", "that"}); }
bool isKatakana(std::string_view c) { return RuleText::singleIn(c, 0x30A1, 0x30FA) || c == "ー"; }

bool foundAt(const Folded& folded, size_t at, const Folded& spoken) {
    // The length test comes first, as the comparison would otherwise read past the end of the
    // folded list.
    return at + spoken.size() <= folded.size() && std::equal(spoken.begin(), spoken.end(), folded.begin() + ptrdiff_t(at));
}

const Name* firstFoundAt(const std::vector<Name>& names, const Folded& folded, size_t at) {
    // The gate knows only the first characters of the two name tables, so names from another table
    // could be missed here.
    if (at >= folded.size() || !beginsAName(folded[at])) return nullptr;
    for (const Name& n : names)
        if (foundAt(folded, at, n.spoken)) return &n;
    return nullptr;
}

// The ASCII word in front of a position, past blanks, in reading order.
std::string previousWord(const Folded& folded, size_t before) {
    size_t i = before;
    while (i > 0 && folded[i - 1] == " ") --i;
    const size_t end = i;
    while (i > 0 && folded[i - 1].size() == 1 && std::isalpha(static_cast<unsigned char>(folded[i - 1][0]))) --i;
    // Taken from the folded list, so "The" compares equal to "the" in isLatinDeterminer.
    return RuleText::joined(folded, i, end);
}

bool accepted(const Name& n, const SplitText& text, const Folded& folded, size_t at) {
    const size_t end = at + n.spoken.size();
    const bool hasBefore = at > 0, hasAfter = end < text.size();
    if (n.isLatin) {
        // A letter or digit touching the name makes it part of a longer word: "question marks" is
        // refused because of the s.
        if (hasBefore && RuleText::isLetterOrNumber(text.written(at - 1))) return false;
        if (hasAfter && RuleText::isLetterOrNumber(text.written(end))) return false;
        // "put a question mark after it" speaks about the mark, and the "a" before the name gives
        // that away.
        return !isLatinDeterminer(previousWord(folded, at));
    }
    if (hasAfter && isNounParticle(text[end])) return false;
    return !(hasBefore && text[at - 1] == "の");
}

// A misheard name such as ハテノマーク: a katakana run ending in マーク whose stem is one edit from a
// known stem. The whole run becomes the mark.
std::optional<Match> nearMarkName(const SplitText& text, const Folded& folded, size_t at) {
    // A run is tried only from its first character. Otherwise 「このビックリマーク」, refused at ビ because of
    // の, would match one step later, since ックリ is one edit from ビックリ and ビ stands before it.
    if (!isKatakana(text.written(at)) || (at > 0 && isKatakana(text.written(at - 1)))) return std::nullopt;
    size_t end = at;
    while (end < text.size() && isKatakana(text.written(end))) ++end;
    const Folded& suffix = markSuffix();
    const size_t length = end - at;
    if (length < suffix.size() || !foundAt(folded, end - suffix.size(), suffix)) return std::nullopt;
    const size_t stem = length - suffix.size();
    // Stems of two characters are too short to trust: ハテ is one edit from ハテナ but is refused. A
    // stem of six is at least two edits from the four-character ビックリ, so the upper bound loses no
    // match.
    if (stem < 3 || stem > 6) return std::nullopt;
    const Folded runStem(folded.begin() + ptrdiff_t(at), folded.begin() + ptrdiff_t(at + stem));
    for (const Name& entry : nearStems()) {
        // ハテノマーク passes, as ハテノ is one edit from ハテナ. ブックマーク stays, as ブック is two edits from ビックリ.
        if (editDistance(runStem, entry.spoken) >= 2) continue;
        // Refuses outright and does not go on to the next stem, since the surroundings are the
        // same for each.
        if (end < text.size() && isNounParticle(text[end])) return std::nullopt;
        if (at > 0 && text[at - 1] == "の") return std::nullopt;
        return Match{at, length, entry.mark};
    }
    return std::nullopt;
}

// Names said in a row at the end of a sentence; only a run holding a bare ハテナ counts, so a bare
// ビックリ at a sentence end stays a word. A run refused for where it ends, or for lacking ハテナ, is
// refused from each of its later names too (no name begins inside another): `refusedBefore` marks
// them, so a long row of names is read once.
std::optional<std::vector<Match>> sentenceEndRun(const SplitText& text, const Folded& folded, size_t at,
                                                 size_t& refusedBefore) {
    std::vector<Match> run;
    size_t p = at;
    while (const Name* found = firstFoundAt(wholeUtteranceNames(), folded, p)) {
        // Leaves refusedBefore alone: の rules out only the first name, and a ハテナ later in the row
        // may still count from its own position.
        if (run.empty() && p > 0 && text[p - 1] == "の") return std::nullopt;
        run.push_back({p, found->spoken.size(), found->mark});
        p += found->spoken.size();
        while (p < text.size() && (text[p] == " " || text[p] == "\u3000")) ++p;
    }
    if (run.empty()) return std::nullopt;
    // In 「本当ビックリハテナ。」 the run holds ビックリ and ハテナ and stops at "。", so both become marks and the
    // text ends as 「本当！？」.
    if (p == text.size() || isSentenceEnder(text[p])) {
        const Folded& hatena = sentenceEndName();
        for (const Match& m : run)
            if (m.length == hatena.size() && foundAt(folded, m.start, hatena)) return run;
    }
    refusedBefore = run.back().start + 1;
    return std::nullopt;
}

// Brings the recogniser's own marks to the width of the names in wholeUtteranceNames, so that
// marksOnly can compare them directly.
std::string_view fullWidth(std::string_view mark) { return mark == "！" || mark == "!" ? "！" : "？"; }

// The marks of an utterance of names and marks only, from its folded characters.
std::optional<std::string> marksOnly(const Folded& folded) {
    struct Token {
        std::string_view mark;
        bool named;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < folded.size();) {
        std::string_view c = folded[i];
        if (c == "？" || c == "?" || c == "！" || c == "!") {
            tokens.push_back({fullWidth(c), false});
            ++i;
        } else if (isBetweenNames(c)) {
            ++i;
        } else if (const Name* found = firstFoundAt(wholeUtteranceNames(), folded, i)) {
            tokens.push_back({found->mark, true});
            i += found->spoken.size();
        } else {
            // One character that is neither a name, a mark nor a separator makes it an ordinary
            // sentence.
            return std::nullopt;
        }
    }
    // Marks without any spoken name are not handled here; this also covers an empty text and one
    // of separators only.
    if (std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.named; })) return std::nullopt;
    std::string marks;
    for (size_t k = 0; k < tokens.size(); ++k) {
        auto namedSame = [&](size_t j) { return tokens[j].named && tokens[j].mark == tokens[k].mark; };
        // A mark the recogniser wrote beside the same mark said by name is the same mark twice:
        // 「ハテナ？」 gives one ？. Two spoken names both count, so 「ハテナハテナ」 gives ？？.
        if (!tokens[k].named && ((k > 0 && namedSame(k - 1)) || (k + 1 < tokens.size() && namedSame(k + 1)))) continue;
        marks += tokens[k].mark;
    }
    return marks;
}

}  // namespace

// The names are constants, so their folded characters may point into them.
Name named(std::string_view written, std::string_view mark) {
    // Tests bytes: every byte of a non-ASCII character in UTF-8 has its high bit set, so one kana
    // is enough to make the name not Latin.
    const bool latin = std::all_of(written.begin(), written.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return {foldedCharacters(SplitText(written)), mark, latin};
}

const std::vector<Name>& bareNames() {
    static const std::vector<Name> table = {name("クエスチョン", "？"), name("ビックリ", "！"), name("ハテナ", "？")};
    return table;
}

CharacterList foldedCharacters(const SplitText& text) {
    CharacterList folded(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view f = foldCharacter(text.written(i));
        // Position i here is position i in the text, which lets a match found in the folded list
        // cut the text itself. A character that folding leaves alone is taken in the text's
        // canonical form.
        folded[i] = f == text.written(i) ? text[i] : f;
    }
    return folded;
}

std::string fold(const std::string& text) {
    const SplitText characters(text);
    std::string out;
    // Works from the written characters, so unlike foldedCharacters it leaves an unfolded
    // character exactly as it was written.
    for (std::string_view character : characters.written()) out += foldCharacter(character);
    return out;
}

size_t editDistance(const CharacterList& a, const CharacterList& b) {
    // Keeps one row of the distance table: before round i, row[j] is the distance from the first i
    // - 1 characters of a to the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite, because the next column needs the old value as its
            // diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool isMarkEitherWidth(std::string_view mark, std::string_view character) {
    if (mark == "！" || mark == "!") return character == "！" || character == "!";
    return character == "？" || character == "?";
}

size_t markCount(std::string_view mark, const CharacterList& characters) {
    return size_t(std::count_if(characters.begin(), characters.end(),
                                [&](std::string_view c) { return isMarkEitherWidth(mark, c); }));
}

std::vector<size_t> occurrences(const CharacterList& pattern, const CharacterList& in) {
    std::vector<size_t> starts;
    // An empty pattern would match everywhere and move i by 0, so the loop would never end.
    if (pattern.empty()) return starts;
    for (size_t i = 0; i + pattern.size() <= in.size();) {
        if (std::equal(pattern.begin(), pattern.end(), in.begin() + ptrdiff_t(i))) {
            starts.push_back(i);
            i += pattern.size();
        } else {
            ++i;
        }
    }
    return starts;
}

std::optional<std::string> marksOnly(const std::string& text) {
    const SplitText characters(text);
    // The folded views may point into `characters`, which has to outlive the call; the result owns
    // its text.
    return marksOnly(foldedCharacters(characters));
}

std::string rewrite(const SplitText& text, const std::vector<Match>& matches) {
    CharacterList out;
    out.reserve(text.size());
    // `cursor` is the next text character to copy, and `floor` is the length of the output up to
    // and including the last mark written. Nothing below floor is taken back, so marks said in a
    // row do not swallow each other.
    size_t cursor = 0, floor = 0;
    for (const Match& match : matches) {
        // A match that starts inside text already covered is skipped.
        if (match.start < cursor) continue;
        for (; cursor < match.start; ++cursor) out.push_back(text.written(cursor));
        while (out.size() > floor && isAbsorbedBefore(out.back())) out.pop_back();
        // Drops the same mark already standing before the name, in either width. For
        // 「すごい。ビックリマーク。」 the "。" before goes in the loop above, ！ is written, and the "。" after is
        // stepped over below, giving 「すごい！」.
        if (out.size() > floor && isMarkEitherWidth(match.mark, out.back())) out.pop_back();
        out.push_back(match.mark);
        floor = out.size();
        cursor = match.start + match.length;
        // At most one character after the name is dropped; the rest is copied as it stands.
        if (cursor < text.size() && (isAbsorbedAfter(text[cursor]) || isMarkEitherWidth(match.mark, text[cursor]))) ++cursor;
    }
    return RuleText::joined(out, 0, out.size()) + text.text(cursor, text.size());
}

std::string apply(const std::string& input) {
    if (input.empty()) return input;
    const SplitText text(input);
    const Folded folded = foldedCharacters(text);
    // Has to come before the scan, which would leave a lone ビックリ as a word; as a whole utterance
    // it means ！.
    if (auto marks = marksOnly(folded)) return *marks;
    std::vector<Match> matches;
    size_t refusedBefore = 0;
    for (size_t i = 0; i < text.size();) {
        const Name* taken = nullptr;
        if (beginsAName(folded[i]))
            for (const Name& n : unambiguousNames())
                if (foundAt(folded, i, n.spoken) && accepted(n, text, folded, i)) {
                    taken = &n;
                    break;
                }
        if (taken) {
            matches.push_back({i, taken->spoken.size(), taken->mark});
            i += taken->spoken.size();
        } else if (auto near = nearMarkName(text, folded, i)) {
            matches.push_back(*near);
            // Each finder moves i past what it matched, so the matches neither overlap nor fall
            // out of order.
            i = near->start + near->length;
        } else if (auto run = i < refusedBefore ? std::nullopt : sentenceEndRun(text, folded, i, refusedBefore)) {
            matches.insert(matches.end(), run->begin(), run->end());
            i = run->back().start + run->back().length;
        } else {
            ++i;
        }
    }
    // Without a match the input is returned as it came.
    return matches.empty() ? input : rewrite(text, matches);
}

std::vector<std::string> whisperTerms(const Config& config) {
    if (!config.spokenPunctuation) return {};
    if (RuleText::primaryLanguage(config.spokenLanguage) != "ja") return {};
    // Both terms are in unambiguousNames, so apply can turn them into marks in the middle of a
    // text too.
    return {"ハテナマーク", "ビックリマーク"};
}

}  // namespace varnoli::SpokenPunctuation
