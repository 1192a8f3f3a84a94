// The dictation pane of the running program, driven over the accessibility bus as an assistive tool
// would: the pane is chosen in the sidebar, read for what it offers, and scrolled to its whisper
// model rows, which show a model file that cannot serve as such, on screen and readable.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/InkContrast.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <filesystem>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;

class DictationSettingsOnTheBus : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    // The mouse wheel turned down over the program's window, as far as its pane scrolls.
    void scrollToTheEnd(pid_t program) const {
        const auto window = test::shownWindow(xvfb_->display(), test::visibleWindowOfProcess(xvfb_->display(), program));
        ASSERT_TRUE(window);
        const auto wheel = test::runProgram({*test::programPath("xdotool"), "mousemove", "--sync",
                                             std::to_string(window->x + window->width / 2),
                                             std::to_string(window->y + window->height / 2), "click", "--repeat", "40",
                                             "--delay", "10", "5"},
                                            {{"DISPLAY", xvfb_->display()}});
        ASSERT_EQ(wheel.exitCode, 0) << wheel.err;
    }
    // The whole screen, read through a Qt client of the test's own.
    QImage grabScreen() const {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        int argc = 1;
        char name[] = "endtoend_tests";
        char* argv[] = {name, nullptr};
        QGuiApplication app(argc, argv);
        return app.primaryScreen()->grabWindow(0).toImage();
    }
};

// A file of `bytes` bytes that costs no disk.
void sparseFile(const std::filesystem::path& file, uintmax_t bytes) {
    std::filesystem::create_directories(file.parent_path());
    test::writeFile(file, "");
    std::filesystem::resize_file(file, bytes);
}

// The question recheck listens again only after a platform speech recogniser, which this desktop
// does not have: the running program's Dictation pane offers neither its switch nor its 1.6 GB
// download, while the rest of the pane is there.
TEST_F(DictationSettingsOnTheBus, ThePaneOffersNoQuestionRecheckWhereNoPlatformRecogniserRuns) {
    test::VarnoliHome home;
    // A home of its own: no model of another test's is found in its models folder.
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"HOME", user.string()}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    auto shown = drive({"click:Advanced Settings", "select:Dictation", "shown-label:Spoken language", "names"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("Spoken language"));
    EXPECT_THAT(shown.out, ::testing::Not(HasSubstr("Check questions again with Whisper")));
    EXPECT_THAT(shown.out, ::testing::Not(HasSubstr("Download (1.6 GB)")));
    EXPECT_THAT(test::readFile(home.logFile), ::testing::Not(HasSubstr("downloading ggml-large-v3-turbo.bin")));
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

// A model that the pill sent the user to mend is shown as such in the pane, on screen and readable
// in the light and the dark look: the model the settings name, a download cut short in the models
// folder of the cache folder (XDG_CACHE_HOME), is listed with its size against a complete one's,
// beside the model that serves meanwhile, one that an earlier version left in ~/.cache.
TEST_F(DictationSettingsOnTheBus, AModelCutShortIsShownWithItsSizeAndTheModelThatServesMeanwhile) {
    const std::string note = "ggml-large-v3-turbo.bin is 812 MB; a complete one is about 1.6 GB. "
                             "Meanwhile dictation uses ggml-medium.bin.";
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        test::VarnoliHome home;
        const std::filesystem::path user = home.dir / "user";
        sparseFile(home.dir / "cache/varnoli/models/ggml-large-v3-turbo.bin", 812'000'000);
        sparseFile(user / ".cache/varnoli/models/ggml-medium.bin", 1'533'763'059);
        std::filesystem::create_directories(home.dir / "config/varnoli");
        test::writeFile(home.dir / "config/varnoli/jp.varnoli.app.json",
                        nlohmann::json{{"recognition_backend", "whisper"}, {"appearance", look}}.dump());
        test::BackgroundVarnoli varnoli(home, {},
                                        {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"},
                                         {"HOME", user.string()}, {"VARNOLI_MODEL_HOST", "https://127.0.0.1:9"}});
        ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
        ASSERT_EQ(home.run({"settings"}).exitCode, 0);

        // The pane, scrolled down as far as it goes, its whisper section opened, and down again.
        auto pane = drive({"click:Advanced Settings", "select:Dictation", "wait-label:Spoken language"});
        ASSERT_EQ(pane.exitCode, 0) << pane.err << test::readFile(home.logFile);
        ASSERT_NO_FATAL_FAILURE(scrollToTheEnd(varnoli.pid()));
        auto opened = drive({"click:Whisper program and models", "wait-label:" + note});
        ASSERT_EQ(opened.exitCode, 0) << opened.err << test::readFile(home.logFile);
        ASSERT_NO_FATAL_FAILURE(scrollToTheEnd(varnoli.pid()));
        auto shown = drive({"shown-label:" + note, "boxes:label=" + note});
        ASSERT_EQ(shown.exitCode, 0) << shown.err << test::readFile(home.logFile);
        // "box label <name> x y w h": whole inside the settings window, and readable.
        const size_t at = shown.out.find("box label ");
        ASSERT_NE(at, std::string::npos) << shown.out;
        std::istringstream numbers(shown.out.substr(at + std::string("box label ").size() + note.size()));
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(numbers >> x >> y >> width >> height) << shown.out;
        const QRect box(x, y, width, height);
        const auto window = test::shownWindow(xvfb_->display(), test::visibleWindowOfProcess(xvfb_->display(), varnoli.pid()));
        ASSERT_TRUE(window);
        EXPECT_TRUE(QRect(window->x, window->y, window->width, window->height).contains(box)) << shown.out;
        EXPECT_GE(test::inkContrast(grabScreen().copy(box)), 4.5);
        EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
