#include "TebrinAPI/Pins/FractionalIndex.h"

#include <algorithm>

namespace varnoli::FractionalIndex {
namespace {

// Digit value of a character; `otherwise` for a character that is not a digit.
int valueOf(char c, int otherwise) {
    size_t at = digits.find(c);
    return at == std::string_view::npos ? otherwise : static_cast<int>(at);
}

// The digits of a key strictly between `a` (read as padded with "0") and `b` (none = 1.0).
std::string midpoint(std::string_view a, std::optional<std::string_view> b) {
    if (b && !b->empty()) {
        size_t i = 0;
        while (i < b->size() && (i < a.size() ? a[i] : '0') == (*b)[i]) ++i;
        if (i == b->size()) {
            std::string_view rest = a.size() > i ? a.substr(i) : std::string_view();
            return std::string(*b) + midpoint(rest, std::nullopt);
        }
        if (i > 0) {
            std::string_view rest = a.size() > i ? a.substr(i) : std::string_view();
            return std::string(b->substr(0, i)) + midpoint(rest, b->substr(i));
        }
    }
    int dA = a.empty() ? 0 : valueOf(a[0], 0);
    int dB = (b && !b->empty()) ? valueOf((*b)[0], base) : base;
    if (dB - dA >= 2) return std::string(1, digits[static_cast<size_t>((dA + dB) / 2)]);
    if (b && b->size() > 1) return std::string(1, (*b)[0]);
    std::string_view rest = a.empty() ? std::string_view() : a.substr(1);
    return std::string(1, digits[static_cast<size_t>(dA)]) + midpoint(rest, std::nullopt);
}

}  // namespace

bool isValid(std::string_view key) {
    if (key.empty() || key.back() == '0') return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return digits.find(c) != std::string_view::npos; });
}

std::optional<std::string> between(const std::optional<std::string>& lower, const std::optional<std::string>& upper) {
    if (lower && !isValid(*lower)) return std::nullopt;
    if (upper && !isValid(*upper)) return std::nullopt;
    std::string_view a = lower ? std::string_view(*lower) : std::string_view();
    if (upper && !(a < std::string_view(*upper))) return std::nullopt;
    if (upper) return midpoint(a, std::string_view(*upper));
    return midpoint(a, std::nullopt);
}

std::vector<std::string> spread(int count, const std::optional<std::string>& lower, const std::optional<std::string>& upper) {
    if (count <= 0) return {};
    std::optional<std::string> middle = between(lower, upper);
    if (!middle) return {};
    int left = (count - 1) / 2;
    int right = count - 1 - left;
    std::vector<std::string> keys = spread(left, lower, middle);
    keys.push_back(*middle);
    std::vector<std::string> upperHalf = spread(right, middle, upper);
    keys.insert(keys.end(), upperHalf.begin(), upperHalf.end());
    return keys;
}

namespace {

// Positions of the longest strictly increasing run of valid keys, ascending. Patience sorting with a
// lower-bound search, so of equal keys the later one is kept.
std::vector<size_t> longestIncreasingRun(const std::vector<std::optional<std::string>>& keys) {
    std::vector<size_t> tops;
    std::vector<std::optional<size_t>> predecessor(keys.size());
    for (size_t at = 0; at < keys.size(); ++at) {
        if (!keys[at] || !isValid(*keys[at])) continue;
        const std::string& key = *keys[at];
        size_t low = 0, high = tops.size();
        while (low < high) {
            size_t mid = (low + high) / 2;
            if (*keys[tops[mid]] < key) low = mid + 1; else high = mid;
        }
        if (low > 0) predecessor[at] = tops[low - 1];
        if (low == tops.size()) tops.push_back(at); else tops[low] = at;
    }
    std::vector<size_t> kept;
    for (std::optional<size_t> at = tops.empty() ? std::nullopt : std::optional(tops.back()); at; at = predecessor[*at]) {
        kept.push_back(*at);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

}  // namespace

std::vector<std::string> repair(const std::vector<std::optional<std::string>>& keys) {
    std::vector<std::string> result;
    result.reserve(keys.size());
    for (const auto& key : keys) result.push_back(key.value_or(""));

    std::vector<size_t> kept = longestIncreasingRun(keys);
    kept.push_back(keys.size());  // sentinel: closes the gap after the last kept key
    size_t gapStart = 0;
    std::optional<std::string> previous;
    for (size_t at : kept) {
        std::optional<std::string> next = at < keys.size() ? keys[at] : std::nullopt;
        std::vector<std::string> fill = spread(static_cast<int>(at - gapStart), previous, next);
        std::copy(fill.begin(), fill.end(), result.begin() + static_cast<std::ptrdiff_t>(gapStart));
        previous = next;
        gapStart = at + 1;
    }
    return result;
}

}  // namespace varnoli::FractionalIndex
