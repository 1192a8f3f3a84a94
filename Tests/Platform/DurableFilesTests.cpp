#include "Platform/DurableFiles.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// A write killed between creating its new file and renaming it leaves the file behind: the next
// start removes it, but never one that a live writer holds, nor anything not of that naming.
TEST(DurableFiles, OnlyNewFilesNoLiveWriterHoldsAreRemovedAsAbandoned) {
    test::TempDir dir;
    const std::vector<std::string> abandoned = {"history.jsonl.tmp-0a1b2c3d4e5f", "pin-state.json.tmp-zzzzzzzzzzzz"};
    for (const std::string& name : abandoned) test::writeFile(dir / name, "an old copy");
    const std::string held = "peers.json.tmp-abcdefabcdef";
    test::writeFile(dir / held, "being written");
    int writer = ::open((dir / held).c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const std::vector<std::string> others = {"history.jsonl", "notes.tmp-short", "x.tmp-ABCDEFGHIJKL", ".tmp-0a1b2c3d4e5f"};
    for (const std::string& name : others) test::writeFile(dir / name, "kept");
    fs::create_directories(dir / "folder.tmp-0a1b2c3d4e5f");
    fs::create_symlink(dir / "history.jsonl", dir / "link.tmp-0a1b2c3d4e5f");

    EXPECT_EQ(DurableFiles::removeAbandoned(dir.path()), abandoned);
    for (const std::string& name : abandoned) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : others) EXPECT_EQ(test::readFile(dir / name), "kept") << name;
    EXPECT_TRUE(fs::exists(dir / held));
    EXPECT_TRUE(fs::is_directory(dir / "folder.tmp-0a1b2c3d4e5f"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.tmp-0a1b2c3d4e5f"));
    ::close(writer);
    EXPECT_EQ(DurableFiles::removeAbandoned(dir.path()), std::vector<std::string>{held});

    // A write of its own leaves nothing to remove.
    ASSERT_FALSE(DurableFiles::replace(dir / "history.jsonl", "new", 0600));
    EXPECT_TRUE(DurableFiles::removeAbandoned(dir.path()).empty());
    EXPECT_EQ(test::readFile(dir / "history.jsonl"), "new");
}

// The new files one file's killed writers left, for the caller to judge; a folder reached through a
// link is neither looked into nor cleaned when the caller refuses links.
TEST(DurableFiles, AbandonedVersionsAreThoseOfTheOneFileAndNoRefusedLinkIsFollowed) {
    test::TempDir dir;
    for (const char* name : {"item.json.tmp-bbbbbbbbbbbb", "item.json.tmp-aaaaaaaaaaaa", "audio.wav.tmp-cccccccccccc",
                             "item.json.tmp-short", "item.json.tmp-dddddddddddd"})
        test::writeFile(dir / name, "x");
    int writer = ::open((dir / "item.json.tmp-dddddddddddd").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_EQ(DurableFiles::abandonedVersions(dir / "item.json"),
              (std::vector<fs::path>{dir / "item.json.tmp-aaaaaaaaaaaa", dir / "item.json.tmp-bbbbbbbbbbbb"}));
    ::close(writer);

    test::TempDir other;
    fs::create_directory_symlink(dir.path(), other / "link");
    EXPECT_TRUE(DurableFiles::abandonedVersions(other / "link" / "item.json").empty());
    EXPECT_TRUE(DurableFiles::removeAbandoned(other / "link", DurableFiles::FolderLink::refuse).empty());
    EXPECT_TRUE(fs::exists(dir / "audio.wav.tmp-cccccccccccc"));
}

// A file filled by its writer: on success the writer may keep a descriptor of the file now in
// place, never inherited by programs it starts; a fill that fails leaves the old file and no new one.
TEST(DurableFiles, AFilledFileIsKeptOpenOnlyWhenItTookThePlace) {
    test::TempDir dir;
    const fs::path file = dir / "history.jsonl";
    int kept = -1;
    ASSERT_FALSE(DurableFiles::replaceWith(file, 0600, [](int fd) { return DurableFiles::writeAll(fd, "first\n"); }, &kept));
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(::fcntl(kept, F_GETFD) & FD_CLOEXEC);
    char bytes[16] = {};
    EXPECT_EQ(::pread(kept, bytes, sizeof bytes, 0), 6);
    EXPECT_STREQ(bytes, "first\n");
    ::close(kept);

    kept = -1;
    auto failure = DurableFiles::replaceWith(file, 0600, [](int fd) {
        DurableFiles::writeAll(fd, "half");
        return ENOSPC;
    }, &kept);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, "cannot write file");
    EXPECT_EQ(failure->error.value(), ENOSPC);
    EXPECT_EQ(kept, -1);
    EXPECT_EQ(test::readFile(file), "first\n");
    EXPECT_TRUE(DurableFiles::removeAbandoned(dir.path()).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
