// The focused field of a real GTK window read over the accessibility bus: its text, selection and
// caret, and a password entry that is refused.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "Platform/Accessibility.h"
#include "Platform/AccessibleTextOffsets.h"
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

// A field of over a megabyte read as the correction watch reads it: its length, caret and a
// stretch near its end in the bus's own unit, without the text before it.
class LargeFieldOnTheBus : public test::AccessibilityBusDesktop {};

template <class Read>
int64_t microseconds(Read read) {
    const auto start = std::chrono::steady_clock::now();
    read();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(LargeFieldOnTheBus, OnlyTheStretchAskedForIsReadInTheBussOwnUnit) {
    const std::string typed = "資料の構成をお願いします";
    target_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
        "/usr/bin/python3", std::string(VARNOLI_ENDTOEND_FIXTURES) + "/large-text-view.py", typed});
    // 4,096 lines of 64 pairs and a line break, then the typed text.
    const int64_t length = 4096 * (128 + 1) + 12;
    std::optional<AccessibleFocus> focus;
    for (int attempt = 0; attempt < 600; ++attempt) {
        int error = 0;
        focus = accessibility_->focusedElement(target_->pid(), 0.5, error);
        if (focus && accessibility_->characterCount(*focus, 0.5) == length) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(focus) << "the text view never took the focus on the bus";
    ASSERT_EQ(accessibility_->textUnit(), AccessibleTextUnit::character);
    EXPECT_EQ(accessibility_->characterCount(*focus, 0.2), length);
    EXPECT_EQ(accessibility_->ownSelectedRange(*focus), (AccessibleRange{length, 0}));

    // The typed stretch and the 64 characters before it: the end of the last line and its break.
    const AccessibleRange window{length - 12 - 64, 64 + 12};
    const std::optional<std::string> read = accessibility_->ownTextInRange(*focus, window);
    ASSERT_TRUE(read);
    std::string expected = "😀";
    for (int i = 0; i < 31; ++i) expected += "a😀";
    EXPECT_EQ(*read, expected + "\n" + typed);
    // A stretch that runs past the end is not read at all.
    EXPECT_FALSE(accessibility_->ownTextInRange(*focus, {length - 5, 10}));

    // The same stretch asked for in UTF-16 units reads the whole field to find it: both figures are
    // kept with the test's result.
    const int64_t astral = 4095 * 64 + 32;  // the characters beyond the plane before the stretch
    const int64_t units = AccessibleTextOffsets::lengthIn(*read, AccessibleTextUnit::utf16);
    // A megabyte over the bus may outlast the read's wait on a busy machine: asked again then.
    std::optional<std::string> readInUnits;
    for (int attempt = 0; attempt < 10 && !readInUnits; ++attempt)
        readInUnits = accessibility_->textInRange(*focus, {window.location + astral, units});
    EXPECT_EQ(readInUnits, read);
    RecordProperty("stretch_read_microseconds", int(microseconds([&] {
                       accessibility_->characterCount(*focus, 0.2);
                       accessibility_->ownTextInRange(*focus, window);
                   })));
    RecordProperty("whole_field_read_microseconds", int(microseconds([&] {
                       accessibility_->textInRange(*focus, {window.location + astral, 12});
                   })));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
