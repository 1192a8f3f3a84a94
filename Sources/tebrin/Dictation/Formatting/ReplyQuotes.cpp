/*
 * Strips one pair of quotation marks from around a model's reply, provided the original does not
 * itself begin with one of the listed opening marks. In every other case the reply goes back
 * exactly as it came, spaces included; only a stripped answer is trimmed.
 */
#include "tebrin/Dictation/Formatting/ReplyQuotes.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {
namespace {

// The quotation pairs a reply may come wrapped in, in the order they are tried.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> quotationPairs{{
    {"\"", "\""}, {"'", "'"}, {"\u201C", "\u201D"}, {"\u300C", "\u300D"}, {"\u300E", "\u300F"}}};

}  // namespace

std::string ReplyQuotes::unquoted(const std::string& reply, const std::string& original) {
    const std::vector<std::string> t = TranscriberText::characters(trimmed(reply));
    // Three characters are the least that leave something between two marks, so a bare pair stays
    // as it is.
    if (t.size() < 3) return reply;
    const std::vector<std::string> o = TranscriberText::characters(trimmed(original));
    if (o.empty()) return reply;
    for (const auto& [open, close] : quotationPairs)
        if (o.front() == open) return reply;
    auto pair = std::find_if(quotationPairs.begin(), quotationPairs.end(),
                             [&](const auto& candidate) { return t.front() == candidate.first; });
    if (pair == quotationPairs.end() || t.back() != pair->second) return reply;
    std::string inner;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        // A mark of the same pair inside means the outer two may belong to separate quotations:
        // "yes" or "no" would turn into yes" or "no.
        if (t[i] == pair->first || t[i] == pair->second) return reply;
        inner += t[i];
    }
    appLog().log(LogLevel::warn, "dropped the quotation marks the model wrapped its answer in");
    return trimmed(inner);
}

}  // namespace varnoli
