/*
 * Small decisions and values behind the popup's row actions, each computed from its arguments
 * without touching a window. The functions do not call one another; only the new row also draws on
 * the machine's identity and a fresh UUID.
 */
#include "tebrin/Popup/RowActions.h"

#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/MachineIdentity.h"

#include <algorithm>

namespace varnoli::RowActions {

ClipEntry derivedTextRow(const std::string& text, int64_t nowMs) {
    // Fields not set here keep ClipEntry's defaults, so no pin or file data of a source row is
    // carried over.
    ClipEntry row;
    row.kind = "text";
    row.tsms = nowMs;
    row.cid = ContentID::text(text);
    row.owner = MachineIdentity::owner();
    row.text = text;
    row.uid = newUUID();
    return row;
}

// The count is tested first because std::clamp needs its lower bound not above its upper one. With
// 3 rows, near 5 gives 2 and near -2 gives 0.
int nearestRow(int near, int count) { return count <= 0 ? -1 : std::clamp(near, 0, count - 1); }

bool isTextRow(const ClipEntry& row) { return row.kind == "text" && row.text.has_value(); }

bool isNamedPin(const ClipEntry& row) { return row.pin && row.pin->displayName && !row.pin->displayName->empty(); }

bool isBlank(std::string_view text) {
    // ASCII white space, the no-break space and the ideographic space count as blank.
    size_t at = 0;
    // Steps by whole UTF-8 sequences: U+00A0 takes two bytes, the others below three. An empty
    // text never enters the loop and is blank.
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++at;
        } else if (text.substr(at, 2) == "\u00a0") {
            at += 2;
        } else if (text.substr(at, 3) == "\u3000" || text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029") {
            at += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::string namePreview(const std::vector<std::string>& names) {
    std::string joined;
    const std::string separator = L10n::localized("settings.pins.nameSeparator");
    for (size_t i = 0; i < names.size() && i < 3; ++i) {
        if (i > 0) joined += separator;
        joined += L10n::localized("settings.pins.nameQuote", {names[i]});
    }
    if (names.size() <= 3) return joined;
    // Five names give the first three, quoted and joined, with a remaining count of 2.
    return L10n::localized("settings.pins.nameMore", {joined, int64_t(names.size() - 3)});
}

bool clickPastes(const Click& click) {
    // A movement of exactly clickSlop still counts as a click.
    if (click.contextClick || click.extending || click.selectedCount != 1 || click.moved > clickSlop) return false;
    return click.clickedRow >= 0 && click.clickedRow < click.rowCount && !click.editing &&
           click.clickedRow == click.selectedRow;
}

}  // namespace varnoli::RowActions
