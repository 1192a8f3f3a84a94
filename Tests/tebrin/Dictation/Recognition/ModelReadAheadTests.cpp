// The model read into the page cache while the user speaks: only what is not cached is read, and
// nothing but a regular file is opened for it.
#include "tebrin/Dictation/Recognition/ModelReadAhead.h"

#include "PageCache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

TEST(ModelReadAhead, ReadsTheUncachedModelOnceThenNothing) {
    test::TempDir dir;
    const fs::path model = dir / "ggml-large-v3-turbo.bin";
    const size_t size = 6 * 1024 * 1024 + 123;  // more than one read, and a last page cut short
    if (!test::writeUncached(model, size)) GTEST_SKIP() << "this file system keeps written files in the cache";
    EXPECT_EQ(ModelReadAhead::start(model), size);
    EXPECT_EQ(test::cachedShare(model), 1.0);
    EXPECT_EQ(ModelReadAhead::start(model), 0u);  // all cached now: read again, it would cost a copy
}

TEST(ModelReadAhead, OnlyARegularFileIsRead) {
    test::TempDir dir;
    const fs::path fifo = dir / "pipe.bin", empty = dir / "empty.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: an open or a read would block
    test::writeFile(empty, "");
    EXPECT_EQ(ModelReadAhead::start(fifo), std::nullopt);
    EXPECT_EQ(ModelReadAhead::start(dir.path()), std::nullopt);
    EXPECT_EQ(ModelReadAhead::start(dir / "missing.bin"), std::nullopt);
    EXPECT_EQ(ModelReadAhead::start(empty), 0u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
