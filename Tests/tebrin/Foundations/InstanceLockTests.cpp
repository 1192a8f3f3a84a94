/*
 * Exercises a lock file that one holder at a time can claim, with the claim tied to the lifetime
 * of the returned object. Acquiring gives an empty result while another claim holds, but a lock
 * object that reports not held when the file cannot be opened. A separate query tells whether the
 * file is held without claiming it.
 */
#include "tebrin/Foundations/InstanceLock.h"

#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
    test::TempDir dir;
    auto file = dir / InstanceLock::fileName;
    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isHeld());
    EXPECT_EQ(test::modeOf(file), 0600u);
    // A second claim (its own open file, as another process would have) fails while the first holds.
    EXPECT_FALSE(InstanceLock::acquire(file));

    EXPECT_TRUE(InstanceLock::isHeldElsewhere(file));

    // The claim moves along with the object, so only the new owner may release it.
    auto moved = std::move(*first);
    first.reset();  // the moved-from object releases nothing
    EXPECT_FALSE(InstanceLock::acquire(file));

    { auto gone = std::move(moved); }
    // The claim ended with gone, so the same path can be claimed again.
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(file));
    auto again = InstanceLock::acquire(file);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isHeld());
}

TEST(InstanceLock, AMissingFileHasNoHolderAndStaysMissing) {
    test::TempDir dir;
    auto file = dir / InstanceLock::fileName;
    // The query must not create the file as a side effect, which the next check confirms.
    EXPECT_FALSE(InstanceLock::isHeldElsewhere(file));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(InstanceLock, AFileThatCannotBeOpenedLeavesTheGuardToTheSocket) {
    test::TempDir dir;
    test::ScopedEnv logDir("VARNOLI_LOG_DIR", (dir / "logs").string());
    test::ScopedEnv home("TEBRIN_HOME", (dir / "home").string());
    test::ScopedEnv settings("XDG_CONFIG_HOME", (dir / "config").string());
    // The folder is not created, so opening the lock fails; callers have to tell this result from
    // a refused claim, which is empty.
    auto lock = InstanceLock::acquire(dir / "missing-folder" / InstanceLock::fileName);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->isHeld());
    appLog().flush();
    EXPECT_THAT(test::readFile(dir / "logs" / Logger::fileName),
                testing::HasSubstr("[WARN] instance: cannot open the lock " + (dir / "missing-folder").string()));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
