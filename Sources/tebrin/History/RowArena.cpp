#include "tebrin/History/RowArena.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VARNOLI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VARNOLI_LEAK_CHECKED 1
#endif
#endif
#ifdef VARNOLI_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace varnoli {
namespace {

// Room for one row with what its shared pointer keeps beside it: the control block's table
// pointer, its two counts and the allocator. A block is filled in whole when it is mapped, so
// room counted too large would be memory held for nothing; counted too small, the last row of a
// block goes to the heap.
constexpr size_t slotBytes = sizeof(ClipEntry) + 3 * sizeof(void*);
// Two huge pages: large enough for them, small enough that a few rows kept for long (pins) keep
// little memory of rows long gone.
constexpr size_t maxBlockBytes = size_t(4) << 20;
// A block made after the rows counted for is used up (the count was short) holds a few at least.
constexpr size_t minBlockRows = 16;

}  // namespace

void* mapFilledIn(size_t bytes) {
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    ::madvise(at, bytes, MADV_HUGEPAGE);
    ::madvise(at, bytes, MADV_POPULATE_WRITE);  // a kernel without it faults page by page
    return at;
}

// A mapping of rows that starts with its own bookkeeping.
struct RowArena::Block {
    std::atomic<size_t> holders{1};  // the arena while it fills the block, and each row made in it
    size_t bytes = 0;
    size_t used = sizeof(Block);

    static Block* map(size_t bytes) {
        void* at = mapFilledIn(bytes);
        if (!at) return nullptr;
#ifdef VARNOLI_LEAK_CHECKED
        // The leak checker scans the heap and the stacks, not mappings of our own: without this
        // every text a row here points to would be reported as lost.
        __lsan_register_root_region(at, bytes);
#endif
        auto* block = new (at) Block;
        block->bytes = bytes;
        return block;
    }
    bool hasRoom() const { return used + slotBytes <= bytes; }
    bool holds(const void* at) const {
        const char* start = reinterpret_cast<const char*>(this);
        return static_cast<const char*>(at) >= start && static_cast<const char*>(at) < start + bytes;
    }
    // `size` bytes at `align`, or none when the block is full.
    void* take(size_t size, size_t align) {
        size_t at = (used + align - 1) / align * align;
        if (at + size > bytes) return nullptr;
        used = at + size;
        return reinterpret_cast<char*>(this) + at;
    }
    void hold() { holders.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        size_t size = bytes;
        this->~Block();
#ifdef VARNOLI_LEAK_CHECKED
        __lsan_unregister_root_region(this, size);
#endif
        ::munmap(this, size);
    }
};

namespace {

// The allocator of a row made in a block: its shared pointer keeps a copy, so the row's release
// finds its block.
template <class T>
struct BlockAllocator {
    using value_type = T;
    RowArena::Block* block;

    explicit BlockAllocator(RowArena::Block* into) : block(into) {}
    template <class U>
    BlockAllocator(const BlockAllocator<U>& other) : block(other.block) {}  // NOLINT: rebinding

    T* allocate(size_t n) {
        block->hold();
        if (void* at = block->take(sizeof(T) * n, alignof(T))) return static_cast<T*>(at);
        return std::allocator<T>().allocate(n);  // more than a row's room asked: the heap
    }
    void deallocate(T* at, size_t n) {
        if (!block->holds(at)) std::allocator<T>().deallocate(at, n);
        block->release();
    }
    template <class U>
    bool operator==(const BlockAllocator<U>& other) const {
        return block == other.block;
    }
};

}  // namespace

RowArena::RowArena(size_t rows) : rowsLeft_(rows) {}

RowArena::~RowArena() {
    if (block_) block_->release();
}

void RowArena::open() {
    if (block_) block_->release();
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t bytes = sizeof(Block) + std::max(rowsLeft_, minBlockRows) * slotBytes;
    bytes = std::min((bytes + page - 1) / page * page, maxBlockBytes);
    block_ = Block::map(bytes);
    rowsLeft_ -= std::min(rowsLeft_, (bytes - sizeof(Block)) / slotBytes);
}

std::shared_ptr<ClipEntry> RowArena::make() {
    if (!block_ || !block_->hasRoom()) open();
    if (!block_) return std::make_shared<ClipEntry>();
    return std::allocate_shared<ClipEntry>(BlockAllocator<ClipEntry>(block_));
}

}  // namespace varnoli
