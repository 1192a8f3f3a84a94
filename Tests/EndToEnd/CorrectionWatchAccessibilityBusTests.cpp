// Learning a word from a hand correction, in the running program: a dictation that whisper hears
// as 「資料の構成をお願いします」 is typed into a GTK entry; the user (an assistive client on the
// accessibility bus) replaces 構成 by 校正, and the program offers the pair and counts it in
// correction-pairs.json. A correction to kana alone is not offered, and another window coming to
// the front, or the next recording, ends the watch.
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

size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

struct CorrectionDesk {
    Xvfb x;
    PrivateSoundServer sound;
    std::optional<BackgroundProgram> windowManager;
    VarnoliHome home;
    std::vector<int16_t> speech;
    std::map<std::string, std::string> environment, display;
    std::optional<BackgroundVarnoli> instance;

    size_t logged(const std::string& piece) const { return occurrences(readFile(home.logFile), piece); }
    bool waitForCount(const std::string& piece, size_t count) const {
        return VarnoliHome::waitFor([&] { return logged(piece) >= count; });
    }
    ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, display);
    }
    bool waitForWindow(const std::string& title) const {
        return VarnoliHome::waitFor([&] { return xdotool({"getactivewindow", "getwindowname"}).out == title + "\n"; });
    }
    // One dictation into the window in front, ended with Return once whisper has audio enough.
    void dictate() {
        const size_t started = logged("dictation hotkey format -> started(format)");
        const size_t armed = logged("correction watch: armed (") + logged("correction watch: not armed (");
        xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
        ASSERT_TRUE(waitForCount("dictation hotkey format -> started(format)", started + 1)) << readFile(home.logFile);
        const auto since = fs::file_time_type::clock::now();
        Microphone microphone(sound.fifo(), speech);
        const fs::path recordings = fs::path(environment["XDG_RUNTIME_DIR"]) / "varnoli";
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return recordingLongEnough(recordings, since); })) << readFile(home.logFile);
        xdotool({"key", "Return"});
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            return logged("correction watch: armed (") + logged("correction watch: not armed (") > armed;
        })) << readFile(home.logFile);
    }
    // Replaces the characters [from, to) of the focused field of that process, over the bus.
    void edit(pid_t pid, int from, int to, const std::string& replacement) const {
        const auto script = testSources() / "EndToEnd" / "Fixtures" / "edit-entry.py";
        const ProgramResult edited =
            runProgram({"/usr/bin/python3", script.string(), std::to_string(pid), std::to_string(from),
                        std::to_string(to), replacement},
                       display);
        ASSERT_EQ(edited.exitCode, 0) << edited.err;
    }
};

TEST(CorrectionWatchLive, AHandCorrectionIsOfferedAndCounted) {
    for (const char* program : {"openbox", "zenity", "xdotool", "espeak-ng", "jq"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed() || !PrivateSoundServer::installed()) GTEST_SKIP() << "Xvfb or pulseaudio is not installed";
    CorrectionDesk desk;
    ASSERT_TRUE(desk.x.running()) << desk.x.error();
    ASSERT_TRUE(desk.sound.ready()) << "the private pulseaudio did not start";
    ASSERT_TRUE(letRightControlStandAlone());
    desk.windowManager.emplace(std::vector<std::string>{*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(desk.x.display())) << "openbox does not manage the screen";
    desk.speech = spokenSentence(desk.home.dir.path());
    ASSERT_FALSE(desk.speech.empty()) << "espeak-ng made no speech";
    auto model = writeWhisperModelHearing(desk.home.dir.path(), "資料の構成をお願いします");
    ASSERT_TRUE(model);
    fs::create_directories(desk.home.dir / "config" / "varnoli");
    writeFile(desk.home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
              nlohmann::json{{"whisper_cli", builtWhisperCLI().string()},
                             {"whisper_model", model->string()},
                             {"recognition_backend", "whisper"},
                             {"spoken_language", "ja"},
                             {"sounds", false}}
                  .dump());
    desk.environment = desk.sound.environment();
    desk.environment["DISPLAY"] = desk.x.display();
    desk.display = {{"DISPLAY", desk.x.display()}};
    desk.instance.emplace(desk.home, std::vector<std::string>{}, desk.environment);
    ASSERT_TRUE(desk.home.waitForLog("key monitor: event tap installed")) << readFile(desk.home.logFile);

    // The correction: 構成 (characters 3 to 5) becomes 校正, which reads the same.
    BackgroundProgram first({"/bin/sh", "-c", "exec zenity --entry --title=First"});
    ASSERT_TRUE(desk.waitForWindow("First"));
    desk.dictate();
    ASSERT_TRUE(desk.waitForCount("correction watch: armed (12 units pasted, ", 1)) << readFile(desk.home.logFile);
    const auto edited = std::chrono::steady_clock::now();
    desk.edit(first.pid(), 3, 5, "校正");
    ASSERT_TRUE(desk.home.waitForLog("correction watch: offered (2 -> 2 characters, ")) << readFile(desk.home.logFile);
    // How long the offer took after the edit (a settled edit is judged at its second reading).
    RecordProperty("offer_milliseconds", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - edited).count()));
    // The count is written on the store's own queue, atomically: the file is whole once it is there.
    const fs::path pairs = desk.home.home / "correction-pairs.json";
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return fs::exists(pairs); })) << readFile(desk.home.logFile);
    const ProgramResult record = runProgram({*programPath("jq"), "-c", "map({misheard, correct, language, count})",
                                             pairs.string()});
    EXPECT_EQ(record.out, R"([{"misheard":"構成","correct":"校正","language":"ja","count":1}])" "\n") << record.err;
    EXPECT_EQ(modeOf(pairs), 0600u);

    // A correction to hiragana alone is not offered.
    BackgroundProgram second({"/bin/sh", "-c", "exec zenity --entry --title=Second"});
    ASSERT_TRUE(desk.waitForWindow("Second"));
    desk.dictate();
    ASSERT_TRUE(desk.waitForCount("correction watch: armed (12 units pasted, ", 2)) << readFile(desk.home.logFile);
    desk.edit(second.pid(), 3, 5, "こうせい");
    ASSERT_TRUE(desk.home.waitForLog("correction watch: no offer (kana only)")) << readFile(desk.home.logFile);

    // Another window in front ends the watch.
    BackgroundProgram third({"/bin/sh", "-c", "exec zenity --entry --title=Third"});
    ASSERT_TRUE(desk.waitForWindow("Third"));
    desk.dictate();
    ASSERT_TRUE(desk.waitForCount("correction watch: armed (12 units pasted, ", 3)) << readFile(desk.home.logFile);
    desk.xdotool({"search", "--name", "^Second$", "windowactivate"});
    ASSERT_TRUE(desk.home.waitForLog("correction watch: stopped (app changed)")) << readFile(desk.home.logFile);

    // So does the next recording.
    BackgroundProgram fourth({"/bin/sh", "-c", "exec zenity --entry --title=Fourth"});
    ASSERT_TRUE(desk.waitForWindow("Fourth"));
    desk.dictate();
    ASSERT_TRUE(desk.waitForCount("correction watch: armed (12 units pasted, ", 4)) << readFile(desk.home.logFile);
    desk.xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
    ASSERT_TRUE(desk.home.waitForLog("correction watch: stopped (recording)")) << readFile(desk.home.logFile);
    desk.xdotool({"key", "Escape"});
    EXPECT_EQ(desk.instance->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
