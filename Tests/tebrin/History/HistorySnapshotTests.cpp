/*
 * These tests hold on to the lists that snapshot() hands out while the store, the sort order or a
 * staged file changes. A list already handed out must stay as it was, and the next call must give
 * a current one, in the same order as recent().
 */
#include "HistoryTestStore.h"

#include <gmock/gmock.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using HistorySnapshot = test::HistoryStoreTest;

// Rows are reached through pointers here. One without text, such as a staged file, appears under
// its uid.
std::vector<std::string> listed(const History::Listing& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row->text.value_or(row->uid));
    return result;
}

TEST_F(HistorySnapshot, OneListIsSharedUntilTheStoreChangesAndAnEditNeverReachesIt) {
    auto history = open();
    history->add(textRow("a"));
    history->add(textRow("b"));
    auto first = history->snapshot();
    // Compares the pointers, not the rows: without a change both calls give the very same list.
    EXPECT_EQ(history->snapshot(), first);
    EXPECT_THAT(listed(*first), ElementsAre("b", "a"));

    ASSERT_TRUE(history->togglePin(textRow("a")));
    auto second = history->snapshot();
    ASSERT_NE(second, first);
    EXPECT_FALSE(first->at(1)->pin);  // what a reader holds stays as it was
    EXPECT_TRUE(second->at(1)->pin);
    EXPECT_EQ(second->at(0), first->at(0));  // the unchanged row is the same row, not a copy

    // Pinning did not move "a", so "b" is still at index 0.
    ClipEntry b = *second->at(0);
    history->remove(b);
    EXPECT_THAT(listed(*history->snapshot()), ElementsAre("a"));
    EXPECT_EQ(first->at(0)->text, "b");
}

// The listing follows the sort order of the moment, in the order recent() gives.
TEST_F(HistorySnapshot, EverySortOrderListsAsRecentDoes) {
    auto history = open();
    for (const char* text : {"a", "b", "c", "a", "b", "a"}) {
        // Each copy gets a time of its own, so no order depends on ties: "a" is copied three
        // times, "b" twice, "c" once.
        clock.advance(1);
        history->add(textRow(text));
    }
    for (HistorySortOrder order : allHistorySortOrders) {
        // Only the setting changes, not the store, so a list kept from the previous order must not
        // be handed out again.
        settings.sortOrder = order;
        EXPECT_EQ(listed(*history->snapshot()), HistorySnapshot::texts(history->recent())) << rawValue(order);
    }
    EXPECT_THAT(listed(*history->snapshot()), ElementsAre("a", "b", "c"));
}

TEST_F(HistorySnapshot, AnEphemeralRowIsListedWhileItsFileIsThereWithoutAChangeOfTheStore) {
    test::writeFile(scratch / "staged", "x");
    ClipEntry staged;
    staged.kind = "file";
    staged.tsms = nowMs();
    staged.cid = ContentID::text("staged");
    staged.owner = "o";
    staged.uid = "staged";
    staged.ephemeral = true;
    staged.files = std::vector<ClipEntry::FileElement>{{"staged", {}, {}, (scratch / "staged").string()}};
    auto history = open();
    history->add(textRow("kept"));
    history->add(staged);
    EXPECT_THAT(listed(*history->snapshot()), ElementsAre("staged", "kept"));
    // No call tells the history about this, so snapshot() has to look for the file again even
    // though its rows are unchanged.
    fs::remove(scratch / "staged");
    EXPECT_THAT(listed(*history->snapshot()), ElementsAre("kept"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
