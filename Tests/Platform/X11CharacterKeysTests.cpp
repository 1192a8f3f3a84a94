#include "Platform/CharacterKeys.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) break the headers that follow them.
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Whether the server's keyboard mapping of this moment puts the keysym on a keycode, as a target
// that looks its keys up would find it.
bool mapped(KeySym symbol) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool found = XKeysymToKeycode(display, symbol) != 0;
    XCloseDisplay(display);
    return found;
}

TEST(X11CharacterKeys, BorrowedKeysKeepTheirCharacterPastTheTypingAndThenGoBack) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    const KeySym sun = 0x01000000 | 0x65e5;  // 日
    ASSERT_FALSE(mapped(sun));

    auto keys = makeX11CharacterKeys();
    ASSERT_TRUE(keys);
    ASSERT_TRUE(keys->post(U"日"));
    keys.reset();
    // A busy target that has not handled its keys yet still reads them as what was typed.
    EXPECT_TRUE(mapped(sun));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (mapped(sun) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(mapped(sun)) << "the borrowed keycode was never given back";
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
