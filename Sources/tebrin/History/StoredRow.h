#pragma once
#include "tebrin/History/ClipEntry.h"

#include <string>

namespace varnoli {

// A row as the history store keeps it, with its history.jsonl line. The line is encoded when the
// file is written and kept until the row is edited, so a write re-encodes only changed rows.
class StoredRow {
public:
    StoredRow(ClipEntry row) : row_(std::move(row)) {}  // NOLINT: rows convert implicitly

    const ClipEntry& row() const { return row_; }
    // The row for changing; its line is encoded again at the next write.
    ClipEntry& edit() {
        line_.clear();
        return row_;
    }
    // Appends the row's line, line feed included.
    void appendLine(std::string& out);

private:
    ClipEntry row_;
    std::string line_;
};

}  // namespace varnoli
