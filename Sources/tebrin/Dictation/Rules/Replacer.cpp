/*
 * Compiles replacement rules into two trees of reversed patterns, one kana-folded and one as
 * written, and runs both over a transcript. Construction numbers the characters, adds each pattern
 * to both trees and links them last, since the links describe the finished trees. Applying reads
 * the text from its end to learn what starts at each position, then goes forwards, trying folded
 * matches from longest to shortest. The tree as written tells whether a match is exact; if not,
 * the surrounding characters must mark it as a word, with the output so far as its left-hand
 * context.
 */
#include "tebrin/Dictation/Rules/Replacer.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <algorithm>
#include <bit>
#include <array>
#include <limits>
#include <optional>

namespace varnoli {
namespace {

using RuleText::singleIn;

// The classes of the boundary rules: one-scalar characters only, so a kana with a separate voicing
// mark belongs to neither. ー and ・ are not katakana here.
bool isHiragana(std::string_view c) { return singleIn(c, 0x3041, 0x3096) || singleIn(c, 0x309D, 0x309E); }
bool isKatakana(std::string_view c) { return singleIn(c, 0x30A1, 0x30FA) || singleIn(c, 0x30FD, 0x30FE); }
bool isKatakanaOrLong(std::string_view c) { return isKatakana(c) || c == "ー"; }

constexpr uint32_t noCharacter = std::numeric_limits<uint32_t>::max();  // also: no rule

// Particles that may stand before a word written in hiragana, and after it.
const std::vector<CharacterList>& leftParticles() {
    // A function-local static is built once, even when several threads make the first call
    // together.
    static const std::vector<CharacterList> table = [] {
        std::vector<CharacterList> words;
        for (std::string_view p : {"が", "の", "を", "は", "に", "と", "も", "で", "へ", "や", "から", "まで", "より"})
            words.push_back(SplitText(p).all());
        return words;
    }();
    return table;
}
const std::vector<CharacterList>& rightParticles() {
    static const std::vector<CharacterList> table = [] {
        std::vector<CharacterList> words = leftParticles();
        for (std::string_view p : {"って", "さん", "さま", "くん", "ちゃん"}) words.push_back(SplitText(p).all());
        return words;
    }();
    return table;
}

// One character of the output written so far: as written (for its class) and canonical (to compare).
struct Written {
    std::string_view written;
    std::string_view canonical;
};

bool endsWith(const std::vector<Written>& before, const CharacterList& word) {
    if (before.size() < word.size()) return false;
    const size_t from = before.size() - word.size();
    for (size_t k = 0; k < word.size(); ++k)
        if (before[from + k].canonical != word[k]) return false;
    return true;
}

// Katakana needs something other than katakana or ー before it. Hiragana needs a non-letter, or a
// particle that itself follows a letter outside hiragana: for ごみ, 「私のごみ」 passes through の after 私,
// but 「ものごみ」 fails because も is hiragana too.
bool leftStandsAlone(std::string_view first, const std::vector<Written>& before) {
    if (isKatakana(first)) return before.empty() || !isKatakanaOrLong(before.back().written);
    if (!isHiragana(first)) return true;
    if (before.empty() || !RuleText::isLetterOrNumber(before.back().written)) return true;
    for (const CharacterList& particle : leftParticles()) {
        // A particle with nothing in front of it proves nothing, and the size test also keeps the
        // index on the next line from wrapping below zero.
        if (!endsWith(before, particle) || before.size() == particle.size()) continue;
        std::string_view front = before[before.size() - particle.size() - 1].written;
        if (RuleText::isLetterOrNumber(front) && !isHiragana(front)) return true;
    }
    return false;
}

// Takes the index one past the match, which must be at least 1. After hiragana, more hiragana is
// accepted when it begins with a listed particle or suffix: 「ごみを」 passes by を, 「ごみばこ」 fails.
bool rightStandsAlone(const SplitText& text, size_t end) {
    if (end == text.size()) return true;
    std::string_view last = text.written(end - 1), next = text.written(end);
    if (isKatakana(last)) return !isKatakanaOrLong(next);
    if (!isHiragana(last)) return true;
    if (!isHiragana(next) && next != "ー") return true;
    for (const CharacterList& particle : rightParticles())
        if (end + particle.size() <= text.size() &&
            std::equal(particle.begin(), particle.end(), text.all().begin() + ptrdiff_t(end)))
            return true;
    return false;
}

// Whether a match that holds only after folding stands alone as a word, judged by the kana around
// it in the transcript and by the output written before it.
bool foldedMatchStandsAlone(const SplitText& text, size_t from, size_t to, const std::vector<Written>& before) {
    return leftStandsAlone(text.written(from), before) && rightStandsAlone(text, to);
}

}  // namespace

// A character that does not fold comes back as the caller's own view, which lives no longer than
// the caller's text.
std::string_view Replacer::foldKanaCharacter(std::string_view character) {
    // The hiragana that katakana fold to, by scalar from U+3041.
    static const std::array<std::string, 0x5E> hiragana = [] {
        std::array<std::string, 0x5E> table;
        for (char32_t c = 0x3041; c <= 0x309E; ++c) table[c - 0x3041] = RuleText::utf8(c);
        return table;
    }();
    auto scalar = RuleText::singleScalar(character);
    // Taking off 0x60 gives the hiragana scalar, and 0x3041 more its table index: ア U+30A2 becomes
    // あ U+3042 at index 1, and ヾ U+30FE reaches the last index, 0x5D.
    if (scalar && ((*scalar >= 0x30A1 && *scalar <= 0x30F6) || *scalar == 0x30FD || *scalar == 0x30FE))
        return hiragana[*scalar - 0x60 - 0x3041];
    return character;
}

std::string Replacer::foldKana(std::string_view text) {
    const SplitText characters(text);
    std::string out;
    out.reserve(text.size());
    for (std::string_view character : characters.written()) out += foldKanaCharacter(character);
    return out;
}

// Returns the slot holding the key, or the free one where it belongs. The table must have a size
// that is a power of two, for the mask, and at least one free slot, or the probe would not end;
// insert provides both.
size_t Replacer::Edges::slot(uint64_t key) const {
    // Fibonacci hashing: the top bits of the product, as many as the table's size needs.
    size_t at = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(keys_.size())));
    while (keys_[at] != 0 && keys_[at] != key + 1) at = (at + 1) & (keys_.size() - 1);
    return at;
}

