/*
 * Checks how a list of copied paths becomes one history row: a single file keeps its own content
 * identifier, several files get one built from their digests in order, and a folder is identified
 * by its path. The tests create real files, pipes and links in a temporary folder, while a fake
 * clock supplies the timestamp. Expected identifiers are computed through ContentID from the same
 * files and not written out as constants.
 */
#include "tebrin/History/FileHashing.h"

#include "Platform/fake/FakeClock.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/MachineIdentity.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

class FileHashingTest : public ::testing::Test {
protected:
    // Has to stay above env, whose initializer reads home.path(); members are initialized in the
    // order they are declared.
    TempDir home;
    ScopedEnv env{"TEBRIN_HOME", home.path().string()};
    TempDir files;
    FakeClock clock;

    std::string make(const std::string& name, const std::string& content) {
        writeFile(files / name, content);
        return (files / name).string();
    }
    std::optional<ClipEntry> entry(const std::vector<std::string>& paths) { return FileHashing::makeFileEntry(paths, clock); }
};

TEST_F(FileHashingTest, OneFileRowCarriesTheFilesOwnIdentifier) {
    clock.wall = 1700000000.9876;
    std::string path = make("note.txt", "ten bytes!");
    auto row = entry({path});
    ASSERT_TRUE(row);
    auto scan = ContentID::scanFile(path);
    EXPECT_EQ(row->kind, "file");
    // The clock counts seconds and the row milliseconds. 1700000000.9876 is truncated to ...987;
    // rounding would give ...988.
    EXPECT_EQ(row->tsms, 1700000000987);
    EXPECT_EQ(row->cid, scan->cid);
    EXPECT_EQ(row->cid, ContentID::of("file", "ten bytes!"));  // a large-text blob with these bytes matches
    EXPECT_EQ(row->owner, MachineIdentity::owner());
    EXPECT_EQ(row->size, 10);
    EXPECT_EQ(row->files, (std::vector<ClipEntry::FileElement>{{"note.txt", 10, scan->sha256, path}}));
    EXPECT_TRUE(std::regex_match(row->uid.str(), std::regex("[0-9a-f-]{36}")));
    // Whatever was not asserted above has to equal an empty row, so an extra field set by
    // makeFileEntry() shows up here.
    ClipEntry rest = *row;
    rest.kind = rest.owner = "";
    rest.cid = "";
    rest.uid = "";
    rest.tsms = 0;
    rest.size.reset();
    rest.files.reset();
    EXPECT_EQ(rest, ClipEntry{});
}

TEST_F(FileHashingTest, SeveralFilesHashTheirDigestsInOrder) {
    std::string a = make("a", std::string(10, 'a')), b = make("b", std::string(20, 'b'));
    auto ab = entry({a, b}), ba = entry({b, a});
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->cid, ContentID::files({ContentID::scanFile(a)->sha256, ContentID::scanFile(b)->sha256}));
    EXPECT_NE(ab->cid, ba->cid);
    EXPECT_EQ(ab->size, 30);

    // A path given twice is not merged: it yields two equal elements, and its digest enters the
    // identifier twice.
    auto twice = entry({a, a});
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->files->size(), 2u);
    EXPECT_EQ((*twice->files)[0], (*twice->files)[1]);
    EXPECT_EQ(twice->cid, ContentID::files({ContentID::scanFile(a)->sha256, ContentID::scanFile(a)->sha256}));
}

TEST_F(FileHashingTest, MissingPipesAndDevicesAreLeftOut) {
    std::string kept = make("kept", "k");
    std::string pipe = (files / "pipe").string();
    // A named pipe exists and can be opened, so a test for existence alone would not keep it out.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(files / "nowhere", files / "dangling");
    // The pipe has no writer: reading it would never return.
    auto row = entry({(files / "gone").string(), pipe, "/dev/null", (files / "dangling").string(), kept});
    ASSERT_TRUE(row);
    ASSERT_EQ(row->files->size(), 1u);
    EXPECT_EQ(row->files->front().path, kept);
    // Skipped paths do not count: with one file left, the row gets that file's own identifier, not
    // a combined one. When no path is left, there is no row.
    EXPECT_EQ(row->cid, ContentID::scanFile(kept)->cid);

    EXPECT_FALSE(entry({(files / "gone").string()}));
    EXPECT_FALSE(entry({pipe}));
    EXPECT_FALSE(entry({}));
}

TEST_F(FileHashingTest, FoldersGetAnIdentityFromTheirPath) {
    std::filesystem::create_directories(files / "one");
    std::filesystem::create_directories(files / "two");
    std::string one = (files / "one").string(), two = (files / "two").string();
    std::string empty = make("empty", "");
    auto first = entry({one}), second = entry({two}), emptyFile = entry({empty});
    ASSERT_TRUE(first && second && emptyFile);
    EXPECT_NE(first->cid, second->cid);
    // An empty file and a folder both have size 0, yet their identifiers must differ, or copying
    // one would merge with the other.
    EXPECT_NE(first->cid, emptyFile->cid);
    EXPECT_EQ(first->cid, entry({one})->cid);  // copying the same folder again merges
    EXPECT_TRUE(ContentID::isCID(first->cid));
    EXPECT_EQ(first->files, (std::vector<ClipEntry::FileElement>{{"one", std::nullopt, std::nullopt, one}}));
    // The row's size is present and zero, while the folder's element has neither bytes nor a
    // digest.
    EXPECT_EQ(first->size, 0);

    auto mixed = entry({empty, one});
    ASSERT_TRUE(mixed);
    // In a mixed list folderDigest() takes the place a file's sha256 would have, so the folder's
    // path still tells such rows apart.
    EXPECT_EQ(mixed->cid, ContentID::files({ContentID::scanFile(empty)->sha256, FileHashing::folderDigest(one)}));
    EXPECT_NE(mixed->cid, entry({empty, two})->cid);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
