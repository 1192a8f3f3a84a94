#include "Platform/ModifierState.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// What the keyboard holds, as the paste shortcuts wait for it: the letter of a shortcut counts
// until it is let go (xdotool, as a user does, lets go of the modifiers first); a lock does not.
TEST(X11ModifierState, ReportsTheModifiersAndAnyOtherKeyHeld) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!test::programInstalled("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    auto keyboard = makeX11ModifierState();
    auto xdotool = [&](const std::string& action, const std::string& keys) {
        return test::runProgram({*test::programPath("xdotool"), action, keys}, {{"DISPLAY", x.display()}}).exitCode;
    };
    struct Row {
        const char* keys;
        uint32_t held;
    };
    for (const Row& row : {Row{"v", ModifierState::otherKey}, Row{"ctrl", ModifierState::command},
                           Row{"super", ModifierState::control}, Row{"shift+alt", ModifierState::shift | ModifierState::option},
                           Row{"ctrl+v", ModifierState::command | ModifierState::otherKey}, Row{"Caps_Lock", 0}}) {
        SCOPED_TRACE(row.keys);
        EXPECT_EQ(keyboard->heldModifiers(), 0u);
        ASSERT_EQ(xdotool("keydown", row.keys), 0);
        EXPECT_EQ(keyboard->heldModifiers(), row.held);
        ASSERT_EQ(xdotool("keyup", row.keys), 0);
    }
    EXPECT_EQ(keyboard->heldModifiers(), 0u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
