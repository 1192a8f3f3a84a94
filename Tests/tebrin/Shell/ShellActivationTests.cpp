// The shell and the desktop's active application: which application the desktop activates, and
// how our windows make the application a regular one and back.
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Counts matches that do not overlap, because each search resumes behind the previous match: "aa"
// is found twice in "aaaa", not three times. The part must not be empty, or the search would never
// move forward.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class ShellActivationTest : public testing::Test {
protected:
    // Flushes before reading, so that lines the logger still holds are in the file when a test
    // counts them.
    std::string log() const {
        appLog().flush();
        return test::readFile(logs_ / "Varnoli.log");
    }

    // The order of these members matters: the directory must exist before its path goes into the
    // environment variable, and the variable must be set before the application is made.
    // Destruction runs backwards, so the application goes first and the directory last.
    test::TempDir logs_;
    test::ScopedEnv logDir_{"VARNOLI_LOG_DIR", logs_.path().string()};
    std::unique_ptr<QApplication> app_ = test::makeOffscreenApplication();
};

TEST_F(ShellActivationTest, AnotherApplicationActivatedIsLoggedOnTheMainThreadWhileOurWindowIsVisible) {
    appLog().setDebugEnabled(true);
    FakeFrontmostApplication frontmost;
    WindowLevels::useFrontmost(frontmost);
    EXPECT_EQ(frontmost.observerCount(), 0u) << "nothing is observed before a window is tracked";
    AppWindow window;
    WindowLevels::track(&window);
    ASSERT_EQ(frontmost.observerCount(), 1u);
    WindowLevels::track(&window);
    EXPECT_EQ(frontmost.observerCount(), 1u) << "installed once";

    // The events are processed while the window is still hidden. Showing it earlier would let the
    // handed-over work see a visible window, and Editor would then be logged.
    frontmost.activate({"Editor", "org.example.Editor", 4242});  // our window is hidden
    QCoreApplication::processEvents();
    window.show();
    // The desktop tells on a thread of its own.
    std::thread desktop([&] {
        frontmost.activate({"Terminal", "org.example.Terminal", 4343});
        // An application without an identifier is logged as "?", not by its name.
        frontmost.activate({"Unnamed", std::nullopt, 4444});
    });
    // After the join both activations have been delivered, yet this thread has not processed
    // events, so a count of zero shows that the lines wait for the main thread.
    desktop.join();
    EXPECT_EQ(count(log(), "became the active app"), 0u) << "handed to the main thread, not run on the desktop's";
    QCoreApplication::processEvents();
    std::string lines = log();
    EXPECT_EQ(count(lines, "windows: org.example.Terminal became the active app"), 1u) << lines;
    EXPECT_EQ(count(lines, "windows: ? became the active app"), 1u) << lines;
    EXPECT_EQ(count(lines, "org.example.Editor"), 0u) << lines;

    // Another service takes over the observing.
    FakeFrontmostApplication next;
    // The tracked window needs no second track() call: switching the service moves the one
    // observer from the old to the new.
    WindowLevels::useFrontmost(next);
    EXPECT_EQ(frontmost.observerCount(), 0u);
    EXPECT_EQ(next.observerCount(), 1u);
}

// The window is visible and the events are processed, as in the test above, so the debug setting
// alone accounts for the missing line.
TEST_F(ShellActivationTest, WithoutDebugLoggingNoLineIsWritten) {
    appLog().setDebugEnabled(false);
    FakeFrontmostApplication frontmost;
    WindowLevels::useFrontmost(frontmost);
    AppWindow window;
    WindowLevels::track(&window);
    window.show();
    frontmost.activate({"Terminal", "org.example.Terminal", 4343});
    QCoreApplication::processEvents();
    EXPECT_EQ(count(log(), "became the active app"), 0u);
}

// On this desktop a regular application is one with a normal top-level window, which the task bar
// and the window switcher list; with none open only the tray icon is left.
TEST_F(ShellActivationTest, TheAboutWindowMakesTheApplicationRegularUntilItCloses) {
    appLog().setDebugEnabled(true);
    ASSERT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::accessory);
    AboutWindowController about;
    about.show();
    AppWindow* window = about.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::regular);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowType(), Qt::Window) << "an ordinary window, listed by the desktop";
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Activation can take more than one turn of the event loop. The limit of ten keeps a window
    // that never becomes active from hanging the test.
    for (int turn = 0; turn < 10 && QApplication::activeWindow() != window; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window) << "showing it activates it";

    window->close();
    QCoreApplication::processEvents();  // the deferred check
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::accessory);
    // Processing events does not by itself carry out deletions requested with deleteLater()
    // outside a running loop, so they are sent explicitly here. Only then can the controller's
    // window pointer be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(about.window(), nullptr);
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        EXPECT_FALSE(topLevel->isVisible()) << topLevel->metaObject()->className();
    std::string lines = log();
    EXPECT_EQ(count(lines, "windows: promote (policy was accessory)"), 1u) << lines;
    EXPECT_EQ(count(lines, "windows: restore \u2192 accessory (no managed window left)"), 1u) << lines;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