uint32_t Replacer::Edges::find(uint64_t key) const {
    // Before the first insertion there is no table to hash into, so slot must not be called.
    if (keys_.empty()) return 0;
    const size_t at = slot(key);
    return keys_[at] == 0 ? 0 : children_[at];
}

std::pair<uint32_t, bool> Replacer::Edges::insert(uint64_t key, uint32_t next) {
    // Keeps the table at most half full: 64 slots take 32 keys, and the 33rd insertion doubles
    // them to 128. A key's slot depends on the table's size, so the old keys are placed afresh.
    if (2 * (count_ + 1) > keys_.size()) {
        std::vector<uint64_t> keys = std::move(keys_);
        std::vector<uint32_t> children = std::move(children_);
        keys_.assign(std::max<size_t>(64, 2 * keys.size()), 0);
        children_.assign(keys_.size(), 0);
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k] != 0) {
                const size_t at = slot(keys[k] - 1);
                keys_[at] = keys[k];
                children_[at] = children[k];
            }
    }
    const size_t at = slot(key);
    // An existing child wins, and the number offered in next stays unused.
    if (keys_[at] != 0) return {children_[at], false};
    keys_[at] = key + 1;
    children_[at] = next;
    ++count_;
    return {next, true};
}

uint32_t Replacer::Patterns::characterId(std::string_view character) {
    auto found = characterIds.find(character);
    if (found != characterIds.end()) return found->second;
    // The id is the map's size before the insertion, so ids run from 0 without gaps. Both trees
    // use the same numbering.
    return characterIds.emplace(std::string(character), uint32_t(characterIds.size())).first->second;
}

