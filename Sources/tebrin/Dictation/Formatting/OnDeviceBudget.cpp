#include "tebrin/Dictation/Formatting/OnDeviceBudget.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <algorithm>

namespace varnoli::OnDeviceBudget {
namespace {

// Fewer tokens than these say more of the runtime's fixed costs than of its speed.
constexpr int64_t fewestPromptTokens = 32;
constexpr int64_t fewestAnswerTokens = 8;
// An answer of a few words still needs its end-of-turn tokens and a little slack.
constexpr int64_t answerSlack = 64;

}  // namespace

size_t estimatedTokens(const std::string& text) { return SplitText(text).size(); }

int64_t answerTokenLimit(const std::string& prompt) {
    return std::min<int64_t>(maxAnswerTokens, static_cast<int64_t>(estimatedTokens(prompt)) + answerSlack);
}

double deadlineSeconds(const Speeds& speeds, size_t unreadPromptTokens, int64_t answerTokens, double floorSeconds) {
    const double reading = speeds.reading.value_or(assumedReading);
    const double writing = speeds.writing.value_or(assumedWriting);
    const double needed = static_cast<double>(unreadPromptTokens) / reading + static_cast<double>(answerTokens) / writing;
    return std::max(floorSeconds, margin * needed);
}

Speeds measured(Speeds before, const Timings& timings) {
    if (timings.promptTokens >= fewestPromptTokens && timings.promptMs > 0)
        before.reading = static_cast<double>(timings.promptTokens) * 1000 / timings.promptMs;
    if (timings.answerTokens >= fewestAnswerTokens && timings.answerMs > 0)
        before.writing = static_cast<double>(timings.answerTokens) * 1000 / timings.answerMs;
    return before;
}

}  // namespace varnoli::OnDeviceBudget
