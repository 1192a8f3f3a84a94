/*
 * Runs a folder watcher against real file changes and counts its callbacks. The callbacks arrive
 * on the watcher's thread, so the count is atomic and the test polls it with a time limit.
 * Destroying the watcher must end the callbacks, and a path that is not a folder must give no
 * watcher.
 */
#include "Platform/FileWatcher.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// Waits (bounded) for the count to pass `seen`.
bool changedAfter(const std::atomic<int>& count, int seen) {
    // The steady clock keeps the ten-second limit unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count.load() <= seen) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(InotifyFileWatcher, ReportsWritesRenamesAndDeletionsUntilDestroyed) {
    test::TempDir dir;
    std::atomic<int> changes{0};
    auto watcher = watchFolder(dir.path(), [&] { ++changes; });
    ASSERT_TRUE(watcher);

    // The count is taken before the change: taken after, it could already include the callback,
    // and the wait would run out.
    int seen = changes.load();
    test::writeFile(dir / "a.json", "{}");
    ASSERT_TRUE(changedAfter(changes, seen));
    seen = changes.load();
    fs::rename(dir / "a.json", dir / "b.json");
    ASSERT_TRUE(changedAfter(changes, seen));
    seen = changes.load();
    fs::remove(dir / "b.json");
    ASSERT_TRUE(changedAfter(changes, seen));

    watcher.reset();
    // Read after the watcher is gone, so callbacks that ran up to its destruction are already
    // counted.
    seen = changes.load();
    test::writeFile(dir / "c.json", "{}");
    EXPECT_EQ(changes.load(), seen);  // the destructor stopped the thread: nothing can call any more
}

TEST(InotifyFileWatcher, AFolderThatDoesNotExistCannotBeWatched) {
    test::TempDir dir;
    EXPECT_FALSE(watchFolder(dir / "missing", [] {}));
    test::writeFile(dir / "file", "x");
    EXPECT_FALSE(watchFolder(dir / "file", [] {}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
