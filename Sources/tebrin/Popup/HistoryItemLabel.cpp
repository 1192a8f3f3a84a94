#include "tebrin/Popup/HistoryItemLabel.h"

#include <algorithm>

namespace varnoli::HistoryItemLabel {
namespace {

// UTF-16 units of a UTF-8 text: four-byte sequences take two, the others one.
int utf16Length(const std::string& text) {
    int units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

Label build(const std::optional<std::string>& namePart, const std::string& contentPart,
            const std::vector<std::string>& highlightTerms) {
    Label label;
    std::vector<SearchHighlight::Range> nameRanges;
    if (namePart) nameRanges = SearchHighlight::ranges(*namePart, highlightTerms);
    std::vector<SearchHighlight::Range> contentRanges = SearchHighlight::ranges(contentPart, highlightTerms);
    label.hiddenMatch = !highlightTerms.empty() && nameRanges.empty() && contentRanges.empty();
    if (!namePart && contentRanges.empty()) {
        label.text = contentPart;
        return label;
    }
    label.plain = false;
    if (namePart) {
        label.nameLength = utf16Length(*namePart);
        label.text = *namePart + separator;
        label.contentStart = utf16Length(label.text);
    }
    label.text += contentPart;
    label.highlights = nameRanges;
    for (auto range : contentRanges) {
        range.location += label.contentStart;
        label.highlights.push_back(range);
    }
    return label;
}

double thumbnailWidth(std::optional<double> width, std::optional<double> height) {
    if (!width || !height || *height <= 0) return 0;
    return std::min(*width * 20 / *height, 64.0) + 6;
}

StarTint starTint(bool pinned, bool emphasized) {
    if (pinned) return emphasized ? StarTint::selected : StarTint::yellow;
    return emphasized ? StarTint::selectedDim : StarTint::tertiary;
}

}  // namespace varnoli::HistoryItemLabel
