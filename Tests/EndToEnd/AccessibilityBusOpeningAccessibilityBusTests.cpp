// Opening the accessibility bus: the bus is opened on the main loop, and a loop too busy to open it
// within the first caller's wait must not leave the process without the bus for the rest of its run.
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/Accessibility.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(AccessibilityBusOpening, AMainLoopTooBusyToOpenTheBusInTimeOpensItOnceItRuns) {
    static int argc = 1;
    static char name[] = "varnoli_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::unique_ptr<Accessibility> accessibility = makeAtspiAccessibility();

    // Asked from another thread while this thread's loop is held: the opening cannot run in time.
    std::future<bool> first = std::async(std::launch::async, [&] { return accessibility->available(); });
    EXPECT_FALSE(first.get()) << "the bus opened while the main loop was held";

    // The loop runs again: the opening it held runs, and the bus is there from then on.
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return accessibility->available();
    })) << "the accessibility bus stayed missing after a late opening";
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
