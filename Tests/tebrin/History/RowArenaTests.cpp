#include "tebrin/History/RowArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

bool isMapped(const void* at) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) / page * page);
    return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}

// More rows than were counted for (so the arena maps further, smaller blocks), kept after the
// arena is gone, let go of in a shuffled order on another thread: every row kept reads back
// whole until its turn, and a block is given back to the system with the last of its rows.
TEST(RowArena, RowsOutliveTheArenaAndTheirBlocksGoWithTheLastOfThem) {
    std::vector<std::shared_ptr<ClipEntry>> rows;
    {
        RowArena arena(1000);
        for (int i = 0; i < 30000; ++i) {
            auto& row = rows.emplace_back(arena.make());
            ASSERT_EQ(*row, ClipEntry());
            row->text = "row " + std::to_string(i) + std::string(40, 'x');
            row->tsms = i;
        }
    }
    const void* first = rows.front().get();
    const void* last = rows.back().get();
    ASSERT_TRUE(isMapped(first));

    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    std::thread([&] {
        for (size_t n = 0; n < order.size(); ++n) {
            rows[order[n]].reset();
            if (n % 997 != 0) continue;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (!rows[i]) continue;
                ASSERT_EQ(*rows[i]->text, "row " + std::to_string(i) + std::string(40, 'x'));
            }
        }
    }).join();
    EXPECT_FALSE(isMapped(first));
    EXPECT_FALSE(isMapped(last));
}

// A row edited in place grows its texts on the heap and keeps its block; a copy of it is a row
// of the heap that outlives the block.
TEST(RowArena, CopiesOfARowDoNotNeedItsBlock) {
    ClipEntry copy;
    const void* at = nullptr;
    {
        RowArena arena(1);
        auto row = arena.make();
        at = row.get();
        row->text = std::string(100000, 'y');
        row->pin = ClipEntry::Pin{1, "name", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        copy = *row;
    }
    EXPECT_FALSE(isMapped(at));
    EXPECT_EQ(copy.text->size(), 100000u);
    EXPECT_EQ(copy.pin->displayName, "name");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
