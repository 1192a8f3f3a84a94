#include "tebrin/Popup/PasteJoin.h"

#include "tebrin/History/ClipEntry.h"

#include <algorithm>

namespace varnoli::PasteJoins {

const char* name(PasteJoin join) {
    switch (join) {
    case PasteJoin::newline: return "newline";
    case PasteJoin::blankLine: return "blankLine";
    case PasteJoin::space: return "space";
    case PasteJoin::tab: return "tab";
    case PasteJoin::comma: return "comma";
    case PasteJoin::none: return "none";
    }
    return "none";
}

const char* separator(PasteJoin join) {
    switch (join) {
    case PasteJoin::newline: return "\n";
    case PasteJoin::blankLine: return "\n\n";
    case PasteJoin::space: return " ";
    case PasteJoin::tab: return "\t";
    case PasteJoin::comma: return ", ";
    case PasteJoin::none: return "";
    }
    return "";
}

bool canJoin(const std::vector<ClipEntry>& rows) {
    return rows.size() >= 2 &&
           std::all_of(rows.begin(), rows.end(), [](const ClipEntry& row) { return row.kind == "text" && row.text; });
}

std::optional<std::string> join(PasteJoin join, const std::vector<ClipEntry>& rows) {
    if (!canJoin(rows)) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) joined += separator(join);
        joined += *rows[i].text;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

}  // namespace varnoli::PasteJoins
