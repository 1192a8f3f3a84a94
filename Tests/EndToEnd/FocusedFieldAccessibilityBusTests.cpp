// The focused field of a real GTK window read over the accessibility bus: its text, selection and
// caret, and a password entry that is refused.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "Platform/Accessibility.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Insertion/FocusedField.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

class FocusedFieldOnTheBus : public test::AccessibilityBusDesktop {
protected:
    // Waits, without a time assertion, until the GTK window's field is focused on the bus.
    FocusedField::Outcome readWhenFocused(std::vector<std::string> arguments) {
        startZenity(std::move(arguments));
        FocusedField::Outcome outcome;
        for (int attempt = 0; attempt < 200; ++attempt) {
            outcome = FocusedField::read(FocusedField::all, *accessibility_, int(::getpid()), std::nullopt, "zenity");
            if (outcome.trace.starts_with("system-wide ok")) break;
            std::this_thread::sleep_for(100ms);
        }
        return outcome;
    }
};

TEST_F(FocusedFieldOnTheBus, ReadsTheTextSelectionAndCaretOfAGtkEntry) {
    // GTK selects an entry's initial text when it takes the focus.
    FocusedField::Outcome selected = readWhenFocused({"--entry", "--entry-text=日本語 ünï 😀"});
    ASSERT_TRUE(selected.field) << selected.trace;
    EXPECT_EQ(selected.trace, "system-wide ok");
    EXPECT_EQ(selected.field->value, "日本語 ünï 😀");
    EXPECT_EQ(selected.field->selected, "日本語 ünï 😀");
    EXPECT_EQ(selected.field->location, 0);
    EXPECT_EQ(selected.field->length, 10) << "UTF-16 units, the emoji counting two";
    EXPECT_EQ(FocusedField::agreement(*selected.field), "range and selected text agree");

    // End moves the caret behind the text and ends the selection.
    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "End"}).exitCode, 0);
    FocusedField::Outcome caret;
    for (int attempt = 0; attempt < 200; ++attempt) {
        caret = FocusedField::read(FocusedField::all, *accessibility_, int(::getpid()), std::nullopt, "zenity");
        if (caret.field && caret.field->length == 0) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(caret.field) << caret.trace;
    EXPECT_EQ(caret.field->location, 10);
    EXPECT_EQ(FocusedField::agreement(*caret.field), "a caret in the value");
}

TEST_F(FocusedFieldOnTheBus, APasswordEntryIsNeverRead) {
    FocusedField::Outcome outcome = readWhenFocused({"--password"});
    EXPECT_FALSE(outcome.field);
    EXPECT_EQ(outcome.trace, "system-wide ok; password field");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
