#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The one-for-one word fixes a formatting model made to misheard words: runs of kanji or of
// katakana of the transcript aligned with the result's, and the short runs replaced one for one.
namespace MisreadingFix {

enum class StepKind { replaced, matched, other };
struct Step {
    StepKind kind = StepKind::other;
    std::string source, result;  // for `replaced` and `matched`
};
struct Substitution {
    std::string spoken, written;
};

std::vector<std::string> contentRuns(std::string_view text);
std::vector<Step> alignment(const std::vector<std::string>& source, const std::vector<std::string>& result);
// None when either text has no runs or more than 800.
std::vector<Substitution> substitutions(std::string_view from, std::string_view to);

}  // namespace MisreadingFix

// A katakana word whose last sound the recogniser doubled (ボタンン), where the result has it once.
namespace ExtraSound {

std::string fixedSource(std::string_view source, std::string_view result);

}  // namespace ExtraSound
}  // namespace varnoli
