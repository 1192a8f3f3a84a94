// A spoken restart: 「明日、いや、明後日行きます」 said as 「明後日行きます」.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include <algorithm>

namespace varnoli::DriftGuard {
namespace {

// Every spelling of the restatement markers with and without commas around them, longest first.
const std::vector<std::string>& restartMarkers() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> variants;
        for (std::string_view marker : {"、いや、", "じゃなくて", "じゃなく", "ではなくて", "ではなく", "違う、", "間違えた、",
                                        "間違えました、", "訂正、"}) {
            const bool commaBefore = marker.starts_with("、"), commaAfter = marker.ends_with("、");
            std::string_view core = marker;
            if (commaBefore) core.remove_prefix(std::string_view("、").size());
            if (commaAfter) core.remove_suffix(std::string_view("、").size());
            const std::vector<std::string> prefixes = commaBefore ? std::vector<std::string>{"、", ","}
                                                                  : std::vector<std::string>{"", "、", ","};
            const std::vector<std::string> suffixes = commaAfter ? std::vector<std::string>{"、", ","}
                                                                 : std::vector<std::string>{"", "、", ","};
            for (const std::string& prefix : prefixes)
                for (const std::string& suffix : suffixes) {
                    std::string variant = prefix + std::string(core) + suffix;
                    if (std::find(variants.begin(), variants.end(), variant) == variants.end()) variants.push_back(variant);
                }
        }
        std::stable_sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
            return SplitText(a).size() > SplitText(b).size();
        });
        return variants;
    }();
    return table;
}

// Each remainder is compared whole with the result; a dictation with more restart markers than
// this is not a restart but a hostile text, and its later markers are not tried.
constexpr size_t maximumTries = 64;

}  // namespace

std::optional<std::string> exactRestartRemainder(std::string_view source, std::string_view result) {
    const SplitText text(source);
    size_t tries = 0;
    for (const std::string& marker : restartMarkers())
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t length = text.spells(i, marker);
            if (!length) continue;
            if (++tries > maximumTries) return std::nullopt;
            size_t f = i;
            while (f > 0 && !isSentenceBreak(text[f - 1])) --f;
            std::string remainder = text.text(0, f) + text.text(i + length, text.size());
            if (unitsAreEquivalent(remainder, result)) return remainder;
        }
    return std::nullopt;
}

}  // namespace varnoli::DriftGuard
