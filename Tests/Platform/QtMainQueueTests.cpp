#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace std::chrono_literals;

class QtMainQueueTest : public testing::Test {
protected:
    int argc_ = 1;
    char name_[16] = "platform_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    std::unique_ptr<MainQueue> queue_ = makeQtMainQueue();
};

TEST(QtMainQueue, NeedsTheApplicationObject) { EXPECT_EQ(makeQtMainQueue(), nullptr); }

TEST_F(QtMainQueueTest, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
    ASSERT_NE(queue_, nullptr);
    std::vector<int> order;
    bool onMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            queue_->post([&, i] {
                order.push_back(i);
                onMain = onMain && QThread::currentThread() == app_.thread();
            });
        queue_->post([] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    poster.join();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(onMain);
}

TEST_F(QtMainQueueTest, PostAndWaitOnTheMainThreadRunsAtOnce) {
    int value = 0;
    EXPECT_TRUE(queue_->postAndWait([&] { value = 7; }, 1ms));
    EXPECT_EQ(value, 7);
}

TEST_F(QtMainQueueTest, PostAndWaitFromAnotherThreadWaitsForTheMainThread) {
    auto waited = std::async(std::launch::async, [&] {
        bool done = queue_->postAndWait([] {}, 30s);
        queue_->post([] { QCoreApplication::quit(); });
        return done;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(waited.get());
}

TEST_F(QtMainQueueTest, PostAndWaitGivesUpWhileTheMainThreadIsBusyAndTheWorkStillRunsLater) {
    bool ran = false;
    // The main thread is held in this wait and runs no events until the worker has given up.
    auto gaveUp = std::async(std::launch::async, [&] { return !queue_->postAndWait([&] { ran = true; }, 50ms); });
    EXPECT_TRUE(gaveUp.get());
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// At quit the main thread has left its loop and waits for the workers; one that waits for the main
// thread is let go instead of holding the quit up.
TEST_F(QtMainQueueTest, AWorkerWaitingForTheMainThreadAfterItsLoopEndedIsLetGo) {
    queue_->post([] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(queue_->closed());
    auto waited = std::async(std::launch::async, [&] { return queue_->postAndWait([] {}, std::chrono::hours(1)); });
    ASSERT_EQ(waited.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
