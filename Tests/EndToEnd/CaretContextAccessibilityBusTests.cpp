// The text before the caret and the caret's place on screen, read from a real GTK entry over the
// accessibility bus; a password entry is refused.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Insertion/CaretText.h"
#include "tebrin/Dictation/Insertion/FocusProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

class CaretOnTheBus : public test::AccessibilityBusDesktop {
protected:
    // Starts zenity and waits, without a time assertion, until its field has the focus on the bus.
    int startFocused(std::vector<std::string> arguments) {
        startZenity(std::move(arguments));
        for (int attempt = 0; attempt < 200; ++attempt) {
            int error = 0;
            if (auto focus = accessibility_->focusedElement(std::nullopt, 1, error); focus && focus->pid) return *focus->pid;
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }
    // Reads until the predicate holds (the entry reacts to keys a moment later), at most 20 s.
    CaretText::Result readUntil(int pid, int64_t units, const std::function<bool(const CaretText::Result&)>& done) {
        CaretText::Result result;
        for (int attempt = 0; attempt < 200; ++attempt) {
            result = CaretText::read(*accessibility_, systemClock(), pid, units, 2.0);
            if (done(result)) break;
            std::this_thread::sleep_for(100ms);
        }
        return result;
    }
};

TEST_F(CaretOnTheBus, ReadsBeforeTheCaretInUtf16UnitsAndFindsItOnScreen) {
    int pid = startFocused({"--entry", "--entry-text=Dear wörld 😀"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "End"}).exitCode, 0);
    auto atEnd = [](const CaretText::Result& r) { return r.trace == "read"; };
    CaretText::Result all = readUntil(pid, 300, atEnd);
    EXPECT_EQ(all.trace, "read");
    EXPECT_EQ(all.reading.text, "Dear wörld 😀");
    EXPECT_EQ(readUntil(pid, 2, atEnd).reading.text, "😀") << "two UTF-16 units are the emoji";
    EXPECT_EQ(readUntil(pid, 3, atEnd).reading.text, " 😀");

    FocusProbe::Environment environment{*accessibility_, systemClock(), [pid] {
                                            return std::optional(std::pair<int, std::string>(pid, "zenity"));
                                        },
                                        [] { return true; }};
    FocusProbe::Result probe = FocusProbe::probe(environment);
    ASSERT_EQ(FocusProbe::label(probe.kind), "caret");
    EXPECT_GT(probe.caret.height, 0);
    // Xvfb's screen is 1280x1024 by default; the entry lies on it.
    EXPECT_GE(probe.caret.x, 0);
    EXPECT_GE(probe.caret.y, 0);
    EXPECT_LT(probe.caret.y + probe.caret.height, 1024);

    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "Home"}).exitCode, 0);
    EXPECT_EQ(readUntil(pid, 300, [](const CaretText::Result& r) { return r.trace == "start of field"; }).reading.kind,
              CaretText::Reading::Kind::startOfField);
}

TEST_F(CaretOnTheBus, APasswordEntryIsNeverRead) {
    int pid = startFocused({"--password"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "type", "hunter2"}).exitCode, 0);
    CaretText::Result result = CaretText::read(*accessibility_, systemClock(), pid, 300, 2.0);
    EXPECT_EQ(result.trace, "password field");
    EXPECT_TRUE(result.reading.text.empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
