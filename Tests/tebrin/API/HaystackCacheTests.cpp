#include "tebrin/API/HaystackCache.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

std::shared_ptr<const ClipEntry> textRow(const std::string& text, const std::string& uid) {
    ClipEntry row;
    row.kind = "text";
    row.text = text;
    row.uid = uid;
    return std::make_shared<const ClipEntry>(std::move(row));
}

const std::string token = "ghp_" + std::string("aB3dE5fG7hJ9kL1mNaB3dE5fG7hJ9kL1mNaB");

TEST(HaystackCache, EachRowIsMadeOnceAndMaskedRowsAreSearchedMasked) {
    auto plain = textRow("Café au lait", "u1");
    auto secret = textRow("token " + token, "u2");
    auto first = std::make_shared<const History::Listing>(History::Listing{secret, plain});
    HaystackCache cache;
    auto rows = cache.rows(first);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(cache.rows(first), rows);  // one list for every request until the history changes

    const SearchRow& masked = rows->at(0);
    EXPECT_EQ(masked.row, secret);
    EXPECT_EQ(masked.secretKind(), "github-pat");
    EXPECT_NE(masked.haystack(true).find("ghp_****"), std::string::npos);
    EXPECT_EQ(masked.haystack(true).find("ab3de5"), std::string::npos);  // the hidden part is not searched
    EXPECT_NE(masked.haystack(false).find("ghp_ab3de5"), std::string::npos);
    const SearchRow& clean = rows->at(1);
    EXPECT_EQ(clean.secretKind(), std::nullopt);
    EXPECT_EQ(clean.haystack(true), clean.haystack(false));
    EXPECT_NE(clean.haystack(true).find("cafe au lait"), std::string::npos);

    // A new listing: the rows met before keep what was made for them; a row the history no longer
    // lists is not held.
    std::weak_ptr<const SearchRow::Extra> gone = rows->at(0).extra;
    auto edited = textRow("Café noir", "u1");
    auto added = textRow("new", "u3");
    auto second = std::make_shared<const History::Listing>(History::Listing{added, plain, edited});
    auto next = cache.rows(second);
    ASSERT_EQ(next->size(), 3u);
    EXPECT_EQ(next->at(1).row, plain);
    EXPECT_EQ(next->at(1).extra, rows->at(1).extra);  // kept, not made again
    EXPECT_NE(next->at(2).haystack(false).find("cafe noir"), std::string::npos);
    EXPECT_EQ(next->at(0).row, added);
    // A clean text that is its own search text is searched where it is, not copied.
    EXPECT_FALSE(next->at(0).extra);
    EXPECT_EQ(next->at(0).haystack(true), "new");
    rows.reset();
    first.reset();
    secret.reset();
    EXPECT_TRUE(gone.expired());
}

// A new sort order moves every row: each still gets its own search row, and most are kept.
TEST(HaystackCache, RowsInAnotherOrderAreMatchedToTheirOwnSearchRows) {
    History::Listing forward;
    for (int i = 0; i < 40; ++i) forward.push_back(textRow("Row " + std::to_string(i), "u" + std::to_string(i)));
    HaystackCache cache;
    auto first = cache.rows(std::make_shared<const History::Listing>(forward));
    History::Listing backward(forward.rbegin(), forward.rend());
    auto next = cache.rows(std::make_shared<const History::Listing>(backward));
    ASSERT_EQ(next->size(), 40u);
    int kept = 0;
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(next->at(i).row, backward[i]);
        EXPECT_NE(next->at(i).haystack(true).find("row " + std::to_string(39 - i)), std::string::npos);
        if (next->at(i).extra == first->at(39 - i).extra) ++kept;
    }
    EXPECT_GE(kept, 20);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
