#pragma once
#include "tebrin/History/StoredRow.h"

#include <cstdint>
#include <vector>

namespace varnoli {

// The rows of the history.jsonl this process wrote last, where each one's line ends in it, and the
// file itself, held open. A later write copies the lines of the rows it shares with that one from
// that file, in the kernel, and encodes only the others: a copy at 10,000 rows encodes one row,
// not 10,000. A row is shared when it is the same row block: a block held here never changes (an
// edit of a shared row changes a copy). Holding the file costs a descriptor, and the lines stay in
// the page cache rather than in the program's memory.
class WrittenRows {
public:
    WrittenRows() = default;
    ~WrittenRows();
    WrittenRows(const WrittenRows&) = delete;
    WrittenRows& operator=(const WrittenRows&) = delete;

    // Writes the lines of `rows` to `fd`, an empty new file; 0 or an errno. `ends` receives where
    // each row's line ends. When the file held cannot be copied from (changed by another program,
    // or a copy fails), every row is encoded.
    int write(int fd, const std::vector<StoredRow>& rows, std::vector<uint64_t>& ends);
    // The file just written with `rows` and their `ends`: `fd` is taken, open for reading.
    void remember(int fd, std::vector<StoredRow> rows, std::vector<uint64_t> ends);
    void forget();

private:
    bool fileUnchanged() const;
    int copyLines(int fd, const std::vector<StoredRow>& rows, std::vector<uint64_t>& ends) const;

    int fd_ = -1;
    std::vector<StoredRow> rows_;
    std::vector<uint64_t> ends_;
    // The file's size, change and status-change times when it was written.
    int64_t size_ = 0, modified_ = 0, changed_ = 0;
};

}  // namespace varnoli
