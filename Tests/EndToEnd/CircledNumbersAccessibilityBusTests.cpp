// Circled list numbers in a live dictation: the GTK entry in front already holds a circled number
// before its caret, which the running program reads over the accessibility bus when the recording
// starts; what whisper hears as 「まるいち、まるにを確認」 is typed as 「①、②を確認」.
#include "EndToEnd/AccessibilityBusDesktop.h"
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

// The log's lines that hold the text, in order.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t begin = log.rfind('\n', at) + 1, end = log.find('\n', at);
        lines.push_back(log.substr(begin, end - begin));
        at = end == std::string::npos ? log.size() : end;
    }
    return lines;
}

class CircledNumbersLive : public AccessibilityBusDesktop {};

TEST_F(CircledNumbersLive, AListNumberOnScreenTurnsSpokenNumbersIntoCircledOnes) {
    if (!programInstalled("espeak-ng") || !PrivateSoundServer::installed())
        GTEST_SKIP() << "espeak-ng or pulseaudio is not installed";
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    ASSERT_TRUE(letRightControlStandAlone());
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
    environment["DISPLAY"] = xvfb_->display();
    environment["TEBRIN_DEBUG"] = "1";
    BackgroundVarnoli instance(home, {}, environment);
    ASSERT_TRUE(home.waitForLog("key monitor: event tap installed")) << readFile(home.logFile) << instance.standardError();
    const fs::path recordings = fs::path(environment["XDG_RUNTIME_DIR"]) / "varnoli";
    // Waits until the log holds the text `count` times.
    auto logged = [&](const std::string& text, size_t count) {
        return VarnoliHome::waitFor([&] { return linesWith(readFile(home.logFile), text).size() >= count; });
    };

    // The text before the caret is read within a short budget as the recording starts; a machine too
    // busy for it goes on without it and says so. Such a dictation shows nothing of the circled
    // numbers: it is made again into a new entry.
    std::string typed, context;
    for (size_t attempt = 1;; ++attempt) {
        const fs::path printed = home.dir / ("printed-" + std::to_string(attempt));
        BackgroundProgram entry({"/bin/sh", "-c", "zenity --entry --title=Target --entry-text=③ > " + printed.string()});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return activeWindowName(xvfb_->display()) == "Target"; }));
        // The entry starts with its text selected: the caret goes after it, which the bus shows. End
        // goes again while it does not: a window just made active may not have the keyboard yet.
        int error = 0;
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            auto focus = accessibility_->focusedElement(std::nullopt, 1, error);
            if (focus && accessibility_->selectedRange(*focus) == AccessibleRange{1, 0}) return true;
            tapKeys({"End"});
            return false;
        })) << "the entry's caret is not after ③ on the bus (" << error << ")";

        const auto started = fs::file_time_type::clock::now();
        ASSERT_TRUE(tapKeys({"Control_R", "Control_R"}));
        ASSERT_TRUE(logged("dictation hotkey format -> started(format)", attempt)) << readFile(home.logFile);
        Microphone microphone(sound.fifo(), speech);
        ASSERT_TRUE(logged("screen context: ", attempt)) << readFile(home.logFile);
        context = linesWith(readFile(home.logFile), "screen context: ").back();
        const bool read = context.find("screen context: read 1 chars in ") != std::string::npos;
        ASSERT_TRUE(read || context.find("screen context: not read (too slow)") != std::string::npos) << context;
        // whisper needs a second of audio at least: the recording file has grown past one and a half.
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return recordingLongEnough(recordings, started); })) << readFile(home.logFile);
        ASSERT_TRUE(tapKeys({"Return"}));
        // Logged once the text has gone in.
        ASSERT_TRUE(logged("dictation: ended as ", attempt)) << readFile(home.logFile);

        ASSERT_TRUE(VarnoliHome::waitFor([&] { return activeWindowName(xvfb_->display()) == "Target"; }));
        ASSERT_TRUE(tapKeys({"Return"}));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return !(typed = readFile(printed)).empty(); })) << readFile(home.logFile);
        if (read) break;
        ASSERT_LT(attempt, 3u) << "the screen was too slow to read in three dictations";
    }
    EXPECT_EQ(typed, "③①、②を確認\n") << context << "\n" << readFile(home.logFile);
    EXPECT_EQ(linesWith(readFile(home.logFile), "circled numbers: 2 written as ① (beside one in the screen)").size(), 1u);
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
