#include "tebrin/Dictation/Rules/Replacer.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <algorithm>
#include <bit>
#include <array>
#include <limits>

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

bool leftStandsAlone(std::string_view first, const std::vector<Written>& before) {
    if (isKatakana(first)) return before.empty() || !isKatakanaOrLong(before.back().written);
    if (!isHiragana(first)) return true;
    if (before.empty() || !RuleText::isLetterOrNumber(before.back().written)) return true;
    for (const CharacterList& particle : leftParticles()) {
        if (!endsWith(before, particle) || before.size() == particle.size()) continue;
        std::string_view front = before[before.size() - particle.size() - 1].written;
        if (RuleText::isLetterOrNumber(front) && !isHiragana(front)) return true;
    }
    return false;
}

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

std::string_view Replacer::foldKanaCharacter(std::string_view character) {
    // The hiragana that katakana fold to, by scalar from U+3041.
    static const std::array<std::string, 0x5E> hiragana = [] {
        std::array<std::string, 0x5E> table;
        for (char32_t c = 0x3041; c <= 0x309E; ++c) table[c - 0x3041] = RuleText::utf8(c);
        return table;
    }();
    auto scalar = RuleText::singleScalar(character);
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

size_t Replacer::Edges::slot(uint64_t key) const {
    // Fibonacci hashing: the top bits of the product, as many as the table's size needs.
    size_t at = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(keys_.size())));
    while (keys_[at] != 0 && keys_[at] != key + 1) at = (at + 1) & (keys_.size() - 1);
    return at;
}

uint32_t Replacer::Edges::find(uint64_t key) const {
    if (keys_.empty()) return 0;
    const size_t at = slot(key);
    return keys_[at] == 0 ? 0 : children_[at];
}

std::pair<uint32_t, bool> Replacer::Edges::insert(uint64_t key, uint32_t next) {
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
    if (keys_[at] != 0) return {children_[at], false};
    keys_[at] = key + 1;
    children_[at] = next;
    ++count_;
    return {next, true};
}

uint32_t Replacer::Patterns::characterId(std::string_view character) {
    auto found = characterIds.find(character);
    if (found != characterIds.end()) return found->second;
    return characterIds.emplace(std::string(character), uint32_t(characterIds.size())).first->second;
}

Replacer::Replacer(const std::vector<Rule>& rules) : ruleCount_(rules.size()) {
    auto patterns = std::make_shared<Patterns>();
    patterns->firstEnding.push_back(noCharacter);  // the root, node 0
    patterns->lastEnding.push_back(noCharacter);
    for (const Rule& rule : rules) {
        if (rule.pattern.empty()) continue;
        // Folding maps one scalar to one scalar, so the folded pattern has the pattern's characters.
        const SplitText pattern(rule.pattern);
        CompiledRule& compiled = patterns->rules.emplace_back();
        compiled.length = pattern.size();
        compiled.spelling = RuleText::joined(pattern.all(), 0, pattern.size());
        compiled.replacement = rule.replacement;
        compiled.replacementCharacters = SplitText(std::string_view(compiled.replacement));
        uint32_t node = 0;
        for (size_t k = 0; k < pattern.size(); ++k) {
            std::string_view kana = foldKanaCharacter(pattern.written(k));
            const uint32_t character = patterns->characterId(kana == pattern.written(k) ? pattern[k] : kana);
            auto [child, added] = patterns->edges.insert(uint64_t(node) << 32 | character,
                                                         uint32_t(patterns->firstEnding.size()));
            if (added) {
                patterns->firstEnding.push_back(noCharacter);
                patterns->lastEnding.push_back(noCharacter);
            }
            node = child;
        }
        const uint32_t index = uint32_t(patterns->rules.size() - 1);
        patterns->nextEnding.push_back(noCharacter);
        if (patterns->lastEnding[node] == noCharacter) patterns->firstEnding[node] = index;
        else patterns->nextEnding[patterns->lastEnding[node]] = index;
        patterns->lastEnding[node] = index;
    }
    patterns->lastEnding = {};
    patterns_ = std::move(patterns);
}

std::string Replacer::apply(std::string_view input) const {
    if (ruleCount_ == 0 || input.empty() || !patterns_ || patterns_->rules.empty()) return std::string(input);
    const Patterns& patterns = *patterns_;
    const SplitText text(input);
    const size_t n = text.size();
    // Each character folded, by its number among the patterns' characters (none for a character no
    // pattern holds).
    std::vector<uint32_t> folded(n);
    for (size_t i = 0; i < n; ++i) {
        std::string_view kana = foldKanaCharacter(text.written(i));
        auto found = patterns.characterIds.find(kana == text.written(i) ? text[i] : kana);
        folded[i] = found == patterns.characterIds.end() ? noCharacter : found->second;
    }
    std::string out;
    out.reserve(input.size());
    std::vector<Written> before;
    before.reserve(n);
    std::vector<uint32_t> matching;  // nodes along the text whose patterns match, shortest first
    for (size_t i = 0; i < n;) {
        matching.clear();
        uint32_t node = 0;
        for (size_t k = i; k < n && folded[k] != noCharacter; ++k) {
            node = patterns.edges.find(uint64_t(node) << 32 | folded[k]);
            if (node == 0) break;
            if (patterns.firstEnding[node] != noCharacter) matching.push_back(node);
        }
        const CompiledRule* taken = nullptr;
        for (auto at = matching.rbegin(); at != matching.rend() && !taken; ++at)
            for (uint32_t index = patterns.firstEnding[*at]; index != noCharacter; index = patterns.nextEnding[index]) {
                const CompiledRule& rule = patterns.rules[index];
                const bool exact = RuleText::spellsAt(text.all(), i, rule.spelling) == rule.length;
                if (exact || foldedMatchStandsAlone(text, i, i + rule.length, before)) {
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
        for (size_t k = 0; k < replacement.size(); ++k) before.push_back({replacement.written(k), replacement[k]});
        i += taken->length;
    }
    return out;
}

}  // namespace varnoli
