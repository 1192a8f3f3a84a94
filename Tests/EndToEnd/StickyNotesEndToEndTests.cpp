// Sticky notes in the running program, as a user meets them: a dictation (the microphone a private
// pulseaudio playing speech, recognised by the bundled whisper-cli with a model that hears a chosen
// text) ends while a GTK entry is in front, and with sticky_mode "always" it stays on screen as a
// note instead of being typed. The note is read off the screen, copied with Ctrl+C under the
// pointer, closed and brought back by the undo toast, and comes back at its place after a restart.
// The same desktop hears a typed dictation read back, and sees translate mode type the text as
// spoken, since this system has no on-device translation.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/ScreenText.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Platform/QtTestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

constexpr const char* heard = "kept on the screen as a note";

using WindowBox = test::ShownWindow;

class StickyNotesEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xdotool", "espeak-ng", "xclip", "curl"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed() || !test::PrivateSoundServer::installed())
            GTEST_SKIP() << "Xvfb or pulseaudio is not installed";
        ASSERT_TRUE(x_.running()) << x_.error();
        ASSERT_TRUE(sound_.ready()) << "the private pulseaudio did not start";
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(x_.display())) << "openbox does not manage the screen";
        speech_ = test::spokenSentence(home_.dir.path());
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";
        auto model = test::writeWhisperModelHearing(home_.dir.path(), heard);
        ASSERT_TRUE(model);
        settings_ = {{"whisper_cli", test::builtWhisperCLI().string()},
                     {"whisper_model", model->string()},
                     {"recognition_backend", "whisper"},
                     {"spoken_language", "en"},
                     {"sounds", false},
                     {"control_server", true},
                     {"sticky_mode", "always"}};
        writeSettings();
    }
    void writeSettings() {
        fs::create_directories(home_.dir / "config" / "varnoli");
        test::writeFile(home_.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings_.dump());
    }
    fs::path boardFile() const { return home_.home / "sticky-notes.json"; }
    fs::path trashFile() const { return home_.home / "sticky-notes-trash.json"; }
    std::map<std::string, std::string> environment() const {
        auto env = sound_.environment();
        env["DISPLAY"] = x_.display();
        env["TEBRIN_DEBUG"] = "1";  // the silence detector's reports say how much was recorded
        return env;
    }
    test::ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *test::programPath("xdotool"));
        return test::runProgram(words, {{"DISPLAY", x_.display()}});
    }
    std::string clipboard() const {
        return test::runProgram({*test::programPath("xclip"), "-o", "-selection", "clipboard"}, {{"DISPLAY", x_.display()}}).out;
    }
    bool activeWindowIs(const std::string& title) const {
        auto active = xdotool({"getactivewindow", "getwindowname"});
        return active.exitCode == 0 && active.out == title + "\n";
    }
    void startInstance() {
        instance_ = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, environment());
        ASSERT_TRUE(home_.waitForLog("key monitor: event tap installed")) << test::readFile(home_.logFile);
        ASSERT_TRUE(test::waitUntilServing((home_.home / "api.sock").string()));
    }
    void openEntry() {
        entry_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            "/bin/sh", "-c", "DISPLAY=" + x_.display() + " zenity --entry --title=Target > " + printed_.string()});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Target"); }));
    }
    std::string api(const std::string& method, const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-X", method, "--unix-socket", (home_.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }
    size_t logCount(const std::string& text) const {
        const std::string log = test::readFile(home_.logFile);
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    // One dictation through the API, of the speech the microphone plays.
    void dictate() {
        const size_t reports = logCount("silence detector: noise floor");
        ASSERT_NE(api("POST", "/v1/dictation/record", R"({"mode":"fast"})").find("\"recording\""), std::string::npos);
        microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; }))
            << test::readFile(home_.logFile);
        ASSERT_NE(api("POST", "/v1/dictation/stop").find("\"processing\""), std::string::npos);
    }
    // The instance's visible windows that are notes: 560 points wide at scale 1.
    std::vector<WindowBox> noteWindows() const {
        std::vector<WindowBox> notes;
        for (const WindowBox& box : test::visibleWindowsOfClass(x_.display(), "varnoli"))
            if (box.width == 560) notes.push_back(box);
        return notes;
    }
    std::optional<WindowBox> theNote() const {
        std::optional<WindowBox> note;
        VarnoliHome::waitFor([&] {
            auto notes = noteWindows();
            if (notes.size() == 1) note = notes.front();
            return bool(note);
        });
        return note;
    }
    // The note's text off the screen: light text on the dark note.
    std::string readNote(const WindowBox& note) {
        auto app = test::makeGuiApplication("xcb");
        return test::screenText(*app, note, {.light = true, .threshold = 150});
    }
    // Return closes the entry, which prints what it holds.
    std::string closeEntryAndReadIt() {
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Target"); }));
        xdotool({"key", "Return"});
        std::string text;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return !(text = test::readFile(printed_)).empty(); }));
        return text;
    }
    void click(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

    test::Xvfb x_;
    test::PrivateSoundServer sound_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    VarnoliHome home_;
    std::vector<int16_t> speech_;
    nlohmann::json settings_;
    fs::path printed_ = home_.dir / "printed";
    std::unique_ptr<test::BackgroundVarnoli> instance_;
    std::unique_ptr<test::BackgroundProgram> entry_;
    std::unique_ptr<test::Microphone> microphone_;
};

