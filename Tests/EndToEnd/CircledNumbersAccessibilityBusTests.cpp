// Circled list numbers in a live dictation: the GTK entry in front already holds a circled number
// before its caret, which the running program reads over the accessibility bus when the recording
// starts; what whisper hears as 「まるいち、まるにを確認」 is typed as 「①、②を確認」.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

TEST(CircledNumbersLive, AListNumberOnScreenTurnsSpokenNumbersIntoCircledOnes) {
    for (const char* program : {"openbox", "zenity", "xdotool", "espeak-ng"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed() || !PrivateSoundServer::installed()) GTEST_SKIP() << "Xvfb or pulseaudio is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    ASSERT_TRUE(letRightControlStandAlone());
    BackgroundProgram windowManager({*programPath("openbox")});
    VarnoliHome home;
    const auto speech = spokenSentence(home.dir.path());
    ASSERT_FALSE(speech.empty()) << "espeak-ng made no speech";
    auto model = writeWhisperModelHearing(home.dir.path(), "まるいち、まるにを確認");
    ASSERT_TRUE(model);
    fs::create_directories(home.dir / "config" / "varnoli");
    writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
              nlohmann::json{{"whisper_cli", builtWhisperCLI().string()},
                             {"whisper_model", model->string()},
                             {"recognition_backend", "whisper"},
                             {"spoken_language", "ja"},
                             {"spoken_punctuation", true},
                             {"screen_context", true},
                             {"sounds", false}}
                  .dump());
    auto environment = sound.environment();
    environment["DISPLAY"] = x.display();
    environment["TEBRIN_DEBUG"] = "1";
    BackgroundVarnoli instance(home, {}, environment);
    ASSERT_TRUE(home.waitForLog("key monitor: event tap installed")) << readFile(home.logFile) << instance.standardError();

    const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
    auto xdotool = [&](std::vector<std::string> words) {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, display);
    };
    const fs::path printed = home.dir / "printed";
    BackgroundProgram entry({"/bin/sh", "-c", "zenity --entry --title=Target --entry-text=③ > " + printed.string()});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return xdotool({"getactivewindow", "getwindowname"}).out == "Target\n"; }));
    // The entry starts with its text selected: the caret goes after it.
    xdotool({"key", "End"});

    xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
    ASSERT_TRUE(home.waitForLog("dictation hotkey format -> started(format)")) << readFile(home.logFile);
    Microphone microphone(sound.fifo(), speech);
    ASSERT_TRUE(home.waitForLog("screen context: read ")) << readFile(home.logFile);
    // whisper needs a second of audio at least: the recording file has grown past one and a half.
    const fs::path recordings = fs::path(environment["XDG_RUNTIME_DIR"]) / "varnoli";
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return recordingLongEnough(recordings); })) << readFile(home.logFile);
    xdotool({"key", "Return"});
    ASSERT_TRUE(home.waitForLog("circled numbers: 2 written as ① (beside one in the screen)")) << readFile(home.logFile);
    // Logged once the text has gone in.
    ASSERT_TRUE(home.waitForLog("dictation: ended as ")) << readFile(home.logFile);

    ASSERT_TRUE(VarnoliHome::waitFor([&] { return xdotool({"getactivewindow", "getwindowname"}).out == "Target\n"; }));
    xdotool({"key", "Return"});
    std::string typed;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !(typed = readFile(printed)).empty(); })) << readFile(home.logFile);
    EXPECT_EQ(typed, "③①、②を確認\n") << readFile(home.logFile);
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
