#pragma once
#include "tebrin/Dictation/Rules/SplitText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnoli {

// The word dictionary's replacement rules (misheard spelling to correct spelling), applied to a
// transcript. Matching works on kana-folded text, so a row written in katakana also catches the
// word written in hiragana: an exact spelling is replaced wherever it stands, even inside a longer
// word; a match that holds only after folding is replaced only where it stands alone as a word. At
// one position the longest pattern wins, and replaced text is never looked at again, so rules do
// not chain. An immutable value: one instance may be used from any thread.
class Replacer {
public:
    struct Rule {
        std::string pattern;      // the misheard spelling
        std::string replacement;  // written verbatim in its place; may be empty
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    Replacer() = default;
    explicit Replacer(const std::vector<Rule>& rules);

    std::string apply(std::string_view text) const;
    // The number of rules given, rules with an empty pattern included.
    size_t ruleCount() const { return ruleCount_; }

    // Katakana U+30A1–U+30F6 and ヽ ヾ become the hiragana 0x60 below; every other character
    // (ー, ・, ヷ–ヺ, half-width katakana, a kana with a separate voicing mark) stays. The one-character
    // form takes one grapheme cluster.
    static std::string foldKana(std::string_view text);
    static std::string foldKanaCharacter(const std::string& character);

private:
    struct CompiledRule {
        std::vector<std::string> pattern;   // folded, canonical characters
        std::vector<std::string> spelling;  // the pattern as written, canonical characters
        std::string replacement;
        SplitText replacementCharacters;    // what later matches see before them
    };
    // The folded patterns as a tree of characters: walking it along the text from a position finds
    // every pattern that matches there, longest first, rules of equal length in the order given
    // (the order a bucket of rules by first character, sorted longest first, would try them).
    struct Patterns {
        std::vector<CompiledRule> rules;
        std::vector<std::vector<uint32_t>> endingAt;       // per node: the rules whose pattern ends there
        std::unordered_map<std::string, uint32_t> edges;   // node number, NUL, character -> node
        uint32_t child(uint32_t node, const std::string& character) const;
    };
    size_t ruleCount_ = 0;
    std::shared_ptr<const Patterns> patterns_;
};

}  // namespace varnoli
