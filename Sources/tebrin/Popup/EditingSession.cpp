#include "tebrin/Popup/EditingSession.h"

#include "tebrin/Foundations/Characters.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Popup/RowActions.h"

namespace varnoli::Editing {
namespace {

bool hasLineBreak(std::string_view text) {
    return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos ||
           text.find("\u2028") != std::string_view::npos || text.find("\u2029") != std::string_view::npos;
}

}  // namespace

bool fitsInlineText(const ClipEntry& row, std::string_view text) {
    if (RowActions::isNamedPin(row) || hasLineBreak(text)) return false;
    return !Characters::cut(text, inlineMaximumCharacters).has_value();
}

bool fitsInlineWidth(double textWidth, double labelWidth) {
    return labelWidth > 0 && textWidth <= labelWidth - inlineWidthMargin;
}

bool acceptsInlineValue(std::string_view value) { return !RowActions::isBlank(value) && !hasLineBreak(value); }

bool acceptsPreviewValue(std::string_view value) { return !RowActions::isBlank(value); }

}  // namespace varnoli::Editing