TEST_F(StickyNotesEndToEnd, AlwaysKeepsTheDictationOnScreenAsANoteThatComesBackAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(home_.waitForLog("sticky routing: mode=always requested=false selfTarget=false frontmostIsSelf=false "
                                 "probe=none -> plan=sticky"))
        << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("sticky routing: note created")) << test::readFile(home_.logFile);
    const std::optional<WindowBox> note = theNote();
    ASSERT_TRUE(note) << test::readFile(home_.logFile);
    EXPECT_GT(note->height, 0);
    std::string read;  // read until drawn: a window is shown before it is painted
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return (read = readNote(*note)).find(heard) != std::string::npos; })) << read;
    EXPECT_EQ(clipboard(), heard);
    EXPECT_TRUE(activeWindowIs("Target"));  // the note took nothing from the window in front
    EXPECT_EQ(logCount("dictation: insert: "), 0u);

    // The board file: owner-only, version 1, the note's text.
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return fs::exists(boardFile()); }));
    EXPECT_EQ(PrivateFiles::posixMode(boardFile()), 0600u);
    const auto board = nlohmann::json::parse(test::readFile(boardFile()));
    EXPECT_EQ(board["version"], 1);
    ASSERT_EQ(board["notes"].size(), 1u);
    EXPECT_EQ(board["notes"][0]["text"], heard);

    // Ctrl+C with the pointer over the note copies it.
    test::runProgram({"/bin/sh", "-c", "printf other | xclip -selection clipboard"}, {{"DISPLAY", x_.display()}});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return clipboard() == "other"; }));
    xdotool({"mousemove", std::to_string(note->x + note->width / 2), std::to_string(note->y + note->height / 2)});
    ASSERT_EQ(xdotool({"key", "ctrl+c"}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return clipboard() == heard; })) << clipboard() << test::readFile(home_.logFile);

    // The close button (shown while the pointer is over the note) closes it into the trash; the
    // toast's Undo brings it back.
    click(note->x + note->width - 20, note->y + 20);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return noteWindows().empty(); })) << test::readFile(home_.logFile);
    std::optional<WindowBox> toast;
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        for (const WindowBox& box : test::visibleWindowsOfClass(x_.display(), "varnoli"))
            if (box.height == 30) toast = box;
        return bool(toast);
    })) << test::readFile(home_.logFile);
    click(toast->x + toast->width - 20, toast->y + 15);
    ASSERT_TRUE(home_.waitForLog("sticky-notes: the undo tag put back 1 of 1 note(s)")) << test::readFile(home_.logFile);
    const std::optional<WindowBox> back = theNote();
    ASSERT_TRUE(back);

    // A restart puts it back where it was.
    EXPECT_EQ(instance_->stop(), 0);
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_TRUE(home_.waitForLog("sticky-notes: restored 1 note(s) (trash 0)")) << test::readFile(home_.logFile);
    const std::optional<WindowBox> restored = theNote();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->x, back->x);
    EXPECT_EQ(restored->y, back->y);
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(StickyNotesEndToEnd, ANoteOverTheLimitPushesTheOldestIntoTheTrash) {
    settings_["sticky_max_count"] = 3;
    writeSettings();
    nlohmann::json notes = nlohmann::json::array();
    for (int n = 1; n <= 3; ++n)
        notes.push_back({{"id", "00000000-0000-0000-0000-00000000000" + std::to_string(n)},
                         {"text", "old note " + std::to_string(n)},
                         {"createdAtMs", 1000 * n},
                         {"normalizedOrigin", {{"x", 0.1 * n}, {"y", 0.5}}},
                         {"size", {{"width", 300}, {"height", 100}}}});
    fs::create_directories(home_.home);
    test::writeFile(boardFile(), nlohmann::json{{"version", 1}, {"notes", notes}}.dump());
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_TRUE(home_.waitForLog("sticky-notes: restored 3 note(s) (trash 0)")) << test::readFile(home_.logFile);
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(home_.waitForLog("sticky-notes: dropped the oldest unpinned note to stay at 3")) << test::readFile(home_.logFile);
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        auto trash = nlohmann::json::parse(test::readFile(trashFile()), nullptr, false);
        return trash.is_object() && trash["notes"].size() == 1 && trash["notes"][0]["text"] == "old note 1";
    })) << test::readFile(trashFile());
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        auto board = nlohmann::json::parse(test::readFile(boardFile()), nullptr, false);
        return board.is_object() && board["notes"].size() == 3 && board["notes"][2]["text"] == heard;
    })) << test::readFile(boardFile());
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(StickyNotesEndToEnd, TheKeepOnScreenKeyMakesTheNextDictationANote) {
    settings_["sticky_mode"] = "off";
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    // The stored ctrl+alt+s is Super+Alt+S here.
    ASSERT_EQ(xdotool({"key", "super+alt+s"}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("sticky hotkey: armed next dictation")) << test::readFile(home_.logFile);
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(home_.waitForLog("sticky routing: mode=off requested=true selfTarget=false frontmostIsSelf=false "
                                 "probe=none -> plan=sticky"))
        << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("sticky routing: note created"));
    ASSERT_TRUE(theNote());
    EXPECT_EQ(clipboard(), heard);
    EXPECT_EQ(logCount("dictation: insert: "), 0u);
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(StickyNotesEndToEnd, ATypedDictationIsReadBackOnTheSoundServer) {
    if (!test::programInstalled("parec")) GTEST_SKIP() << "parec is not installed";
    settings_["sticky_mode"] = "off";
    settings_["readback"] = true;
    writeSettings();
    const fs::path recording = home_.dir / "out.raw";
    auto env = sound_.environment();
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& [name, value] : env) argv.push_back(name + "=" + value);
    for (const char* word : {"parec", "--raw", "-d", "out.monitor", "--format=s16le", "--rate=22050", "--channels=1"})
        argv.push_back(word);
    argv.push_back(recording.string());
    test::BackgroundProgram recorder(argv);
    auto recorded = [&] {
        std::error_code error;
        auto size = fs::file_size(recording, error);
        return error ? size_t(0) : size_t(size / 2);
    };
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return recorded() > 22050; }));
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    const size_t before = recorded();
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    // Read back: a second and more of sound above silence after the dictation was typed.
    auto audibleTenths = [&] {
        const std::string bytes = test::readFile(recording);
        size_t audible = 0;
        for (size_t at = before * 2; at + 4410 <= bytes.size(); at += 4410) {
            double sum = 0;
            for (size_t i = at; i + 1 < at + 4410; i += 2) {
                const double sample = double(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))) / 32768;
                sum += sample * sample;
            }
            if (std::sqrt(sum / 2205) > 0.002) ++audible;
        }
        return audible;
    };
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return audibleTenths() >= 10; })) << audibleTenths();
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n");
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(StickyNotesEndToEnd, TranslateModeTypesTheTextAsSpokenAndSaysWhy) {
    settings_["sticky_mode"] = "off";
    settings_["output_language"] = "ja";
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    const size_t reports = logCount("silence detector: noise floor");
    ASSERT_NE(api("POST", "/v1/dictation/record", R"({"mode":"translate"})").find("\"recording\""), std::string::npos);
    microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; }));
    ASSERT_NE(api("POST", "/v1/dictation/stop").find("\"processing\""), std::string::npos);
    ASSERT_TRUE(home_.waitForLog("[WARN] translation skipped: the on-device language model is not downloaded yet"))
        << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n");
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
