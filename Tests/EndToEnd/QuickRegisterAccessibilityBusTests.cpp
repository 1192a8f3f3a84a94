// Quick Register in the running program on a private X server with openbox and an accessibility
// bus: over a dictation of the history, with 校正 copied (xclip) since, the add-word key opens the
// panel in front of a GTK window, its words strip reads as the dictation, three Right presses pick
// 構成, the copied spelling leads the candidates, and Return writes the rule to ja.tsv; the panel
// closes by itself and the GTK window has the keyboard again. Undo takes the row back, and a click
// into the window parks the panel, which the add-word key brings back.
// The history popup's menu of a dictation row opens the panel on that dictation.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

class QuickRegisterDesk : public AccessibilityBusDesktop {
protected:
    VarnoliHome home;
    std::map<std::string, std::string> display;
    std::optional<BackgroundVarnoli> instance;
    std::unique_ptr<BackgroundProgram> clipboardOwner;

    // The history and the settings the program starts with.
    virtual std::string history(int64_t now) const { return historyRow("資料の構成をお願いします", now - 30000, "a", true); }
    virtual nlohmann::json settings() const { return {{"spoken_language", "ja"}, {"sounds", false}}; }

    void SetUp() override {
        AccessibilityBusDesktop::SetUp();
        if (IsSkipped()) return;
        if (!programInstalled("xclip")) GTEST_SKIP() << "xclip is not installed";
        display = {{"DISPLAY", xvfb_->display()}};
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        fs::create_directories(home.home);
        writeFile(home.home / "history.jsonl", history(now));
        fs::create_directories(home.dir / "config" / "varnoli");
        writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings().dump());
        std::map<std::string, std::string> environment = display;
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        instance.emplace(home, std::vector<std::string>{}, environment);
        ASSERT_TRUE(waitUntilLaunched(home)) << instance->standardError();
        ASSERT_TRUE(home.waitForLog("registered hotkey 'ctrl+alt+r'")) << readFile(home.logFile);
        startZenity({"--entry", "--title=Target"});
        ASSERT_TRUE(waitForActive("Target"));
    }
    ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, display);
    }
    std::string active() const {
        const ProgramResult r = xdotool({"getactivewindow", "getwindowname"});
        return r.out.substr(0, r.out.find('\n'));
    }
    bool waitForActive(const std::string& name) const {
        return VarnoliHome::waitFor([&] { return active() == name; });
    }
    // What another program copied: xclip keeps the clipboard until the test ends.
    void copy(const std::string& text) {
        clipboardOwner = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{*programPath("xclip"), "-selection", "clipboard", "-quiet"}, text);
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            return runProgram({*programPath("xclip"), "-selection", "clipboard", "-o"}, display).out == text;
        }));
    }
    fs::path dictionary() const { return home.home / "dictionary" / "ja.tsv"; }
    // The panel in front, once the key opened it; its title.
    std::string waitForPanel() const {
        EXPECT_TRUE(home.waitForLog("add_word: Quick Register over 1 dictation(s)")) << readFile(home.logFile);
        EXPECT_TRUE(waitForActive("Add a Word")) << active();
        return active();
    }
};

TEST_F(QuickRegisterDesk, TheAddWordKeyRegistersThePickedWordAndGivesTheKeyboardBack) {
    copy("校正");
    ASSERT_EQ(xdotool({"key", "super+alt+r"}).exitCode, 0);
    const std::string title = waitForPanel();

    // The words strip is named by the dictation; three Right presses pick 構成.
    ProgramResult names = driveSettingsWindow({"wait-label:資料の構成をお願いします"});
    ASSERT_EQ(names.exitCode, 0) << names.err;
    ASSERT_EQ(xdotool({"key", "Right", "Right", "Right"}).exitCode, 0);
    names = driveSettingsWindow({"wait-button:コウセイ", "names"});
    ASSERT_EQ(names.exitCode, 0) << names.err;
    const size_t copied = names.out.find("push button: 校正\n"), hiragana = names.out.find("push button: こうせい\n"),
                 katakana = names.out.find("push button: コウセイ\n");
    ASSERT_NE(copied, std::string::npos) << names.out;
    EXPECT_LT(copied, hiragana) << names.out;
    EXPECT_LT(hiragana, katakana) << names.out;

    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    EXPECT_TRUE(home.waitForLog(
        "quick register: added a row with the misreading (2 -> 2 characters, item 0, no recognizer text)"))
        << readFile(home.logFile);
    const std::string written = readFile(dictionary());
    EXPECT_NE(written.find("校正\t構成\n"), std::string::npos) << written;
    // It closes by itself, and the window that had the keyboard has it again.
    EXPECT_TRUE(waitForActive("Target")) << active() << " (panel: " << title << ")";
    EXPECT_EQ(instance->stop(), 0);
}

