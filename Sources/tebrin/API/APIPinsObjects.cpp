// The favourites as the MCP tools read and change them: listing, adding a text, renaming or
// editing one, and reordering.
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/MCPOutcomes.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"

#include <algorithm>

namespace varnoli {
namespace {

using json = nlohmann::json;

constexpr size_t maxFavouriteTextBytes = 102400;

}  // namespace

json APIServer::pinsListObject() {
    json items = json::array();
    std::vector<ClipEntry> favourites = history_.pinned();
    for (size_t i = 0; i < favourites.size(); ++i) {
        const ClipEntry& favourite = favourites[i];
        json entry = entryObject(favourite, false, false);
        json item{{"uid", favourite.uid},
                  {"kind", favourite.kind},
                  {"position", int64_t(i)},
                  {"preview", entry.value("preview", std::string())},
                  {"redacted", entry.value("redacted", false)}};
        if (favourite.pin && favourite.pin->displayName) item["name"] = *favourite.pin->displayName;
        items.push_back(std::move(item));
    }
    return {{"items", std::move(items)}};
}

MCPWriteOutcome APIServer::pinAddTextObject(const std::string& text, const std::optional<std::string>& name) {
    if (!settings().apiAllowWrite) return MCPWriteOutcome::disabled(false);
    if (text.size() > maxFavouriteTextBytes)
        return MCPWriteOutcome::refused("the text is over the 100 KB limit for a favourite added this way.");
    Unsaved unsaved;
    if (!history_.addPinnedText(text, name, &unsaved))
        return MCPWriteOutcome::refused("the favourite could not be added.");
    if (unsaved) return MCPWriteOutcome::notSaved(*unsaved, true);
    // The favourite is found again by its content, not by the position the add reported: others may
    // have moved the list in between, and the answer must name this favourite.
    const std::string cid = ContentID::text(text);
    std::vector<ClipEntry> favourites = history_.pinned();
    for (size_t i = 0; i < favourites.size(); ++i)
        if (favourites[i].cid == cid)
            return MCPWriteOutcome::success({{"uid", favourites[i].uid}, {"pinned", true}, {"position", int64_t(i)}});
    return MCPWriteOutcome::refused("the favourite could not be added.");
}

MCPWriteOutcome APIServer::pinUpdateObject(const std::string& uid, const std::optional<std::string>& name,
                                           const std::optional<std::string>& text) {
    if (!settings().apiAllowWrite) return MCPWriteOutcome::disabled(false);
    const std::string notText = "entry " + uid + " is not a text favourite, so only its name can be changed.";
    // A first look for the refusals that do not depend on the rest of the history; the edit itself
    // looks the favourite up again and checks it in the same step as it changes it.
    std::vector<ClipEntry> favourites = history_.pinned();
    auto found = std::find_if(favourites.begin(), favourites.end(), [&](const ClipEntry& row) { return row.uid == uid; });
    if (found == favourites.end()) return MCPWriteOutcome::notFound();
    if (text) {
        if (found->kind != ContentID::kindText) return MCPWriteOutcome::refused(notText);
        if (text->size() > maxFavouriteTextBytes)
            return MCPWriteOutcome::refused("the text is over the 100 KB limit for a favourite edited this way.");
    }
    Unsaved unsaved;
    const History::PinnedEdit edit = history_.updatePinned(uid, text, name, &unsaved);
    if (unsaved) return MCPWriteOutcome::notSaved(*unsaved, true);
    switch (edit) {
    case History::PinnedEdit::notFound: return MCPWriteOutcome::notFound();
    case History::PinnedEdit::notText: return MCPWriteOutcome::refused(notText);
    case History::PinnedEdit::conflict:
        return MCPWriteOutcome::refused("another entry in the history already has exactly this text.");
    case History::PinnedEdit::updated: return MCPWriteOutcome::success({{"uid", uid}, {"updated", true}});
    case History::PinnedEdit::unchanged: return MCPWriteOutcome::success({{"uid", uid}, {"updated", false}});
    }
    return MCPWriteOutcome::notFound();
}

MCPWriteOutcome APIServer::pinsReorderObject(const std::vector<std::string>& uids) {
    if (!settings().apiAllowWrite) return MCPWriteOutcome::disabled(false);
    Unsaved unsaved;
    if (!history_.reorderPins(uids, &unsaved))
        return MCPWriteOutcome::refused("the uids must name every favourite exactly once; call clipboard_pins_list "
                                        "for the current set and try again.");
    if (unsaved) return MCPWriteOutcome::notSaved(*unsaved, true);
    return MCPWriteOutcome::success({{"reordered", true}, {"count", int64_t(uids.size())}});
}

}  // namespace varnoli
