#pragma once
#include "tebrin/History/ClipEntry.h"

#include <memory>
#include <string>

namespace varnoli {

// A row as the history store keeps it. It can be shared with readers: an edit then changes a copy,
// and what they hold stays. Its history.jsonl line is not kept in memory (the lines of every row
// would hold about as much memory as the rows themselves): a write copies it from the file written
// last while the row is the same block (WrittenRows), else encodes it.
class StoredRow {
public:
    StoredRow(ClipEntry row) : row_(std::make_shared<ClipEntry>(std::move(row))) {}  // NOLINT: rows convert implicitly
    explicit StoredRow(std::shared_ptr<ClipEntry> row) : row_(std::move(row)) {}

    const ClipEntry& row() const { return *row_; }
    // The row as it is now, for readers; it never changes.
    std::shared_ptr<const ClipEntry> shared() const { return row_; }
    // The row for changing.
    ClipEntry& edit() {
        // Only the store's queue hands out references, so a count of one cannot grow meanwhile.
        if (row_.use_count() > 1) row_ = std::make_shared<ClipEntry>(*row_);
        return *row_;
    }
    // The same row block: the same row, unchanged since either was taken.
    bool sameAs(const StoredRow& other) const { return row_ == other.row_; }
    const void* identity() const { return row_.get(); }
    // Appends the row's line, line feed included.
    void appendLine(std::string& out);

private:
    std::shared_ptr<ClipEntry> row_;
};

}  // namespace varnoli