TEST_F(QuickRegisterDesk, UndoRestoresTheDictionaryByteForByte) {
    fs::create_directories(dictionary().parent_path());
    const std::string before = "# mine\n議事録\t\n";
    writeFile(dictionary(), before);
    ASSERT_EQ(xdotool({"key", "super+alt+r"}).exitCode, 0);
    waitForPanel();
    ASSERT_EQ(xdotool({"key", "Right", "Right", "Right"}).exitCode, 0);
    ASSERT_EQ(driveSettingsWindow({"wait-button:コウセイ"}).exitCode, 0);
    // Tab puts the next spelling in the field: keys, not a press over the bus, which the toolkit
    // carries out a moment later and so might come after Return. The done row closes by itself after
    // 2.6 seconds: its undo button is found before Return and pressed as soon as it shows.
    const ProgramResult undone = driveSettingsWindow({"press-after:Tab Return=Undo"});
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_TRUE(home.waitForLog("quick register: undone")) << readFile(home.logFile);
    EXPECT_EQ(readFile(dictionary()), before);
    EXPECT_EQ(instance->stop(), 0);
}

TEST_F(QuickRegisterDesk, AClickElsewhereParksThePanelAndTheKeyBringsItBack) {
    ASSERT_EQ(xdotool({"key", "super+alt+r"}).exitCode, 0);
    waitForPanel();
    ASSERT_EQ(xdotool({"key", "Right", "Right", "Right"}).exitCode, 0);
    ASSERT_EQ(xdotool({"search", "--name", "^Target$", "windowactivate"}).exitCode, 0);
    ASSERT_TRUE(waitForActive("Target"));
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return visibleWindowNamed(xvfb_->display(), "^Add a Word$").empty();
    }));
    ASSERT_EQ(xdotool({"key", "super+alt+r"}).exitCode, 0);
    EXPECT_TRUE(home.waitForLog("add_word: Quick Register brought back")) << readFile(home.logFile);
    EXPECT_EQ(instance->stop(), 0);
}

// An older dictation in the history too, and the debug lines on.
class QuickRegisterFromThePopup : public QuickRegisterDesk {
protected:
    std::string history(int64_t now) const override {
        return historyRow("議事録を送ります", now - 90000, "b", true) + QuickRegisterDesk::history(now);
    }
    nlohmann::json settings() const override {
        nlohmann::json values = QuickRegisterDesk::settings();
        values["debug_log"] = true;
        return values;
    }
};

// The history popup's menu of a dictation row offers to register a word from it, and opens the
// panel on that dictation, not on the newest.
TEST_F(QuickRegisterFromThePopup, ADictationRowsMenuOpensThePanelOnThatDictation) {
    ASSERT_EQ(xdotool({"key", "ctrl+shift+v"}).exitCode, 0);
    ASSERT_TRUE(waitForActive("Clipboard History")) << active();
    ASSERT_EQ(xdotool({"key", "ctrl+r"}).exitCode, 0);  // the dictations only
    // The older row's menu (a window more on the screen), its eighth item chosen by keys with the
    // pointer off it: Register as Word….
    auto windows = [&] {
        const std::string listed = xdotool({"search", "--onlyvisible", "--classname", "."}).out;
        return std::count(listed.begin(), listed.end(), '\n');
    };
    const auto before = windows();
    const ProgramResult menu = driveSettingsWindow({"context:議事録を送ります"});
    ASSERT_EQ(menu.exitCode, 0) << menu.err;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return windows() > before; })) << "no menu came up";
    ASSERT_EQ(xdotool({"mousemove", "--sync", "2", "2"}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}).exitCode, 0);
    EXPECT_TRUE(home.waitForLog("add_word: Quick Register from the history, dictation 1 of 2")) << readFile(home.logFile);
    EXPECT_TRUE(waitForActive("Add a Word")) << active() << "\n" << readFile(home.logFile);
    const ProgramResult strip = driveSettingsWindow({"wait-label:議事録を送ります"});
    EXPECT_EQ(strip.exitCode, 0) << strip.err << driveSettingsWindow({"names"}).out << readFile(home.logFile);
    EXPECT_EQ(instance->stop(), 0);
}

