#include "tebrin/Dictation/Rules/Replacer.h"

#include "tebrin/Dictation/Rules/SplitText.h"

#include <algorithm>
#include <array>

namespace varnoli {
namespace {

using RuleText::singleIn;

// The classes of the boundary rules: one-scalar characters only, so a kana with a separate voicing
// mark belongs to neither. ー and ・ are not katakana here.
bool isHiragana(const std::string& c) { return singleIn(c, 0x3041, 0x3096) || singleIn(c, 0x309D, 0x309E); }
bool isKatakana(const std::string& c) { return singleIn(c, 0x30A1, 0x30FA) || singleIn(c, 0x30FD, 0x30FE); }
bool isKatakanaOrLong(const std::string& c) { return isKatakana(c) || c == "ー"; }

using Word = std::vector<std::string>;

Word charactersOf(std::string_view text) { return SplitText(text).all(); }

// Particles that may stand before a word written in hiragana, and after it.
const std::vector<Word>& leftParticles() {
    static const std::vector<Word> table = [] {
        std::vector<Word> words;
        for (const char* p : {"が", "の", "を", "は", "に", "と", "も", "で", "へ", "や", "から", "まで", "より"})
            words.push_back(charactersOf(p));
        return words;
    }();
    return table;
}
const std::vector<Word>& rightParticles() {
    static const std::vector<Word> table = [] {
        std::vector<Word> words = leftParticles();
        for (const char* p : {"って", "さん", "さま", "くん", "ちゃん"}) words.push_back(charactersOf(p));
        return words;
    }();
    return table;
}

// One character of the output written so far: as written (for its class) and canonical (to compare).
struct Written {
    const std::string* written;
    const std::string* canonical;
};

bool endsWith(const std::vector<Written>& before, const Word& word) {
    if (before.size() < word.size()) return false;
    const size_t from = before.size() - word.size();
    for (size_t k = 0; k < word.size(); ++k)
        if (*before[from + k].canonical != word[k]) return false;
    return true;
}

bool leftStandsAlone(const std::string& first, const std::vector<Written>& before) {
    if (isKatakana(first)) return before.empty() || !isKatakanaOrLong(*before.back().written);
    if (!isHiragana(first)) return true;
    if (before.empty() || !RuleText::isLetterOrNumber(*before.back().written)) return true;
    for (const Word& particle : leftParticles()) {
        if (!endsWith(before, particle)) continue;
        if (before.size() == particle.size()) continue;
        const std::string& front = *before[before.size() - particle.size() - 1].written;
        if (RuleText::isLetterOrNumber(front) && !isHiragana(front)) return true;
    }
    return false;
}

bool rightStandsAlone(const SplitText& text, size_t end) {
    if (end == text.size()) return true;
    const std::string& last = text.written(end - 1);
    const std::string& next = text.written(end);
    if (isKatakana(last)) return !isKatakanaOrLong(next);
    if (!isHiragana(last)) return true;
    if (!isHiragana(next) && next != "ー") return true;
    for (const Word& particle : rightParticles()) {
        if (end + particle.size() > text.size()) continue;
        if (std::equal(particle.begin(), particle.end(), text.all().begin() + ptrdiff_t(end))) return true;
    }
    return false;
}

// Whether a match that holds only after folding stands alone as a word, judged by the kana around
// it in the transcript and by the output written before it.
bool foldedMatchStandsAlone(const SplitText& text, size_t from, size_t to, const std::vector<Written>& before) {
    return leftStandsAlone(text.written(from), before) && rightStandsAlone(text, to);
}

}  // namespace

std::string Replacer::foldKanaCharacter(const std::string& character) {
    auto scalar = RuleText::singleScalar(character);
    if (scalar && ((*scalar >= 0x30A1 && *scalar <= 0x30F6) || *scalar == 0x30FD || *scalar == 0x30FE))
        return RuleText::utf8(*scalar - 0x60);
    return character;
}

std::string Replacer::foldKana(std::string_view text) {
    SplitText characters(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < characters.size(); ++i) out += foldKanaCharacter(characters.written(i));
    return out;
}

namespace {
std::string edgeKey(uint32_t node, const std::string& character) {
    return std::to_string(node) + '\0' + character;
}
}  // namespace

uint32_t Replacer::Patterns::child(uint32_t node, const std::string& character) const {
    auto found = edges.find(edgeKey(node, character));
    return found == edges.end() ? 0 : found->second;
}

Replacer::Replacer(const std::vector<Rule>& rules) : ruleCount_(rules.size()) {
    auto patterns = std::make_shared<Patterns>();
    patterns->endingAt.emplace_back();  // the root, node 0
    for (const Rule& rule : rules) {
        if (rule.pattern.empty()) continue;
        CompiledRule compiled{charactersOf(RuleText::composed(foldKana(rule.pattern))), charactersOf(rule.pattern),
                              rule.replacement, SplitText(rule.replacement)};
        uint32_t node = 0;
        for (const std::string& character : compiled.pattern) {
            auto [edge, added] = patterns->edges.try_emplace(edgeKey(node, character), uint32_t(patterns->endingAt.size()));
            if (added) patterns->endingAt.emplace_back();
            node = edge->second;
        }
        patterns->endingAt[node].push_back(uint32_t(patterns->rules.size()));
        patterns->rules.push_back(std::move(compiled));
    }
    patterns_ = std::move(patterns);
}

std::string Replacer::apply(std::string_view input) const {
    if (ruleCount_ == 0 || input.empty() || !patterns_ || patterns_->rules.empty()) return std::string(input);
    const SplitText text(input);
    const size_t n = text.size();
    std::vector<std::string> folded(n);
    for (size_t i = 0; i < n; ++i) {
        std::string kana = foldKanaCharacter(text.written(i));
        folded[i] = kana == text.written(i) ? text[i] : std::move(kana);
    }
    std::string out;
    out.reserve(input.size());
    std::vector<Written> before;
    before.reserve(n);
    std::vector<uint32_t> matching;  // nodes along the text whose patterns match, shortest first
    for (size_t i = 0; i < n;) {
        matching.clear();
        uint32_t node = 0;
        for (size_t k = i; k < n && (node = patterns_->child(node, folded[k])); ++k)
            if (!patterns_->endingAt[node].empty()) matching.push_back(node);
        const CompiledRule* taken = nullptr;
        for (auto at = matching.rbegin(); at != matching.rend() && !taken; ++at)
            for (uint32_t index : patterns_->endingAt[*at]) {
                const CompiledRule& rule = patterns_->rules[index];
                const bool exact = i + rule.spelling.size() <= n &&
                                   std::equal(rule.spelling.begin(), rule.spelling.end(), text.all().begin() + ptrdiff_t(i));
                if (exact || foldedMatchStandsAlone(text, i, i + rule.pattern.size(), before)) {
                    taken = &rule;
                    break;
                }
            }
        if (!taken) {
            out += text.written(i);
            before.push_back({&text.written(i), &text[i]});
            ++i;
            continue;
        }
        out += taken->replacement;
        const SplitText& replacement = taken->replacementCharacters;
        for (size_t k = 0; k < replacement.size(); ++k) before.push_back({&replacement.written(k), &replacement[k]});
        i += taken->pattern.size();
    }
    return out;
}

}  // namespace varnoli
