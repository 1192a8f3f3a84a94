#include "Platform/linux/X11Errors.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None) break gtest's headers after them.
#include <X11/Xlib.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Exit codes of the child below other than 0 (the library's thread waits in pause()).
enum : int { noServer = 2, xlibWentOn = 3, neverWaited = 4 };

bool waitsInPause(pid_t thread) {
    const std::string call = test::readFile("/proc/self/task/" + std::to_string(thread) + "/syscall");
    return call.rfind(std::to_string(SYS_pause) + " ", 0) == 0;
}

// In a child process: the program's own connection is watched, a second one (as a library opens
// for itself) is used on another thread after the server went away.
[[noreturn]] void loseTheServerUnderALibrarysConnection() {
    auto x = std::make_unique<test::Xvfb>();
    if (!x->running()) std::_Exit(noServer);
    Display* ours = XOpenDisplay(nullptr);
    Display* library = XOpenDisplay(nullptr);
    if (!ours || !library) std::_Exit(noServer);
    X11Errors::watchConnection(ours);
    x.reset();

    std::atomic<pid_t> thread{0};
    std::thread([&] {
        thread = ::gettid();
        XSync(library, False);
        std::_Exit(xlibWentOn);  // the calls would go on over a connection Xlib can no longer use
    }).detach();
    const bool waits = test::eventually([&] { return thread != 0 && waitsInPause(thread); });
    std::_Exit(waits ? 0 : neverWaited);
}

TEST(X11Errors, ALibrarysConnectionLostOnAThreadOfItsOwnLeavesTheEndToTheProgram) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Xlib's own step ends the process with status 1 from that thread.
    EXPECT_EXIT(loseTheServerUnderALibrarysConnection(), testing::ExitedWithCode(0), "");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
