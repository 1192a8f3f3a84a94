#pragma once
#include "TebrinAPI/Pins/PinsDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// Sorts every pin of a document into what an import would do with it, without changing anything.
namespace PinImportPlanner {

// One history row as the planner sees it.
struct Existing {
    std::optional<std::string> key;   // pin key; absent when not pinned or keyless
    std::string cid;                  // for a row kept as a large-text file, the id of that text
    bool isPinned = false;
    std::optional<std::string> name;  // the pin's display name
    std::string uid;

    bool operator==(const Existing&) const = default;
};

struct Disposition {
    enum class Kind { existing, add, duplicateInFile, unreadable };
    Kind kind = Kind::unreadable;
    // For `existing` only: the row, whether applying pins it, and whether the file renames it.
    std::string uid;
    bool starsRow = false;
    bool nameDiffers = false;

    static Disposition existing(std::string uid, bool starsRow, bool nameDiffers) {
        return {Kind::existing, std::move(uid), starsRow, nameDiffers};
    }
    static Disposition add() { return {Kind::add, {}, false, false}; }
    static Disposition duplicateInFile() { return {Kind::duplicateInFile, {}, false, false}; }
    static Disposition unreadable() { return {Kind::unreadable, {}, false, false}; }
    bool operator==(const Disposition&) const = default;
};

struct Item {
    int index = 0;  // position in the document's pin list, from 0
    PortablePin pin;
    Disposition disposition;

    bool operator==(const Item&) const = default;
};

struct Plan {
    std::vector<Item> items;  // one per pin of the document, in its order

    int addCount() const;
    int existingCount() const;  // `existing` and `duplicateInFile`: both are "already here"
    int unreadableCount() const;
    int renamableCount() const;

    bool operator==(const Plan&) const = default;
};

// `existing` in the history's row order, oldest first, so the newest row wins a lookup.
Plan plan(const PinsDocument& document, const std::vector<Existing>& existing);

}  // namespace PinImportPlanner
}  // namespace varnoli
