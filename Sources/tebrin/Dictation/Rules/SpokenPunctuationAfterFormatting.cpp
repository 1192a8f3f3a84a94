// Spoken punctuation on the formatting side: names a model half converted put back, and the
// transcript brought toward bare names the model wrote as marks.
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include <algorithm>

namespace varnoli::SpokenPunctuation {
namespace {

struct Group {
    std::string_view mark;
    std::vector<Name> names;
};

// The names whose leading part a model may turn into a mark, by mark.
const std::vector<Group>& markNameGroups() {
    // Each name here ends in マーク, the suffix that halfNamed looks for behind a mark.
    static const std::vector<Group> table = {
        {"？", {named("クエスチョンマーク", "？"), named("ハテナマーク", "？")}},
        {"！", {named("エクスクラメーションマーク", "！"), named("ビックリマーク", "！")}}};
    return table;
}

// Narrower than the whole hiragana block: it stops before the combining voicing marks and the
// iteration marks.
bool isSoundHiragana(std::string_view c) { return RuleText::singleIn(c, 0x3041, 0x3096); }

// `name` points into the static group table. `said` holds copies, so a name goes back in the
// spelling the transcript used and not in that of the table.
struct Span {
    size_t start;
    const Name* name;
    std::vector<std::string> said;  // the transcript's own characters
};

}  // namespace

std::vector<size_t> halfNamed(std::string_view mark, const CharacterList& suffix, const CharacterList& c) {
    std::vector<size_t> positions;
    // The strict comparison leaves room for the mark itself in front of the suffix.
    for (size_t i = 0; i + suffix.size() < c.size(); ++i)
        if (isMarkEitherWidth(mark, c[i]) && std::equal(suffix.begin(), suffix.end(), c.begin() + ptrdiff_t(i + 1)))
            positions.push_back(i);
    return positions;
}

// Compares counts, since formatting may have moved the text. For 「ハテナマークを付ける」 formatted as
// 「？マークを付ける」, one name was said, none still stands and one half-made name is new, so the four
// characters ？マーク give way to the six of ハテナマーク.
Restored restoringNamedMarks(const std::string& formatted, const std::string& original) {
    const SplitText transcript(original);
    const CharacterList foldedTranscript = foldedCharacters(transcript);
    const SplitText formattedText(formatted);
    std::vector<std::string> output(formattedText.written().begin(), formattedText.written().end());
    int restored = 0;
    for (const Group& group : markNameGroups()) {
        std::string joined;
        for (const std::string& c : output) joined += c;
        // Split anew for each group, because putting names back for the group before has shifted
        // the positions.
        const SplitText outputText(joined);
        const CharacterList foldedOutput = foldedCharacters(outputText);
        std::vector<Span> spans;
        size_t inOutput = 0;
        for (const Name& name : group.names) {
            // The names still standing in the output were said there: their first spans drop out.
            const size_t standing = occurrences(name.spoken, foldedOutput).size();
            inOutput += standing;
            size_t dropped = 0;
            for (size_t start : occurrences(name.spoken, foldedTranscript)) {
                if (dropped++ < standing) continue;
                spans.push_back({start, &name, {transcript.written().begin() + ptrdiff_t(start),
                                                transcript.written().begin() + ptrdiff_t(start + name.spoken.size())}});
            }
        }
        // The spans were gathered name by name; in transcript order, the first half-made name in
        // the output gets the first missing name, and so on.
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        size_t said = 0;
        for (const Name& name : group.names) said += occurrences(name.spoken, foldedTranscript).size();
        const long missing = long(said) - long(inOutput);
        // A 「？マーク」 already in the transcript was not made by the formatting, so as many are taken
        // off the count.
        const long half = long(halfNamed(group.mark, markSuffix(), foldedOutput).size()) -
                          long(halfNamed(group.mark, markSuffix(), foldedTranscript).size());
        // Keeps both lists long enough for the loop below: there are at least `missing` spans and
        // at least `half` positions.
        const long k = std::min(half, missing);
        if (k < 1) continue;
        const std::vector<size_t> positions = halfNamed(group.mark, markSuffix(), foldedOutput);
        // Goes from right to left, because each replacement changes the length and would shift the
        // positions behind it.
        for (long r = k - 1; r >= 0; --r) {
            const auto at = output.begin() + ptrdiff_t(positions[size_t(r)]);
            // Four characters: the mark and the three of マーク.
            output.erase(at, at + 4);
            output.insert(output.begin() + ptrdiff_t(positions[size_t(r)]), spans[size_t(r)].said.begin(),
                          spans[size_t(r)].said.end());
        }
        restored += int(k);
    }
    if (restored == 0) return {formatted, 0};
    std::string text;
    for (const std::string& c : output) text += c;
    return {text, restored};
}

// Converts as many names as both counts support. With source 「行くハテナ本当」 and target 「行く？本当」, one ハテナ
// is gone and one ？ gained, so the source becomes 「行く？本当」.
std::string fixedSource(const std::string& source, const std::string& target) {
    const SplitText sourceText(source), targetText(target);
    const CharacterList folded = foldedCharacters(sourceText), foldedTarget = foldedCharacters(targetText);
    std::vector<Match> matches;
    for (const Name& name : bareNames()) {
        const std::vector<size_t> said = occurrences(name.spoken, folded);
        const long gone = long(said.size()) - long(occurrences(name.spoken, foldedTarget).size());
        const long gained = long(markCount(name.mark, foldedTarget)) - long(markCount(name.mark, folded));
        // A name the model merely dropped, or a mark it merely added, leaves one of the two at 0
        // and changes nothing.
        const long k = std::min(gained, gone);
        if (k <= 0) continue;
        long taken = 0;
        for (size_t start : said) {
            if (taken == k) break;
            const size_t end = start + name.spoken.size();
            // Sound kana or ー right behind means the name is part of a longer word, as in びっくりした.
            // Such a place does not use up the count, so a later one can still be taken.
            if (end < folded.size() && (isSoundHiragana(folded[end]) || folded[end] == "ー")) continue;
            matches.push_back({start, name.spoken.size(), name.mark});
            ++taken;
        }
    }
    if (matches.empty()) return source;
    // Matches were gathered per name, while rewrite skips any that start before its cursor and so
    // needs them in text order.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.start < b.start; });
    return rewrite(sourceText, matches);
}

}  // namespace varnoli::SpokenPunctuation
