#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The word dictionary's replacement rules of one dictation (misheard spelling to correct spelling).
// This build does not replace yet: apply() gives the text back unchanged until the dictionary
// replacement takes its place.
class Replacer {
public:
    struct Rule {
        std::string pattern;
        std::string replacement;
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    Replacer() = default;
    explicit Replacer(std::vector<Rule> rules) : ruleCount_(rules.size()), rules_(std::move(rules)) {}

    std::string apply(std::string_view text) const;
    size_t ruleCount() const { return ruleCount_; }

private:
    size_t ruleCount_ = 0;
    std::vector<Rule> rules_;
};

}  // namespace varnoli
