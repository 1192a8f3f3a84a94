/*
 * Exercises BoundedFile::read on entries made in a temporary folder, plus one device, and checks
 * status, bytes and the text of a refusal together. The cap goes into each call of read and again
 * into reason, which puts it in the message. Anything refused must come back with a status that
 * tells why and with no bytes.
 */
#include "Platform/BoundedFile.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Status = BoundedFile::Status;

TEST(BoundedFile, ReadsARegularFileUpToItsCapAndNothingLarger) {
    test::TempDir dir;
    test::writeFile(dir / "small", "12345");
    // The cap is inclusive: five bytes pass a cap of 5 and fail a cap of 4.
    BoundedFile::Contents exact = BoundedFile::read(dir / "small", 5);
    EXPECT_EQ(exact.status, Status::read);
    EXPECT_EQ(exact.bytes, "12345");
    EXPECT_EQ(BoundedFile::read(dir / "small", 4).status, Status::tooLarge);
    EXPECT_EQ(BoundedFile::read(dir / "small", 4).reason(4), "is larger than 4 bytes");
    test::writeFile(dir / "empty", "");
    EXPECT_TRUE(BoundedFile::read(dir / "empty", 0).ok());

    BoundedFile::Contents missing = BoundedFile::read(dir / "missing", 10);
    EXPECT_EQ(missing.status, Status::cannotOpen);
    EXPECT_EQ(missing.reason(10), "No such file or directory");
}

// What another program can put in a file's place: none of it holds the reader, none is read
// beyond the cap, and nothing of it is kept.
TEST(BoundedFile, PipesDevicesFoldersAndHugeSparseFilesAreRefusedAtOnce) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // On Linux a pipe opened for both reading and writing needs no peer. While this descriptor is
    // open, a reader of the pipe would wait for data instead of meeting its end.
    int writer = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);  // a writer that never writes
    ASSERT_GE(writer, 0);
    const fs::path sparse = dir / "sparse.json";
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without writing data, so the file takes almost no disk space yet reports 2^40
    // bytes against the 2^20 cap used below.
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0);  // one terabyte of nothing
    ::close(fd);
    fs::create_directories(dir / "folder");

    struct Case {
        fs::path path;
        Status status;
    };
    for (const Case& c : {Case{dir / "pipe", Status::notRegularFile}, Case{"/dev/zero", Status::notRegularFile},
                          Case{dir / "folder", Status::notRegularFile}, Case{sparse, Status::tooLarge}}) {
        BoundedFile::Contents contents = BoundedFile::read(c.path, 1 << 20);
        EXPECT_EQ(contents.status, c.status) << c.path;
        EXPECT_TRUE(contents.bytes.empty()) << c.path;
    }
    EXPECT_EQ(BoundedFile::read(dir / "pipe", 10).reason(10), "is not a regular file");
    ::close(writer);
}

TEST(BoundedFile, FollowsALinkOnlyWhenAsked) {
    test::TempDir dir;
    test::writeFile(dir / "target", "x");
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(BoundedFile::read(dir / "link", 10).bytes, "x");
    // The target is readable, so the refusal comes from the link itself, and it counts as a failed
    // open.
    EXPECT_EQ(BoundedFile::read(dir / "link", 10, BoundedFile::Links::refuse).status, Status::cannotOpen);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
