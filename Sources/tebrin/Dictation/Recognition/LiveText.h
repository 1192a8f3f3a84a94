#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace varnoli {

// One live-preview update: the whole preview text and how many of its leading characters (grapheme
// clusters) will not change any more.
struct LiveText {
    std::string text;
    size_t settled = 0;
    friend bool operator==(const LiveText&, const LiveText&) = default;

    // `full` as the text, settled as far as it begins with `settled` (compared by canonical
    // equivalence), never beyond its own length.
    static LiveText joined(std::string_view settled, std::string_view full);
};

}  // namespace varnoli
