#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/SharedText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Copies hold one text between them, which stays readable as long as any of them does; a text
// given a new value or moved from leaves the others as they were.
TEST(SharedText, CopiesHoldOneTextThatLastsAsLongAsItsLastHolder) {
    std::string machine = "a machine's name, longer than a string keeps inside";
    SharedText first(machine);
    SharedText copy = first;
    EXPECT_EQ(copy.str().data(), first.str().data());

    first = SharedText("another machine");
    EXPECT_EQ(copy, machine);
    EXPECT_EQ(first, "another machine");

    SharedText moved = std::move(copy);
    EXPECT_EQ(moved, machine);
    EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from text is empty by design
    EXPECT_EQ(copy, "");        // NOLINT

    copy = moved;
    moved = moved;  // NOLINT: assigning a text to itself keeps it
    EXPECT_EQ(moved, machine);
    EXPECT_TRUE(SharedText(std::string()).empty());
}

// Rows are let go of on whichever thread held them last: copies made and dropped on several
// threads at once leave the text whole for the holder that remains.
TEST(SharedText, CopiesDroppedOnSeveralThreadsAtOnceLeaveTheLastHolderItsText) {
    const std::string owner = "machine-7f3a9c1e-2b4d-4e6f-8a0b-1c2d3e4f5a6b";
    SharedText kept(owner);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&kept] {
            std::vector<SharedText> held;
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 50; ++i) held.push_back(kept);
                held.clear();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(kept, owner);
}

// Rows read from one file hold one copy of the texts they share; a row given another's texts
// holds the other's copy only where the values are equal.
TEST(SharedText, RowsShareTheTextsTheyHaveAlike) {
    ClipEntry a, b;
    a.kind = SharedText(std::string("text"));
    b.kind = SharedText(std::string("text"));
    a.owner = SharedText(std::string("machine one"));
    b.owner = SharedText(std::string("machine two"));
    a.app = SharedText(std::string("Editor"));
    b.app = SharedText(std::string("Editor"));
    ASSERT_NE(a.kind.str().data(), b.kind.str().data());

    b.shareTextsWith(a);
    EXPECT_EQ(b.kind.str().data(), a.kind.str().data());
    EXPECT_EQ(b.app->str().data(), a.app->str().data());
    EXPECT_EQ(b.owner, "machine two");
    EXPECT_FALSE(b.bundleId);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