// The whole road: whisper hears 「資料の構成をお願いします」, the dictation lands in a GTK entry, and
// Quick Register turns 構成 into a rule with the recogniser's text known.
TEST(QuickRegisterLive, ADictationHeardByWhisperIsRegisteredFromThePanel) {
    for (const char* program : {"openbox", "zenity", "xdotool", "xclip", "espeak-ng"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed() || !PrivateSoundServer::installed()) GTEST_SKIP() << "Xvfb or pulseaudio is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    ASSERT_TRUE(letRightControlStandAlone());
    BackgroundProgram windowManager({*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
    VarnoliHome home;
    const std::vector<int16_t> speech = spokenSentence(home.dir.path());
    ASSERT_FALSE(speech.empty()) << "espeak-ng made no speech";
    auto model = writeWhisperModelHearing(home.dir.path(), "資料の構成をお願いします");
    ASSERT_TRUE(model);
    fs::create_directories(home.dir / "config" / "varnoli");
    writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
              nlohmann::json{{"whisper_cli", builtWhisperCLI().string()}, {"whisper_model", model->string()},
                             {"recognition_backend", "whisper"}, {"spoken_language", "ja"}, {"sounds", false}}
                  .dump());
    std::map<std::string, std::string> environment = sound.environment();
    environment["DISPLAY"] = x.display();
    environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
    auto xdotool = [&](std::vector<std::string> words) {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, display);
    };
    auto active = [&] {
        const ProgramResult r = xdotool({"getactivewindow", "getwindowname"});
        return r.out.substr(0, r.out.find('\n'));
    };
    BackgroundVarnoli instance(home, {}, environment);
    ASSERT_TRUE(home.waitForLog("key monitor: event tap installed")) << readFile(home.logFile);
    BackgroundProgram target({"/bin/sh", "-c", "exec zenity --entry --title=Target"});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return active() == "Target"; }));

    // The dictation: the voice key twice, the sentence into the microphone, Return to end it.
    xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
    ASSERT_TRUE(home.waitForLog("dictation hotkey format -> started(format)")) << readFile(home.logFile);
    const auto since = fs::file_time_type::clock::now();
    {
        Microphone microphone(sound.fifo(), speech);
        const fs::path recordings = fs::path(environment["XDG_RUNTIME_DIR"]) / "varnoli";
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return recordingLongEnough(recordings, since); })) << readFile(home.logFile);
        xdotool({"key", "Return"});
        ASSERT_TRUE(home.waitForLog("correction watch: armed (")) << readFile(home.logFile);
    }
    // Another program copies 校正; then the add-word key.
    BackgroundProgram clipboard({*programPath("xclip"), "-selection", "clipboard", "-quiet"}, "校正");
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return runProgram({*programPath("xclip"), "-selection", "clipboard", "-o"}, display).out == "校正";
    }));
    ASSERT_EQ(xdotool({"key", "super+alt+r"}).exitCode, 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return active() == "Add a Word"; })) << active() << readFile(home.logFile);
    ASSERT_EQ(driveSettingsWindow({"wait-label:資料の構成をお願いします"}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "Right", "Right", "Right"}).exitCode, 0);
    const ProgramResult names = driveSettingsWindow({"wait-button:コウセイ", "names"});
    ASSERT_EQ(names.exitCode, 0) << names.err;
    EXPECT_LT(names.out.find("push button: 校正\n"), names.out.find("push button: こうせい\n")) << names.out;
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    EXPECT_TRUE(home.waitForLog(
        "quick register: added a row with the misreading (2 -> 2 characters, item 0, with recognizer text)"))
        << readFile(home.logFile);
    const std::string written = readFile(home.home / "dictionary" / "ja.tsv");
    EXPECT_NE(written.find("校正\t構成\n"), std::string::npos) << written;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return active() == "Target"; })) << active();
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
