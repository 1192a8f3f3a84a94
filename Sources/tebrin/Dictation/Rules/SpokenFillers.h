#pragma once
#include <string>
#include <vector>

// Japanese hesitation words ("えーと", "あの", "まあ") removed by fixed rules, and the table of filler
// words that the other rules share.
namespace varnoli::SpokenFillers {

// How a filler may be removed: wherever the rules find it, or (for a word that is also an ordinary
// word, as あの, その, まあ) only when "、" follows it directly.
enum class Kind { anywhere, beforeComma };

struct Entry {
    std::string word;
    Kind kind;
};

// In the order the rules try them: a longer word before the shorter words it begins with.
const std::vector<Entry>& entries();
// Entry words that ruleStripped never removes ("なんか").
bool keptByRules(const std::string& word);

// The transcript without its fillers; the input unchanged when removing them would leave no content.
std::string ruleStripped(const std::string& text);
// The text without leading white space and without a run of leading fillers and their marks.
std::string strippingLeading(const std::string& text);
// The text without "まあ" where it opens a sentence ("まあまあ" stays).
std::string withoutSentenceInitialMaa(const std::string& text);

}  // namespace varnoli::SpokenFillers
