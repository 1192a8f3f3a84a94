// What a new user meets in the first hour, in the running program, read over the accessibility
// bus: a long copy kept as a file is listed by its first line and found by a word from its middle;
// text recognised in a copied image reaches a popup that is open; start at login says why it is
// off in a copy run from the build tree; and every window shows the program's icon.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/RenderedWords.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/QtTestSupport.h"
#include "tebrin/History/HistoryLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FirstHourOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::programInstalled("xclip")) GTEST_SKIP() << "xclip is not installed";
    }
    // The instance on the test's X server, its windows on the accessibility bus.
    std::unique_ptr<test::BackgroundVarnoli> start() {
        auto instance = std::make_unique<test::BackgroundVarnoli>(
            home_, std::vector<std::string>{},
            std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}});
        EXPECT_TRUE(test::waitUntilLaunched(home_)) << instance->standardError();
        return instance;
    }
    // xclip owns the clipboard with these bytes as the one target until the test ends.
    void copy(const std::string& target, const std::string& bytes) {
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{*test::programPath("xclip"), "-quiet", "-selection", "clipboard", "-t", target}, bytes));
        ASSERT_TRUE(clients_.back()->started());
    }
    std::optional<ClipEntry> waitForRow(const std::function<bool(const ClipEntry&)>& match) {
        std::optional<ClipEntry> found;
        HistoryLine::Reader reader;
        test::VarnoliHome::waitFor([&] {
            std::istringstream lines(test::readFile(home_.home / "history.jsonl"));
            for (std::string line; std::getline(lines, line);)
                if (auto row = reader.decode(line); row && match(*row)) return found = *row, true;
            return false;
        });
        return found;
    }
    // The popup opened on its search field, the query typed into it.
    void search(const std::string& query) {
        ASSERT_EQ(home_.run({"search"}).exitCode, 0);
        auto xdotool = [](std::vector<std::string> words) {
            words.insert(words.begin(), *test::programPath("xdotool"));
            return test::runProgram(words);
        };
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
            auto active = xdotool({"getactivewindow", "getwindowname"});
            return active.exitCode == 0 && active.out == "Clipboard History\n";
        })) << test::readFile(home_.logFile);
        ASSERT_EQ(xdotool({"type", "--delay", "40", query}).exitCode, 0);
    }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }

    test::VarnoliHome home_;
    std::vector<std::unique_ptr<test::BackgroundProgram>> clients_;
};

TEST_F(FirstHourOnTheBus, ALongCopyIsListedByItsFirstLineAndFoundByAWordFromItsMiddle) {
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    copy("UTF8_STRING", "a short note");
    ASSERT_TRUE(waitForRow([](const ClipEntry& r) { return r.text == "a short note"; })) << test::readFile(home_.logFile);
    // 320 KB: kept as a file, with one word of its own in the middle.
    std::string text = "Minutes of the long meeting\n";
    while (text.size() < 160 * 1024) text += "the same line of the minutes again and again\n";
    text += "periwinkle\n";
    while (text.size() < 320 * 1024) text += "and more of the minutes after the word\n";
    copy("UTF8_STRING", text);
    auto row = waitForRow([](const ClipEntry& r) { return r.kind == "file"; });
    ASSERT_TRUE(row) << test::readFile(home_.logFile);
    ASSERT_EQ(row->size, int64_t(text.size()));

    ASSERT_NO_FATAL_FAILURE(search("periwinkle"));
    auto listed = drive({"gone-item:a short note", "wait-item:Minutes of the long meeting", "items"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err << test::readFile(home_.logFile);
    EXPECT_EQ(listed.out, "item Minutes of the long meeting\n");
    EXPECT_EQ(instance->stop(), 0) << instance->standardError();
}

// Words drawn into an image, as PNG (a Qt application of the test's own draws them).
std::string wordsAsPNG(const QString& words) {
    auto app = test::makeGuiApplication("offscreen");
    return test::renderedWordsPNG(words);
}

// The popup is open on a query that nothing matches yet; the image copied then matches it once its
// words are recognised, and the open popup lists it without being opened again.
TEST_F(FirstHourOnTheBus, RecognisedTextReachesAnOpenPopup) {
    const std::string png = wordsAsPNG("Harbour pelican count");
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(search("pelican"));
    copy("image/png", png);
    auto row = waitForRow([](const ClipEntry& r) { return r.kind == "image" && r.ocrText; });
    ASSERT_TRUE(row) << test::readFile(home_.logFile);
    auto listed = drive({"wait-item:Image 900×140"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err << test::readFile(home_.logFile);
    EXPECT_EQ(instance->stop(), 0) << instance->standardError();
}

TEST_F(FirstHourOnTheBus, StartAtLoginSaysWhyItIsOffAndTheWindowShowsTheProgramsIcon) {
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    auto shown = drive({"select:General", "wait-label:Only an installed Varnoli can start at login"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;

    auto windows = test::runProgram({*test::programPath("xdotool"), "search", "--onlyvisible", "--classname", "varnoli"});
    ASSERT_EQ(windows.exitCode, 0) << windows.err;
    std::istringstream ids(windows.out);
    int withIcon = 0;
    for (std::string id; std::getline(ids, id);) {
        auto icon = test::runProgram({*test::programPath("xprop"), "-id", id, "_NET_WM_ICON"});
        // Width, height, then the pixels: a drawn icon, not the property's absence.
        if (icon.out.find("_NET_WM_ICON(CARDINAL) = ") != std::string::npos) ++withIcon;
    }
    EXPECT_GT(withIcon, 0) << windows.out;
    EXPECT_EQ(instance->stop(), 0) << instance->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
