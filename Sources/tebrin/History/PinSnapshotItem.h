#pragma once
#include "tebrin/History/ClipEntry.h"

#include <optional>
#include <string>

namespace varnoli {

// One pinned row as the pins export and pin sync take it: the row and its full text, also when
// the text lives in a large-text file.
struct PinSnapshotItem {
    ClipEntry entry;
    std::optional<std::string> textBody;
    bool operator==(const PinSnapshotItem&) const = default;
};

}  // namespace varnoli
