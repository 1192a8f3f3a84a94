// A dictation into a GTK entry that already holds text, with the accessibility bus up: the running
// program reads the text before the caret as the recording starts (the screen context its run is
// given) and again before it types (a blank goes between a word and the dictated words).
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/WhisperFixture.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

class DictationOnTheBus : public test::AccessibilityBusDesktop {};

TEST_F(DictationOnTheBus, TheTextBeforeTheCaretIsReadAsTheRecordingStarts) {
    if (!test::PrivateSoundServer::installed() || !test::programInstalled("espeak-ng"))
        GTEST_SKIP() << "pulseaudio or espeak-ng is not installed";
    test::PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready());
    VarnoliHome home;
    const std::vector<int16_t> speech = test::spokenSentence(home.dir.path());
    ASSERT_FALSE(speech.empty());
    auto model = test::writeWhisperModelHearing(home.dir.path(), "dictated into the entry");
    ASSERT_TRUE(model);
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                    nlohmann::json{{"whisper_cli", test::builtWhisperCLI().string()},
                                   {"whisper_model", model->string()},
                                   {"recognition_backend", "whisper"},
                                   {"spoken_language", "en"},
                                   {"sounds", false}}
                        .dump());
    auto env = sound.environment();
    env["TEBRIN_DEBUG"] = "1";
    test::BackgroundVarnoli varnoli(home, {}, env);
    ASSERT_TRUE(home.waitForLog("key monitor: event tap installed")) << varnoli.standardError();

    const fs::path printed = home.dir / "printed";
    test::BackgroundProgram entry({"/bin/sh", "-c", "zenity --entry --title=Target --entry-text='Item ① milk' > " + printed.string()});
    ASSERT_TRUE(VarnoliHome::waitFor([] {
        return test::runProgram({*test::programPath("xdotool"), "getactivewindow", "getwindowname"}).out == "Target\n";
    }));
    // The entry selects its text at first: the caret goes after it.
    ASSERT_TRUE(test::tapKeys({"End"}));
    int error = 0;
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        auto focus = accessibility_->focusedElement(std::nullopt, 1, error);
        return focus && accessibility_->selectedRange(*focus) == AccessibleRange{11, 0};
    }));

    ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
    ASSERT_TRUE(home.waitForLog("dictation hotkey format -> started(format)")) << test::readFile(home.logFile);
    test::Microphone microphone(sound.fifo(), speech);
    // The text before the caret is read within a budget as the recording starts; a machine too busy
    // for it goes on without it and says so, as the leading space below.
    bool contextSkipped = false;
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        const std::string log = test::readFile(home.logFile);
        contextSkipped = log.find("screen context: not read (too slow)") != std::string::npos;
        return contextSkipped || log.find("screen context: read 11 chars in ") != std::string::npos;
    })) << test::readFile(home.logFile);
    // The silence detector reports on the first audio and then every two seconds of audio: two
    // reports, and the recording holds enough for whisper.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        const std::string log = test::readFile(home.logFile);
        const size_t first = log.find("silence detector: noise floor");
        return first != std::string::npos && log.find("silence detector: noise floor", first + 1) != std::string::npos;
    })) << test::readFile(home.logFile);
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home.waitForLog("dictation: insert: typed ")) << test::readFile(home.logFile);
    if (!contextSkipped) {
        EXPECT_EQ(test::readFile(home.logFile).find("screen context: not used"), std::string::npos);
    }

    ASSERT_TRUE(test::tapKeys({"Return"}));
    std::string text;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return !(text = test::readFile(printed)).empty(); }));
    // The space before the text comes from reading the character before the caret within a short
    // budget as the text goes in; a machine too busy for it leaves the space out and says so.
    const std::string log = test::readFile(home.logFile);
    const bool spaceSkipped = log.find("leading space: not read (too slow)") != std::string::npos;
    EXPECT_EQ(text, std::string("Item ① milk") + (spaceSkipped ? "" : " ") + "dictated into the entry\n") << log;
    EXPECT_EQ(varnoli.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
