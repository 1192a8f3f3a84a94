#pragma once
#include "tebrin/Popup/SearchHighlight.h"

#include <optional>
#include <string>
#include <vector>

// What one row of the popup's list says: the label's runs with the search matches to highlight,
// the thumbnail column's width and the star's tint. The widgets only draw it.
namespace varnoli::HistoryItemLabel {

// Between a favourite's name (or another machine's label) and the content.
inline constexpr const char* separator = "  \u2014  ";

struct Label {
    std::string text;                 // the whole label, name run, separator and content
    int nameLength = 0;               // UTF-16 units of the name run (0 without a name)
    int contentStart = 0;             // UTF-16 offset of the content run
    std::vector<SearchHighlight::Range> highlights;  // UTF-16 ranges of the whole label
    bool plain = true;                // no name and no match: drawn in the label's own look
    bool hiddenMatch = false;         // searched, but neither run shows a match
    bool operator==(const Label&) const = default;
};

Label build(const std::optional<std::string>& namePart, const std::string& contentPart,
            const std::vector<std::string>& highlightTerms);

// The thumbnail column: the image scaled to 20 points high, at most 64 wide, plus a 6-point gap;
// 0 without an image or with one of no height.
double thumbnailWidth(std::optional<double> width, std::optional<double> height);

enum class StarTint { tertiary, selectedDim, yellow, selected };
StarTint starTint(bool pinned, bool emphasized);

}  // namespace varnoli::HistoryItemLabel
