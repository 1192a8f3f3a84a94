// The home window in the running program, opened as a user opens it again (the program started
// from its launcher while it runs; the status menu's row is proven with the other rows) and read
// over the accessibility bus: today's
// figures from a history the test wrote, the guide before the first dictation, the voice-key cap,
// and the band's learned word with Add, Undo and Later.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Midnight of a day as `date` in Berlin time tells it, in milliseconds.
int64_t berlinMidnightMs(const std::string& day) {
    auto result = test::runProgram({"/usr/bin/date", "-d", day + " 00:00", "+%s"}, {{"TZ", "Europe/Berlin"}});
    return std::stoll(result.out) * 1000;
}

class HomeWindowOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped()) return;
        if (!test::programInstalled("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
        fs::create_directories(home.home);
        fs::create_directories(home.dir / "config" / "varnoli");
    }
    void settings(const std::string& json) { test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", json); }
    std::unique_ptr<test::BackgroundVarnoli> start() {
        auto varnoli = std::make_unique<test::BackgroundVarnoli>(
            home, std::vector<std::string>{},
            std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"TZ", "Europe/Berlin"}, {"LANG", "en_US.UTF-8"}});
        EXPECT_TRUE(test::waitUntilLaunched(home)) << varnoli->standardError();
        return varnoli;
    }
    // The program started again from its launcher while it runs: that start ends with 5 and the
    // running one shows its home window; then every named thing the window shows, read once the
    // label waited for is among them (the window's labels are on the bus before it shows).
    std::string openFromLauncher(const std::string& waitFor) {
        EXPECT_EQ(home.run({}).exitCode, 5);
        EXPECT_TRUE(home.waitForLog("socket: reopen")) << log();
        test::ProgramResult driven;
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
            driven = test::driveSettingsWindow({"wait-label:" + waitFor, "names"});
            return driven.exitCode != 0 || driven.out.find("label: " + waitFor) != std::string::npos;
        })) << driven.out << log();
        EXPECT_EQ(driven.exitCode, 0) << driven.err << log();
        return driven.out;
    }
    std::string log() const { return test::readFile(home.logFile); }
    std::string windowInfo() const { return test::runProgram({"/usr/bin/xwininfo", "-name", "Varnoli"}).out; }

    test::VarnoliHome home;
};

TEST_F(HomeWindowOnTheBus, OpenVarnoliShowsTodaysFiguresInAFixedWindow) {
    const int64_t today = berlinMidnightMs("today"), yesterday = berlinMidnightMs("yesterday");
    std::string rows = test::historyRow(std::string(500, 'y'), yesterday + 60000, "b0000000-0000-4000-8000-000000000001", true) +
                       test::historyRow(std::string(1000, 'a'), today + 1000, "c0000000-0000-4000-8000-000000000002", true) +
                       test::historyRow(std::string(234, 'b'), today + 2000, "d0000000-0000-4000-8000-000000000003", true);
    for (const char* uid : {"e0000000-0000-4000-8000-000000000004", "f0000000-0000-4000-8000-000000000005",
                            "a0000000-0000-4000-8000-000000000006"})
        rows += test::historyRow(std::string("copy ") + uid, today + 3000, uid, false);
    test::writeFile(home.home / "history.jsonl", rows);
    settings(R"({"home_used_history": true})");  // the history tile then tells today's copies
    auto varnoli = start();

    const std::string names = openFromLauncher("1,234");
    EXPECT_THAT(names, HasSubstr("label: 1,234 characters dictated today"));
    EXPECT_THAT(names, HasSubstr("label: 1,734 characters this week"));
    EXPECT_THAT(names, HasSubstr("3 copies today"));
    EXPECT_THAT(names, HasSubstr("push button: Dictation history"));
    EXPECT_THAT(names, HasSubstr("Voice key: Right Ctrl"));
    const std::string info = windowInfo();
    EXPECT_THAT(info, HasSubstr("Width: 900"));
    EXPECT_THAT(info, HasSubstr("Height: 432"));

    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "endtoend_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const fs::path shot = fs::path(::testing::TempDir()) / "home-window.png";
    EXPECT_TRUE(app.primaryScreen()->grabWindow(0).toImage().save(QString::fromStdString(shot.string())));
    std::cout << "screenshot: " << shot << "\n";
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

TEST_F(HomeWindowOnTheBus, BeforeTheFirstDictationTheGuideShowsTheKeyAndStartingAgainBringsItUp) {
    settings(R"({"voice_key_hold": "option"})");
    auto varnoli = start();
    const std::string names = openFromLauncher("Your first dictation");
    EXPECT_THAT(names, HasSubstr("Voice key: Alt"));
    EXPECT_THAT(names, Not(HasSubstr("Dictation history")));
    EXPECT_THAT(names, Not(HasSubstr("⌥")));

    // Closed, the window comes back when the program is started again.
    // Escape closes it, as it closes every window of the program.
    test::runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Varnoli$", "windowactivate", "--sync", "key", "Escape"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return windowInfo().find("Map State: IsViewable") == std::string::npos; }));
    EXPECT_EQ(home.run({}).exitCode, 5);
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return windowInfo().find("Map State: IsViewable") != std::string::npos; }));
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

TEST_F(HomeWindowOnTheBus, ALearnedWordIsAddedUndoneWithoutTouchingOtherRowsAndPutOff) {
    settings(R"({"spoken_language": "ja"})");
    test::writeFile(home.home / "correction-pairs.json",
                    R"([{"correct":"校正","count":3,"firstSeen":"2026-01-01T00:00:00Z","language":"ja","lastSeen":"2026-01-02T00:00:00Z","misheard":"構成"},)"
                    R"({"correct":"改修","count":2,"firstSeen":"2026-01-01T00:00:00Z","language":"ja","lastSeen":"2026-01-01T00:00:00Z","misheard":"回収"}])");
    auto varnoli = start();
    const fs::path dictionary = home.home / "dictionary" / "ja.tsv";

    const std::string names = openFromLauncher("Learned");
    EXPECT_THAT(names, HasSubstr("“構成” to 校正"));
    auto added = test::driveSettingsWindow({"press:Add to Dictionary", "wait-label:Added “校正”"});
    ASSERT_EQ(added.exitCode, 0) << added.err << log();
    EXPECT_TRUE(home.waitForLog("home: suggestion registered (added a row, 2 -> 2 characters)")) << log();
    EXPECT_THAT(test::readFile(dictionary), HasSubstr("校正"));

    // A row added to the file meanwhile stays when the registration is undone.
    test::writeFile(dictionary, test::readFile(dictionary) + "手書き\t\n");
    auto undone = test::driveSettingsWindow({"press:Undo", "wait-label:Learned"});
    ASSERT_EQ(undone.exitCode, 0) << undone.err << log();
    EXPECT_TRUE(home.waitForLog("home: suggestion undone")) << log();
    EXPECT_THAT(test::readFile(dictionary), HasSubstr("手書き"));
    EXPECT_THAT(test::readFile(dictionary), Not(HasSubstr("校正")));

    // The next pair is offered; Later puts it off for seven days in the file.
    auto later = test::driveSettingsWindow({"wait-label:You corrected “回収”", "press:Later"});
    EXPECT_EQ(later.exitCode, 0) << later.err << log();
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
        return test::readFile(home.home / "correction-pairs.json").find("laterUntil") != std::string::npos;
    })) << test::readFile(home.home / "correction-pairs.json");
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