// Goes in last character first: 「かき」 hangs か under き. Patterns with a common ending share nodes,
// and a repeated pattern returns the node it had before.
uint32_t Replacer::Automaton::add(const std::vector<uint32_t>& characters) {
    uint32_t node = 0;
    for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
        // The number offered for a new node is the current array size, so the five arrays below
        // must grow together, by one entry per added node.
        auto [child, added] = edges.insert(uint64_t(node) << 32 | *c, uint32_t(depth.size()));
        if (added) {
            depth.push_back(depth[node] + 1);
            parent.push_back(node);
            character.push_back(*c);
            failure.push_back(0);
            ends.push_back(false);
        }
        node = child;
    }
    ends[node] = true;
    return node;
}

// A node stands for the tail of some pattern. Its failure link leads to the longest shorter tail
// that begins the same text, from which reading goes on when the next character does not fit. Must
// run after the last add, because longest reads endingBelow, which is sized and filled here.
void Replacer::Automaton::link() {
    // Shallower nodes first: a node's failure link leads to a shallower one, linked before it.
    std::vector<uint32_t> order(depth.size());
    for (uint32_t node = 0; node < order.size(); ++node) order[node] = node;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return depth[a] < depth[b]; });
    endingBelow.assign(depth.size(), 0);
    for (uint32_t node : order) {
        // The root and its children keep the failure link 0 they were created with.
        if (depth[node] <= 1) continue;
        // Tries to extend ever shorter tails of the parent by this node's character. With the
        // patterns 「かきく」 and 「か」, the parent きく fails to the root, whose child か becomes the link
        // of かきく; a pattern ends there, so endingBelow names か too.
        for (uint32_t shorter = failure[parent[node]];; shorter = failure[shorter]) {
            if (uint32_t next = edges.find(uint64_t(shorter) << 32 | character[node])) {
                failure[node] = next;
                break;
            }
            if (shorter == 0) break;
        }
        // Relies on the linked node's own endingBelow, which the order by depth has already filled
        // in.
        endingBelow[node] = longest(failure[node]);
    }
}

std::vector<uint32_t> Replacer::Automaton::read(const std::vector<uint32_t>& characters) const {
    std::vector<uint32_t> nodes(characters.size());
    uint32_t node = 0;
    // Because reading runs from the end, nodes[i] depends only on the text from i on, so apply can
    // jump over a match and still use the later entries.
    for (size_t i = characters.size(); i-- > 0;) {
        const uint32_t c = characters[i];
        uint32_t next = 0;
        // A character that no pattern holds sends the reading back to the root, since no match can
        // span it.
        if (c != noCharacter)
            while ((next = edges.find(uint64_t(node) << 32 | c)) == 0 && node != 0) node = failure[node];
        nodes[i] = node = next;
    }
    return nodes;
}

Replacer::Replacer(const std::vector<Rule>& rules) : ruleCount_(rules.size()) {
    auto patterns = std::make_shared<Patterns>();
    std::vector<uint32_t> lastEnding;  // per folded node, the last rule ending there so far
    for (const Rule& rule : rules) {
        if (rule.pattern.empty()) continue;
        // Folding maps one scalar to one scalar, so the folded pattern has the pattern's characters.
        const SplitText pattern(rule.pattern);
        std::vector<uint32_t> folded, written;
        for (size_t k = 0; k < pattern.size(); ++k) {
            std::string_view kana = foldKanaCharacter(pattern.written(k));
            // A character that does not fold is entered in canonical form. apply makes the same
            // choice, otherwise the ids of pattern and text would not meet.
            folded.push_back(patterns->characterId(kana == pattern.written(k) ? pattern[k] : kana));
            written.push_back(patterns->characterId(pattern[k]));
        }
        CompiledRule& compiled = patterns->rules.emplace_back();
        compiled.length = pattern.size();
        compiled.spelling = patterns->written.add(written);
        compiled.replacement = rule.replacement;
        // The views point into the string stored in the rule, so it has to be assigned first.
        compiled.replacementCharacters = SplitText(std::string_view(compiled.replacement));
        const uint32_t node = patterns->folded.add(folded);
        const uint32_t index = uint32_t(patterns->rules.size() - 1);
        // The pattern may have added nodes; each starts with an empty list of rules.
        patterns->firstEnding.resize(patterns->folded.depth.size(), noCharacter);
        lastEnding.resize(patterns->folded.depth.size(), noCharacter);
        patterns->nextEnding.push_back(noCharacter);
        // Rules that fold alike queue at one node in the order given: ゴミ and ごみ form a list of
        // two, each with its own spelling node.
        if (lastEnding[node] == noCharacter) patterns->firstEnding[node] = index;
        else patterns->nextEnding[lastEnding[node]] = index;
        lastEnding[node] = index;
    }
    patterns->folded.link();
    patterns->written.link();
    patterns_ = std::move(patterns);
}

