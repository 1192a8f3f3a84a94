#include "HistoryTestStore.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <mutex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using testing::HasSubstr;
using testing::Not;
using HistorySaveFailures = test::HistoryStoreTest;

// Whoever runs the store is told once each time the history stops being saved (not at every
// failed write after it), and a store closed while it cannot save says so in the log as an error.
TEST_F(HistorySaveFailures, StoppingToSaveIsToldOnceAndAQuitThatCannotSaveIsAnError) {
    auto history = open();
    history->add(textRow("before"));
    std::mutex lock;
    std::vector<SaveFailure> told;
    history->observeSaveFailures([&](const SaveFailure& failure) {
        std::lock_guard guard(lock);
        told.push_back(failure);
    });
    auto toldSoFar = [&] {
        std::lock_guard guard(lock);
        return told;
    };
    EXPECT_TRUE(toldSoFar().empty());

    test::FlushRecorder failing;
    failing.failWith(EIO);
    history->add(textRow("first on a failing disk"));
    history->add(textRow("second on a failing disk"));
    history->waitForWrites();
    ASSERT_EQ(toldSoFar().size(), 1u);
    EXPECT_EQ(toldSoFar()[0].error, EIO);

    failing.failWith(0);
    history->add(textRow("saved again"));
    history->waitForWrites();
    failing.failWith(ENOSPC);
    history->add(textRow("on a full disk"));
    history->waitForWrites();
    ASSERT_EQ(toldSoFar().size(), 2u);
    EXPECT_EQ(toldSoFar()[1].error, ENOSPC);

    // One that begins to watch while the history is not saved hears of it at once.
    std::vector<SaveFailure> late;
    history->observeSaveFailures([&](const SaveFailure& failure) { late.push_back(failure); });
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].error, ENOSPC);

    EXPECT_THAT(log(), Not(HasSubstr("quit without saving")));
    history.reset();
    EXPECT_THAT(log(), HasSubstr("[ERROR] history: quit without saving (" + toldSoFar()[1].reason +
                                 "); what changed since the last write is lost"));
}

// A quit whose write goes through saves what was not saved and logs no error.
TEST_F(HistorySaveFailures, AQuitThatSavesLogsNoError) {
    auto history = open();
    {
        test::FlushRecorder failing;
        failing.failWith(EIO);
        history->add(textRow("not yet saved"));
        history->waitForWrites();
        ASSERT_TRUE(history->saveFailure());
    }
    history.reset();
    EXPECT_THAT(log(), Not(HasSubstr("quit without saving")));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0]["text"], "not yet saved");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
