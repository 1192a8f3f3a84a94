/*
 * Checks the comparison of a file with a sequence of pieces, which must agree byte for byte and
 * end together. The helper turns a list into the callback that supplies the pieces, and the table
 * varies where pieces, reads and differences fall.
 */
#include "tebrin/History/StoreFiles.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The pieces one after another, as the store's lines are given.
bool holds(const std::filesystem::path& file, std::vector<std::string> pieces) {
    // The callback returns views into the list, which lives until the comparison ends. The end is
    // told by nullopt, so an empty piece does not stop the sequence.
    size_t next = 0;
    return StoreFiles::holdsExactly(file, [&]() -> std::optional<std::string_view> {
        if (next == pieces.size()) return std::nullopt;
        return std::string_view(pieces[next++]);
    });
}

TEST(StoreFiles, HoldsExactlyComparesAcrossReadChunksAndTellsEveryDifference) {
    test::TempDir dir;
    const auto file = dir.path() / "store";
    const std::string big(70'000, 'a');  // longer than one read
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> pieces;
        bool same;
    };
    for (const Case& c : std::vector<Case>{
             {"equal", "one\ntwo\n", {"one\n", "two\n"}, true},
             {"empty", "", {}, true},
             {"empty pieces", "x", {"", "x", ""}, true},
             {"across a chunk", big + "end\n", {big.substr(0, 65'000), big.substr(65'000) + "end\n"}, true},
             {"differs after a chunk", big + "end\n", {big, "End\n"}, false},
             {"file longer", "one\ntwo\n", {"one\n"}, false},
             {"file shorter", "one\n", {"one\n", "two\n"}, false},
             {"file longer by a chunk", big + big, {big}, false},
         }) {
        test::writeFile(file, c.content);
        EXPECT_EQ(holds(file, c.pieces), c.same) << c.what;
    }
    // No pieces would match an empty file, but a missing one is still false.
    EXPECT_FALSE(holds(dir.path() / "missing", {}));
    EXPECT_FALSE(holds(dir.path(), {}));  // not a regular file
    std::filesystem::create_symlink(file, dir.path() / "link");
    test::writeFile(file, "same");
    EXPECT_TRUE(holds(file, {"same"}));
    // The link leads to the very content that just matched, so it is refused for being a link.
    EXPECT_FALSE(holds(dir.path() / "link", {"same"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