std::string Replacer::apply(std::string_view input) const {
    // A default-constructed Replacer has no patterns at all, and a set of rules with empty
    // patterns compiles to none; either way the text comes back unchanged.
    if (ruleCount_ == 0 || input.empty() || !patterns_ || patterns_->rules.empty()) return std::string(input);
    const Patterns& patterns = *patterns_;
    const SplitText text(input);
    const size_t n = text.size();
    // Each character, folded and as written, by its number among the patterns' characters (none for
    // a character no pattern holds).
    auto id = [&](std::string_view character) {
        auto found = patterns.characterIds.find(character);
        return found == patterns.characterIds.end() ? noCharacter : found->second;
    };
    std::vector<uint32_t> folded(n), written(n);
    for (size_t i = 0; i < n; ++i) {
        std::string_view kana = foldKanaCharacter(text.written(i));
        const bool same = kana == text.written(i);
        folded[i] = id(same ? text[i] : kana);
        // A character that does not fold has the same id in both readings, which saves a second
        // lookup.
        written[i] = same ? folded[i] : id(text[i]);
    }
    const std::vector<uint32_t> foldedAt = patterns.folded.read(folded), writtenAt = patterns.written.read(written);
    std::string out;
    out.reserve(input.size());
    std::vector<Written> before;
    before.reserve(n);
    for (size_t i = 0; i < n;) {
        const CompiledRule* taken = nullptr;
        // The patterns as written that start here, walked down alongside the folded ones: the one as
        // long as a folded match, if any, is the text's exact spelling there.
        uint32_t exact = patterns.written.longest(writtenAt[i]);
        for (uint32_t node = patterns.folded.longest(foldedAt[i]); node != 0 && !taken;
             node = patterns.folded.endingBelow[node]) {
            const uint32_t length = patterns.folded.depth[node];
            while (exact != 0 && patterns.written.depth[exact] > length) exact = patterns.written.endingBelow[exact];
            std::optional<bool> alone;  // the same for every rule of the node
            for (uint32_t index = patterns.firstEnding[node]; index != noCharacter; index = patterns.nextEnding[index]) {
                const CompiledRule& rule = patterns.rules[index];
                // Equal nodes mean the text is spelled as the pattern, so no word boundary is
                // asked for. The order of the rules still counts: with ゴミ given before ごみ, a lone
                // 「ごみ」 takes the ゴミ rule by folding, while in 「ごみばこ」 that rule is passed over and
                // the exact ごみ rule applies.
                if (rule.spelling != exact) {
                    if (!alone) alone = foldedMatchStandsAlone(text, i, i + length, before);
                    if (!*alone) continue;
                }
                taken = &rule;
                break;
            }
        }
        if (!taken) {
            out += text.written(i);
            before.push_back({text.written(i), text[i]});
            ++i;
            continue;
        }
        out += taken->replacement;
        const SplitText& replacement = taken->replacementCharacters;
        // An empty replacement adds nothing, so the character before the removed match becomes the
        // left neighbour of the next one.
        for (size_t k = 0; k < replacement.size(); ++k) before.push_back({replacement.written(k), replacement[k]});
        i += taken->length;
    }
    return out;
}

}  // namespace varnoli
