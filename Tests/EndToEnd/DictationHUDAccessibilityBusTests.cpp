// The listening panel of the running program read over the accessibility bus, as a screen reader
// would: a recording started through the dictation control route shows the panel, whose status
// line names the microphone (the private sound server's default source) while the entry in front
// keeps the keyboard; the stop hides it.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/WhisperFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;

// Runs the program against a private sound server on the fixture's X display and compares what
// pactl, the accessibility bus and xdotool each report. The microphone name read from pactl
// becomes the label that the settings-window driver waits for once a POST over the program's Unix
// socket has started a recording. The sound server has to be ready before its default source is
// read, and the zenity entry has to be active before the program starts, so that a later change of
// active window shows up.
class ListeningPanelOnTheBus : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    // The description of the sound server's default source: the name the panel shows.
    std::string defaultSourceName() const {
        const std::string source = sound_.pactl({"get-default-source"}).out;
        std::istringstream listing(sound_.pactl({"list", "sources"}).out);
        bool inSource = false;
        for (std::string line; std::getline(listing, line);) {
            // Strips the indentation pactl puts before its fields. A blank line has no such
            // character, and substr(npos) would throw, so it starts from 0 instead.
            const auto text = line.substr(line.find_first_not_of(" \t") == std::string::npos ? 0 : line.find_first_not_of(" \t"));
            // Each "Name: " line sets the flag anew, so a description counts only under its own
            // source. `source` still ends in the newline pactl printed, hence the one added here.
            if (text.rfind("Name: ", 0) == 0) inSource = text.substr(6) + "\n" == source;
            if (inSource && text.rfind("Description: ", 0) == 0) return text.substr(13);
        }
        // No match gives an empty name, which the test must reject: an empty label would make its
        // later searches match too easily.
        return {};
    }
    test::ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *test::programPath("xdotool"));
        return test::runProgram(words, {{"DISPLAY", xvfb_->display()}});
    }
    // xdotool ends the title with a newline, so "Target" is compared as "Target\n"; a failed call
    // counts as not active.
    bool activeWindowIs(const std::string& title) const {
        auto active = xdotool({"getactivewindow", "getwindowname"});
        return active.exitCode == 0 && active.out == title + "\n";
    }
    // Gives back only the response body. If curl cannot connect, that is empty and the caller's
    // substring check fails.
    std::string api(const std::string& route, const test::VarnoliHome& home, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-X", "POST", "--unix-socket", (home.home / "api.sock").string()};
        // Without a body the request stays a bare POST, as for the cancel route.
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }

    test::PrivateSoundServer sound_;
};

TEST_F(ListeningPanelOnTheBus, TheStatusLineNamesTheMicrophone) {
    if (!test::PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
    ASSERT_TRUE(sound_.ready());
    const std::string microphone = defaultSourceName();
    ASSERT_FALSE(microphone.empty());
    test::VarnoliHome home;
    auto model = test::writeWhisperModelHearing(home.dir.path(), "dictated");
    ASSERT_TRUE(model);
    std::filesystem::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                    nlohmann::json{{"whisper_cli", test::builtWhisperCLI().string()},
                                   {"whisper_model", model->string()},
                                   {"preview_model", model->string()},  // the panel's words come from it
                                   {"recognition_backend", "whisper"},
                                   {"spoken_language", "en"},
                                   {"sounds", false},
                                   {"control_server", true},
                                   {"listening_display", "realtime"}}
                        .dump());
    startZenity({"--entry", "--title=Target"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return activeWindowIs("Target"); }));
    auto env = sound_.environment();
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    env["TEBRIN_DEBUG"] = "1";
    test::BackgroundVarnoli varnoli(home, {}, env);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();

    EXPECT_THAT(api("/v1/dictation/record", home, R"({"mode":"fast"})"), HasSubstr("\"recording\""));
    // The recording starts before the panel is necessarily on the bus, so the label is waited for
    // before the labels are listed.
    auto read = drive({"wait-label:" + microphone, "labels"});
    ASSERT_EQ(read.exitCode, 0) << read.err << test::readFile(home.logFile);
    EXPECT_THAT(read.out, HasSubstr("label " + microphone));
    // Checked while the recording runs and again after the cancel, so neither showing the panel
    // nor ending the recording may take the entry's place.
    EXPECT_TRUE(activeWindowIs("Target"));
    EXPECT_THAT(api("/v1/dictation/cancel", home), HasSubstr("\"ok\":true"));
    EXPECT_TRUE(activeWindowIs("Target"));
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
