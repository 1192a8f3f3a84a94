#pragma once
#include "tebrin/Dictation/Common/SplitText.h"

#include <cstdint>
#include <deque>
#include <functional>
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
    // The folded character: a constant, or the character itself.
    static std::string_view foldKanaCharacter(std::string_view character);

private:
    struct CompiledRule {
        size_t length = 0;       // characters in the pattern, folded or not
        uint32_t spelling = 0;   // the node of the pattern as written, in `Patterns::written`
        std::string replacement;
        SplitText replacementCharacters;  // views into `replacement`: what later matches see before them
    };
    struct TransparentHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The tree's edges, node << 32 | character id -> node, in one open-addressed table.
    class Edges {
    public:
        // The child, or 0 (the root, which is nobody's child) when there is none.
        uint32_t find(uint64_t key) const;
        // The child, added as `next` when missing; whether it was added.
        std::pair<uint32_t, bool> insert(uint64_t key, uint32_t next);

    private:
        size_t slot(uint64_t key) const;
        std::vector<uint64_t> keys_;  // key + 1; 0 marks a free slot
        std::vector<uint32_t> children_;
        size_t count_ = 0;
    };
    // Patterns as a tree of their characters read backwards, with failure links: read once along
    // the text from its end, it gives at every position each pattern that starts there, longest
    // first, in time linear in the text however long the patterns (walking a forward tree from every
    // position would cost the text's length times the longest pattern's).
    struct Automaton {
        Edges edges;
        std::vector<uint32_t> depth{0}, parent{0}, character{0}, failure{0};
        std::vector<bool> ends{false};     // a pattern ends at the node
        std::vector<uint32_t> endingBelow; // the next node down the failure links where one ends, or 0
        // The node of a pattern given as character ids, added when missing.
        uint32_t add(const std::vector<uint32_t>& characters);
        void link();
        // Per position, the node read there: the longest text from the position on that ends a pattern.
        std::vector<uint32_t> read(const std::vector<uint32_t>& characters) const;
        // The longest pattern at a node read there, then the next shorter ones; 0 when none is left.
        uint32_t longest(uint32_t node) const { return ends[node] ? node : endingBelow[node]; }
    };
    struct Patterns {
        std::deque<CompiledRule> rules;  // a deque: a rule's characters point into the rule
        std::unordered_map<std::string, uint32_t, TransparentHash, std::equal_to<>> characterIds;
        Automaton folded;   // the patterns kana-folded
        Automaton written;  // the patterns as written (canonical), to tell an exact match
        // Per folded node, the first rule whose pattern ends there; per rule, the next one ending at
        // the same node, in the order given (noRule ends the list).
        std::vector<uint32_t> firstEnding;
        std::vector<uint32_t> nextEnding;
        uint32_t characterId(std::string_view character);
    };
    size_t ruleCount_ = 0;
    std::shared_ptr<const Patterns> patterns_;
};

}  // namespace varnoli
