#pragma once
#include "tebrin/History/ClipEntry.h"

#include <cstddef>
#include <memory>

namespace varnoli {

// Makes the rows that one read of history.jsonl decodes, in blocks of memory mapped for them and
// filled in at once, in huge pages where the system gives them. A fresh process would otherwise
// take a page fault for every dozen rows as its heap grows, and on a virtual machine those faults
// are most of what reading a long history costs. A block goes back to the system when the last of
// its rows is gone; texts longer than a row keeps inside stay on the heap. Used from one thread;
// its rows may be let go of on any.
class RowArena {
public:
    // Room for about `rows` rows in all; more are made in further blocks.
    explicit RowArena(size_t rows);
    ~RowArena();
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    // Room for `rows` more rows than counted so far.
    void expect(size_t rows) { rowsLeft_ += rows; }
    // A fresh, empty row; from the heap when no block could be mapped.
    std::shared_ptr<ClipEntry> make();

    struct Block;

private:
    void open();

    size_t rowsLeft_;
    Block* block_ = nullptr;
};

// `bytes` of zeroed memory, mapped and filled in at once (in huge pages where the system gives
// them) rather than a page fault for every 4 KB; none when it cannot be mapped. Given back with
// munmap.
void* mapFilledIn(size_t bytes);

}  // namespace varnoli
