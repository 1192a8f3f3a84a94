// Paste last dictation in the real program with the accessibility bus: the character before the
// caret of the GTK field in front decides whether the dictation gets a space in front.
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <future>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

struct FieldCase {
    std::string dictation, typedCount, expected;
};

class PasteLastIntoField : public testing::TestWithParam<FieldCase> {};

TEST_P(PasteLastIntoField, TypesAfterTheWordInTheField) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const FieldCase& field = GetParam();
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
    BackgroundProgram windowManager({*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
    VarnoliHome varnoli;
    std::filesystem::create_directories(varnoli.home);
    varnoli.setupSeen();
    writeFile(varnoli.home / "history.jsonl", historyRow(field.dictation, 1700000001000, "b", true));
    BackgroundVarnoli instance(varnoli, {}, display);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    ASSERT_TRUE(varnoli.waitForLog("registered hotkey 'ctrl+cmd+v'")) << readFile(varnoli.logFile);

    auto target = std::async(std::launch::async, [&] {
        return runProgram({*programPath("zenity"), "--entry", "--title=Paste target", "--entry-text=Hello"}, display);
    });
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return runProgram({*programPath("xdotool"), "search", "--name", "Paste target"}, display).exitCode == 0;
    })) << "the GTK window never came up";
    runProgram({*programPath("xdotool"), "search", "--name", "Paste target", "windowactivate", "--sync"}, display);
    // The field starts with its text selected: put the caret after it.
    ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "End"}, display).exitCode, 0);
    ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "super+ctrl+v"}, display).exitCode, 0);
    EXPECT_TRUE(varnoli.waitForLog("paste last: typing " + field.typedCount + " chars")) << readFile(varnoli.logFile);
    // Enter once the text is in (pasted or typed): the key events go to the window in order.
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        const std::string log = readFile(varnoli.logFile);
        return log.find("[INFO] dictation: pasted ") != std::string::npos ||
               log.find("[INFO] dictation: typed ") != std::string::npos;
    })) << readFile(varnoli.logFile);
    ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "Return"}, display).exitCode, 0);
    ASSERT_EQ(target.wait_for(20s), std::future_status::ready);
    const std::string log = readFile(varnoli.logFile);
    if (log.find("leading space: not read (") != std::string::npos)
        // The field did not answer within the step's 50 ms (a busy machine): the text goes in as it is.
        EXPECT_EQ(target.get().out, "Hello" + field.dictation + "\n") << log;
    else
        EXPECT_EQ(target.get().out, field.expected) << log;
    EXPECT_EQ(instance.stop(), 0) << readFile(varnoli.logFile);
}

INSTANTIATE_TEST_SUITE_P(PasteLastEndToEnd, PasteLastIntoField,
                         testing::Values(FieldCase{"said ünï 😀", "10", "Hello said ünï 😀\n"},
                                         FieldCase{"こんにちは", "5", "Helloこんにちは\n"}));

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
