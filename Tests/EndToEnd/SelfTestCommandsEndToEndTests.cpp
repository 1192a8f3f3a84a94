// The self-test commands run as a developer runs them: the real program from a terminal, on a
// private X server with openbox, a GTK entry, a private sound server and the real whisper-cli.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"
#include "tebrin/Control/OutcomeDemo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::VarnoliHome;
using testing::HasSubstr;

void writeSettings(const VarnoliHome& home, const json& settings) {
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings.dump());
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) files[entry.path().string()] = test::readFile(entry.path());
    return files;
}

TEST(SelfTestCommands, DriftDemoJudgesEveryPairAsExpected) {
    VarnoliHome home;
    auto result = home.run({"drift-demo"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(countOf(result.out, " [en] 棄却 / [ja] ") + countOf(result.out, " [en] 通す / [ja] "), 22u);
    EXPECT_EQ(countOf(result.out, " [ja] 棄却 / [ja] ") + countOf(result.out, " [ja] 通す / [ja] "), 4u);
    EXPECT_EQ(countOf(result.out, "!!"), 0u) << result.out;
    EXPECT_THAT(result.out, HasSubstr("drift-demo: 英語 22 対（意味が変わったもの 9 / 忠実な整形 13）。\n"));
    EXPECT_THAT(result.out, HasSubstr("drift-demo: そのうち 9 件は、日本語専用のガードでは素通りしていたものです（見逃し）。\n"));
    EXPECT_THAT(result.out, HasSubstr("drift-demo: 全対が期待どおりでした。\n"));
}

// The child writes only into its private folder: the user's log, data folder and settings are
// the same bytes afterwards, and nothing is left in the temporary folder.
TEST(SelfTestCommands, LogDemoProvesTheOneLogWithoutTouchingTheUsers) {
    VarnoliHome home;
    writeSettings(home, {{"debug_log", false}, {"readback", true}});
    fs::create_directories(home.logFile.parent_path());
    test::writeFile(home.logFile, "2026-01-01 00:00:00.000 [INFO] the user's own line\n");
    // A user's data folder holds its default prompt files, which any command that reads the
    // settings writes on first use.
    ASSERT_EQ(home.run({"drift-demo"}).exitCode, 0);
    const auto before = filesUnder(home.dir.path());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto result = home.run({"log-demo"});
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        for (const char* door : {"log.info(…)    -> Varnoli.log [INFO]", "log.warn(…)    -> Varnoli.log [WARN]",
                                 "errLog(…)      -> Varnoli.log [ERROR]", "dbg(…)         -> Varnoli.log [DEBUG]"})
            EXPECT_THAT(result.out, HasSubstr(std::string("log-demo: ") + door + "\n"));
        EXPECT_THAT(result.out, HasSubstr("log-demo: launch header -> Varnoli.log [INFO]\n"));
        EXPECT_THAT(result.out, HasSubstr("log-demo: files in the log directory -> [\"Varnoli.log\"]\n"));
        EXPECT_THAT(result.out, HasSubstr("log-demo: the earlier build's line -> at the top of Varnoli.log\n"));
        EXPECT_THAT(result.out, HasSubstr("log-demo: Tebrin.log -> renamed, not copied\n"));
        EXPECT_EQ(filesUnder(home.dir.path()), before);
        EXPECT_TRUE(fs::is_empty(home.runtime)) << "a folder was left behind";
    }
}

TEST(SelfTestCommands, WarmUpDemoLandsTheVoiceListOffTheMainThread) {
    if (!test::programInstalled("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    VarnoliHome home;
    writeSettings(home, {{"recognition_backend", "whisper"}});
    auto result = home.run({"warmup-demo", "60"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("warm-up: recognition_backend=whisper resolved=whisper"));
    EXPECT_THAT(result.out, HasSubstr("warm-up: voice cache before = empty\n"));
    EXPECT_THAT(result.out, HasSubstr("warm-up: started voice-list in "));
    EXPECT_THAT(result.out, HasSubstr("warm-up: voice list landed after "));
}

TEST(SelfTestCommands, CommandsThatNeedAScreenSaySoWithoutOne) {
    VarnoliHome home;
    for (const char* word : {"hotkeys", "insert-demo", "input-source-demo", "activation-demo", "hud-demo"}) {
        const bool timed = std::string(word) == "hotkeys" || std::string(word) == "insert-demo" || std::string(word) == "hud-demo";
        auto result = timed ? home.run({word, "1"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}})
                            : home.run({word}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(result.exitCode, 1) << word;
        EXPECT_EQ(result.out, "") << word;
        EXPECT_EQ(result.err, std::string("varnoli: ") + word + " needs a display, and DISPLAY is not set\n") << word;
    }
}

// A private X server with openbox for the commands that type or listen to keys.
struct SelfTestOnScreen : testing::Test {
    void SetUp() override {
        for (const char* program : {"openbox", "xdotool", "zenity"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb->running()) << xvfb->error();
        windowManager = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(xvfb->display())) << "openbox does not manage the screen";
    }
    void TearDown() override {
        windowManager.reset();
        xvfb.reset();
    }
    static void xdotool(const std::vector<std::string>& words) {
        std::vector<std::string> argv{*test::programPath("xdotool")};
        argv.insert(argv.end(), words.begin(), words.end());
        test::runProgram(argv);
    }
    static bool activeWindowIs(const std::string& name) {
        return test::runProgram({*test::programPath("xdotool"), "getactivewindow", "getwindowname"}).out == name + "\n";
    }

    VarnoliHome home;
    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<test::BackgroundProgram> windowManager;
};

TEST_F(SelfTestOnScreen, HotkeysHearsTheHandsFreeKey) {
    writeSettings(home, {{"voice_key_handsfree", "alt+cmd+j"}});
    // The command listens for as long as it is told, whatever it hears meanwhile, and the test waits
    // for its end: ten seconds leave a busy machine many times what it takes to deliver the key.
    test::BackgroundVarnoli command(home, {"hotkeys", "10"});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return command.standardError().find("hotkeys: listening for 10.0s") != std::string::npos; }))
        << command.standardError();
    // The key is pressed until the hotkey is heard: a busy machine may take a moment to deliver it.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        xdotool({"key", "ctrl+alt+j"});
        return command.standardError().find("hotkeys: pressed -> ") != std::string::npos;
    }, 60s)) << command.standardError();
    EXPECT_EQ(command.waitForExit(60s), 0) << command.standardError();
    const std::string out = command.standardError();
    EXPECT_THAT(out, HasSubstr("hotkeys:   voice_handsfree: configured=alt+cmd+j press=toggle runs=format\n"));
    EXPECT_THAT(out, HasSubstr("hotkeys: pressed -> format (hands-free)\n"));
    EXPECT_THAT(out, HasSubstr("hotkeys: a changed voice_key_handsfree -> registrationNeeded=true tapSettingsChanged=true\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("NOT registered")));
}

TEST_F(SelfTestOnScreen, HotkeysReportsTheKeyARunningInstanceHolds) {
    writeSettings(home, {{"voice_key_handsfree", "alt+cmd+j"}});
    test::BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilServing(home.socketPath)) << instance.standardError();
    ASSERT_TRUE(home.waitForLog("registered hotkey 'alt+cmd+j'")) << test::readFile(home.logFile);
    auto result = home.run({"hotkeys", "0.5"});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    // The instance holds the translate key as well.
    EXPECT_THAT(result.out, HasSubstr("hotkeys: NOT registered: voice_handsfree, translate\n")) << result.err;
    EXPECT_THAT(result.out, HasSubstr("pid " + std::to_string(instance.pid()) + " at "));
    EXPECT_THAT(result.out, HasSubstr(" → ownsGlobalInput=false\n"));
}

// In a Wayland session the program's keys and typing reach X11 windows only: the self-tests say
// which session they ran in, and what that means.
TEST_F(SelfTestOnScreen, HotkeysNameTheSessionAndWhatAWaylandSessionLimits) {
    // An X11 session with a Wayland display left in the environment by an earlier Wayland login.
    for (const char* leftOver : {"", "wayland-0"}) {
        auto x11 = home.run({"hotkeys", "0.1"}, {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", leftOver}});
        EXPECT_THAT(x11.out, HasSubstr("hotkeys: session=x11\n")) << leftOver << x11.err;
    }
    for (const auto& environment : {std::map<std::string, std::string>{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", ""}},
                                    std::map<std::string, std::string>{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}}}) {
        auto wayland = home.run({"hotkeys", "0.1"}, environment);
        EXPECT_THAT(wayland.out, HasSubstr("hotkeys: session=wayland (the voice keys, the popup key and typing reach X11 "
                                           "windows only; log in to an X11 session for every window)\n"))
            << wayland.err;
    }
}

// Typing goes into the field the user focused while the command waited; zenity prints what it got.
TEST_F(SelfTestOnScreen, InsertDemoTypesIntoTheFocusedEntry) {
    test::BackgroundVarnoli command(home, {"insert-demo", "20"});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return command.standardError().find("insert: focus a text field") != std::string::npos; }))
        << command.standardError();
    auto entry = std::async(std::launch::async, [] {
        return test::runProgram({*test::programPath("zenity"), "--entry", "--title=Insert target", "--text=Type here"});
    });
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Insert target"); }, 60s));
    EXPECT_EQ(command.waitForExit(120s), 0) << command.standardError();
    const std::string out = command.standardError();
    EXPECT_THAT(out, HasSubstr("insert: varnoli_insert_mode=type (default is type)\n"));
    EXPECT_THAT(out, HasSubstr("insert: accessibility=true method=paste newline_key=shift_return puts_clipboard_back=true\n"));
    EXPECT_THAT(out, HasSubstr("insert: forced mode=type, took the transcript = true\n"));
    EXPECT_THAT(out, HasSubstr("insert: typed 10 chars into the frontmost app\n"));
    xdotool({"key", "Return"});
    ASSERT_EQ(entry.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(entry.get().out, "即挿入のテストです。\n");
}

TEST_F(SelfTestOnScreen, ActivationDemoWalksFourteenStages) {
    auto result = home.run({"activation-demo"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(countOf(result.out, "activation: ok   "), 14u) << result.out;
    EXPECT_EQ(countOf(result.out, "FAIL"), 0u);
    EXPECT_THAT(result.out, HasSubstr("activation: 全 14 段とも期待どおりでした。\n"));
}

// A second XKB group that types no Latin letters is borrowed from and put back by the quit path;
// with Latin layouts only there is nothing to borrow.
TEST_F(SelfTestOnScreen, InputSourceDemoPutsTheBorrowedLayoutBack) {
    if (!test::programInstalled("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
    ASSERT_EQ(test::runProgram({*test::programPath("setxkbmap"), "-layout", "us"}).exitCode, 0);
    auto latin = home.run({"input-source-demo"});
    EXPECT_EQ(latin.exitCode, 0) << latin.out << latin.err;
    EXPECT_THAT(latin.out, HasSubstr("input-source: no selectable non-ASCII input source on this desktop — there is nothing to "
                                     "borrow from. Add a keyboard layout or an input method and run this again.\n"));
    ASSERT_EQ(test::runProgram({*test::programPath("setxkbmap"), "-layout", "us,ru"}).exitCode, 0);
    auto result = home.run({"input-source-demo"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("input-source: before = Russian\n"));
    EXPECT_THAT(result.out, HasSubstr("input-source: borrowed = English (US) (this is what a quit would leave behind)\n"));
    EXPECT_THAT(result.out, HasSubstr("input-source: the quit path found a restore owed = true;"));
    EXPECT_THAT(result.out, HasSubstr("input-source: after = Russian\n"));
    EXPECT_THAT(result.out, HasSubstr("input-source: a second quit-path pass is a no-op = true\n"));
    EXPECT_THAT(result.out, HasSubstr("input-source: put the session back on English (US)\n"));
}

// The note comes up from a routed dictation and the user's own board counts, yet the command's
// closing of every note lands in a private copy: the user's files are the same bytes afterwards.
TEST_F(SelfTestOnScreen, StickyDemoNeverWritesTheUsersNotes) {
    const fs::path dictation = home.dir / "dictation";
    fs::create_directories(dictation);
    const json note = {{"id", "6F1C2B0E-8D7A-4C39-9E51-2A4B6C8D0E1F"}, {"text", "牛乳を買う"}, {"createdAtMs", 1765000000000},
                       {"colorPreset", "standard"}, {"pinned", false}, {"screenKey", ""},
                       {"normalizedOrigin", {{"x", 0.1}, {"y", 0.1}}}, {"size", {{"width", 320}, {"height", 120}}}};
    const std::string board = json{{"notes", {note}}, {"version", 1}}.dump(2);
    const std::string trash = json{{"notes", json::array()}, {"version", 1}}.dump(2);
    test::writeFile(dictation / "sticky-notes.json", board);
    test::writeFile(dictation / "sticky-notes-trash.json", trash);
    writeSettings(home, {{"sticky_mode", "off"}});
    const std::string settings = test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json");
    for (const char* scene : {"", "tag", "tag-many", "menu"}) {
        SCOPED_TRACE(scene);
        auto result = home.run({"sticky-demo", "0.5"}, {{"VARNOLI_CONFIG_DIR", dictation.string()}, {"VARNOLI_STICKY_DEMO_SCENE", scene},
                                                        {"VARNOLI_STICKY_DEMO_BACKDROP", "editor"}, {"VARNOLI_STICKY_DEMO_HOVER", "1"}});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("sticky: sticky_mode=off max=20 restored=1\n"));
        EXPECT_THAT(result.out, HasSubstr("sticky: routing -> stickyNote\n"));
        EXPECT_THAT(result.out, HasSubstr(" visible=true count=2\n"));
        EXPECT_THAT(result.out, HasSubstr("sticky: armed again after use = false\n"));
        EXPECT_THAT(result.out, HasSubstr("sticky: capture -R "));
        EXPECT_THAT(result.out, HasSubstr("; count after Close All = 0; reopenable = true\n"));
        EXPECT_EQ(test::readFile(dictation / "sticky-notes.json"), board);
        EXPECT_EQ(test::readFile(dictation / "sticky-notes-trash.json"), trash);
        EXPECT_EQ(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"), settings) << "a setting was written";
        for (const auto& entry : fs::directory_iterator(home.runtime))
            EXPECT_FALSE(entry.path().filename().string().starts_with("varnoli-sticky-")) << "the private copy was left behind";
    }
}

// The menu scene lists the closed notes from the status menu's rows, which the controller keeps up
// to date for as long as it lives: closing the notes at the end refreshes them. Rows of the scene's
// own, gone once it ended, were written then (left to chance, the heap was corrupted: "malloc():
// unaligned fastbin chunk detected"); memcheck sees every such use.
TEST_F(SelfTestOnScreen, StickyDemoMenuSceneUsesNoMemoryItLetGo) {
    if (!test::programInstalled("valgrind")) GTEST_SKIP() << "valgrind is not installed";
    // Qt's string comparisons and the loader's read 16 and 8 bytes at a time, past a string's end
    // within its block.
    const fs::path suppressions = home.dir / "word-reads.supp";
    test::writeFile(suppressions, "{\n   qt\n   Memcheck:Addr16\n   obj:*/libQt6Core.so.6*\n}\n"
                                  "{\n   loader\n   Memcheck:Addr8\n   fun:strncmp\n   fun:is_dst\n}\n");
    auto result = home.run({"-q", "--undef-value-errors=no", "--error-exitcode=99", "--suppressions=" + suppressions.string(),
                            (test::binDir() / "varnoli-app").string(), "sticky-demo", "0.2"},
                           {{"VARNOLI_STICKY_DEMO_SCENE", "menu"}}, *test::programPath("valgrind"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("sticky: closed menu rows=["));
    EXPECT_THAT(result.out, HasSubstr("; count after Close All = 0; reopenable = true\n"));
}

// The numbers of a capture line: x, y, width and height.
std::vector<int> captureRegion(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix + "capture -R ");
    if (at == std::string::npos) return {};
    std::vector<int> numbers;
    std::istringstream line(out.substr(at + prefix.size() + 11, out.find('\n', at) - at - prefix.size() - 11));
    for (std::string part; std::getline(line, part, ',');) numbers.push_back(std::stoi(part));
    return numbers;
}

// The mean brightness (0 to 1) of a rectangle of a raw 8-bit grey picture `width` pixels wide.
double meanBrightness(const std::string& grey, int width, int x, int y, int w, int h) {
    double sum = 0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) sum += uint8_t(grey.at(size_t(row) * size_t(width) + size_t(column)));
    return sum / (255.0 * w * h);
}

// The listening panel in a scene over the light page: the line of what it shows, and a capture
// whose crop holds the dark panel in the middle of the white page.
TEST_F(SelfTestOnScreen, HudDemoSceneShowsThePanelInItsCapture) {
    if (!test::programInstalled("import")) GTEST_SKIP() << "ImageMagick is not installed";
    writeSettings(home, {{"listening_display", "realtime"}});
    test::BackgroundVarnoli command(home, {"hud-demo", "8"}, {{"VARNOLI_HUD_DEMO_SCENE", "hover-cancel"}, {"VARNOLI_HUD_DEMO_BACKDROP", "doc"}});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return command.standardError().find("hud: capture -R ") != std::string::npos; }, 60s))
        << command.standardError();
    const std::string out = command.standardError();
    EXPECT_THAT(out, HasSubstr("hud: frame=(420.0, 96.0, 440.0, "));
    EXPECT_THAT(out, HasSubstr(" alpha=1.0 canBecomeKey=false ignoresMouseEvents=false\n"));
    EXPECT_THAT(out, HasSubstr("hud: position=bottom_center backend=whisper listening_display=realtime\n"));
    EXPECT_THAT(out, HasSubstr("hud: scene=hover-cancel text=来週の打ち合わせは、木曜の午後にしましょう。資料は前日までに settled=16 "
                               "foot=内蔵マイク mode=- cancel=true stop=true dimmed=false\n"));
    const std::vector<int> r = captureRegion(out, "hud: ");
    ASSERT_EQ(r.size(), 4u) << out;
    // A margin of 60 points on every side of the panel.
    EXPECT_EQ(r[0], 360);
    EXPECT_EQ(r[2], 560);
    EXPECT_EQ(r[1] + r[3], 800 - 96 + 60);
    // The region as a screenshot tool takes it, in raw 8-bit grey.
    const fs::path shot = home.dir / "crop.gray";
    const std::string region = std::to_string(r[2]) + "x" + std::to_string(r[3]) + "+" + std::to_string(r[0]) + "+" + std::to_string(r[1]);
    ASSERT_EQ(test::runProgram({*test::programPath("import"), "-window", "root", "-crop", region, "-depth", "8", "gray:" + shot.string()}).exitCode, 0);
    const std::string grey = test::readFile(shot);
    ASSERT_EQ(grey.size(), size_t(r[2]) * size_t(r[3]));
    // The page around the panel is light; the panel's smoke plate inside the margin is dark.
    EXPECT_GT(meanBrightness(grey, r[2], 0, 0, r[2], 20), 0.6);
    EXPECT_LT(meanBrightness(grey, r[2], 180, r[3] - 60 - 40, 200, 20), 0.35);
    EXPECT_EQ(command.waitForExit(60s), 0) << command.standardError();
}

// Every scene comes up and ends with 0; the pill scenes show the mini HUD and its pill.
TEST_F(SelfTestOnScreen, HudDemoScenesAndLiveTexts) {
    writeSettings(home, {{"listening_display", "realtime"}, {"language", "en"}});
    const std::vector<std::pair<std::string, std::string>> scenes = {
        {"hover-stop", " cancel=true stop=true dimmed=false\n"},
        {"translating", "text=明日の会議の資料は、今夜中にまとめて送ります。 settled=23 foot=Translating to English… mode=Translate to English "
                        "cancel=true stop=false dimmed=true\n"},
        {"pill-translating", "hud: scene=pill-translating "},
        {"pill-notice", "hud: scene=pill-notice "},
        {"misspelt", " settled=16 foot=内蔵マイク mode=- cancel=true stop=true dimmed=false\n"},
    };
    for (const auto& [scene, expected] : scenes) {
        auto result = home.run({"hud-demo", "0.5"}, {{"VARNOLI_HUD_DEMO_SCENE", scene}});
        EXPECT_EQ(result.exitCode, 0) << scene << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(expected)) << scene;
        EXPECT_THAT(result.out, HasSubstr("hud: capture -R ")) << scene;
    }
    auto live = home.run({"hud-demo", "2"}, {{"VARNOLI_HUD_DEMO_TEXT", "一|二|三"}});
    EXPECT_EQ(live.exitCode, 0) << live.out << live.err;
    EXPECT_THAT(live.out, HasSubstr("hud: still on screen at the end = true; hidden now = true\n"));
    EXPECT_THAT(live.out, testing::Not(HasSubstr("capture")));
}

// The mini HUD with level bars, the wait note, the closing message and its end.
TEST_F(SelfTestOnScreen, HudDemoInstantDisplayWithAClosingMessage) {
    writeSettings(home, {{"listening_display", "instant"}, {"language", "en"}});
    auto result = home.run({"hud-demo", "2"}, {{"VARNOLI_HUD_DEMO_MESSAGE", "Sent to the team"}, {"VARNOLI_HUD_DEMO_LEVELS", "crescendo"},
                                               {"VARNOLI_HUD_DEMO_SCENE", "hover-cancel"}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("hud: frame=(590.0, "));
    EXPECT_THAT(result.out, HasSubstr(", 100.0, 26.0) alpha="));
    EXPECT_THAT(result.out, HasSubstr("listening_display=instant\n"));
    EXPECT_THAT(result.out, HasSubstr(" text=Editing the selection… ignoresMouseEvents=true\n"));
    EXPECT_THAT(result.out, HasSubstr("hud: pill frame=(590.0, 24.0, 100.0, 26.0)\n"));
    EXPECT_THAT(result.out, HasSubstr(" text=Sent to the team ignoresMouseEvents=true\n"));
    EXPECT_THAT(result.out, HasSubstr("hud: message gone after its seconds = true\n"));
    EXPECT_THAT(result.out, HasSubstr("hud: on screen until the transcript = true; gone after finishing = true\n"));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("scene=")));
}

// The closed notes' submenu held open over its backdrop: every note closed oldest first, the
// menu's rows listed newest first, the backdrop behind the region the capture line names.
TEST_F(SelfTestOnScreen, StickyDemoMenuSceneHoldsTheClosedNotesOpen) {
    if (!test::programInstalled("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
    writeSettings(home, {{"language", "en"}});
    const fs::path dictation = home.dir / "dictation";
    fs::create_directories(dictation);
    test::BackgroundVarnoli command(home, {"sticky-demo", "5"},
                                    {{"VARNOLI_CONFIG_DIR", dictation.string()}, {"VARNOLI_STICKY_DEMO_SCENE", "menu"},
                                     {"VARNOLI_STICKY_DEMO_BACKDROP", "doc"}});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return command.standardError().find("sticky: capture -R ") != std::string::npos; }, 60s))
        << command.standardError();
    const std::string out = command.standardError();
    EXPECT_THAT(out, HasSubstr("sticky: closed menu rows=[\"請求書の金額を確認してから、月末までに経理へ回す — "));
    EXPECT_THAT(out, HasSubstr("\", \"来週の出張の新幹線を予約する — "));
    EXPECT_THAT(out, HasSubstr("\", \"買い物：牛乳、卵、食パン — "));
    EXPECT_THAT(out, HasSubstr("\", \"付箋のテストです。これが画面に出ていれば成功。 — "));
    EXPECT_THAT(out, HasSubstr("\", \"\", \"Reopen All\"]\n"));
    // The menu's region in the middle of the 1280 x 800 screen, the backdrop 20 points around it.
    EXPECT_THAT(out, HasSubstr("sticky: capture -R 440,240,460,260\n"));
    const std::string backdrop = test::runProgram({*test::programPath("xwininfo"), "-name", "Varnoli backdrop"}).out;
    EXPECT_THAT(backdrop, HasSubstr("Absolute upper-left X:  420\n"));
    EXPECT_THAT(backdrop, HasSubstr("Absolute upper-left Y:  220\n"));
    EXPECT_THAT(backdrop, HasSubstr("Width: 500\n"));
    EXPECT_THAT(backdrop, HasSubstr("Height: 300\n"));
    EXPECT_THAT(backdrop, HasSubstr("Map State: IsViewable\n"));
    EXPECT_EQ(command.waitForExit(60s), 0) << command.standardError();
    EXPECT_THAT(command.standardError(), HasSubstr("sticky: still on screen at the end = true; count after Close All = 0; reopenable = true\n"));
}

// With the hover variable "1" the note's colour and close buttons show in its top-right corner;
// "true" shows nothing there, as no variable does.
TEST_F(SelfTestOnScreen, StickyDemoShowsTheHoverButtonsOnlyForOne) {
    if (!test::programInstalled("import")) GTEST_SKIP() << "ImageMagick is not installed";
    const fs::path dictation = home.dir / "dictation";
    fs::create_directories(dictation);
    auto corner = [&](const std::string& hover) {
        test::BackgroundVarnoli command(home, {"sticky-demo", "4"}, {{"VARNOLI_CONFIG_DIR", dictation.string()}, {"VARNOLI_STICKY_DEMO_HOVER", hover}});
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return command.standardError().find("sticky: capture -R ") != std::string::npos; }, 60s))
            << command.standardError();
        // The note's frame, bottom-left origin: its top-right 70 x 30 corner in screen pixels.
        const std::string out = command.standardError();
        const size_t at = out.find("sticky: note frame=(");
        double x = 0, y = 0, w = 0, h = 0;
        if (at == std::string::npos || std::sscanf(out.c_str() + at, "sticky: note frame=(%lf, %lf, %lf, %lf)", &x, &y, &w, &h) != 4)
            return std::string();
        const std::string region = "70x30+" + std::to_string(int(x + w) - 70) + "+" + std::to_string(800 - int(y + h));
        const fs::path shot = home.dir / ("corner-" + hover + ".gray");
        test::runProgram({*test::programPath("import"), "-window", "root", "-crop", region, "-depth", "8", "gray:" + shot.string()});
        EXPECT_EQ(command.waitForExit(60s), 0) << command.standardError();
        return test::readFile(shot);
    };
    const std::string hovered = corner("1"), plain = corner("true");
    ASSERT_EQ(hovered.size(), 70u * 30u);
    ASSERT_EQ(plain.size(), 70u * 30u);
    // The buttons' light glyphs on the dark note; without them the corner is the dark note alone.
    auto light = [](const std::string& grey) { return std::count_if(grey.begin(), grey.end(), [](char c) { return uint8_t(c) > 100; }); };
    EXPECT_GT(light(hovered), 20);
    EXPECT_EQ(light(plain), 0);
}

// Read-back heard on the null sink's monitor: the typed sentence is spoken, for as long as a
// sentence takes; the text offered as reaching our own window is not.
TEST(SelfTestCommands, ReadbackDemoIsHeardOnTheSoundServer) {
    using test::PrivateSoundServer;
    if (!PrivateSoundServer::installed() || !test::programInstalled("parec") || !test::programInstalled("sox"))
        GTEST_SKIP() << "pulseaudio, parec or sox is not installed";
    VarnoliHome home;
    writeSettings(home, {{"spoken_language", "ja"}});
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    const fs::path raw = home.dir / "out.raw";
    auto environment = server.environment();
    std::vector<std::unique_ptr<test::ScopedEnv>> scoped;
    for (const auto& [k, v] : environment) scoped.push_back(std::make_unique<test::ScopedEnv>(k, v));
    auto parec = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
        *test::programPath("parec"), "--raw", "-d", "out.monitor", "--format=s16le", "--rate=16000", "--channels=1", raw.string()});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return fs::exists(raw) && fs::file_size(raw) > 32000; }, 30s));
    auto result = home.run({"readback-demo", "60"}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("readback: voice=<default> rate=0.6 max_chars=500\n"));
    EXPECT_THAT(result.out, HasSubstr("readback: Stop Reading hidden before = true\n"));
    EXPECT_THAT(result.out, HasSubstr("readback: ownWindowFocused spoke = false (must be false)\n"));
    EXPECT_THAT(result.out, HasSubstr("readback: typed spoke = true; isSpeaking=true; Stop Reading hidden = false\n"));
    EXPECT_THAT(result.out, HasSubstr("readback: finished on its own = true; isSpeaking after stop = false; Stop Reading hidden = true\n"));
    parec.reset();
    // sox reads the raw samples and says how loud the loudest stretch was and how long it all is.
    const auto stat = test::runProgram({*test::programPath("sox"), "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
                                        raw.string(), "-n", "silence", "1", "0.05", "1%", "reverse", "silence", "1", "0.05", "1%",
                                        "reverse", "stat"});
    const auto at = stat.err.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << stat.err;
    const double heard = std::stod(stat.err.substr(at + std::strlen("Length (seconds):")));
    EXPECT_GT(heard, 1.5) << "the typed sentence was not heard";
    EXPECT_LT(heard, 15.0);
}

// From the source tree's root, with the real whisper-cli and its test model: every table row is
// shown by the status item, and the services are cancelled and spend the sticky-note request.
TEST(SelfTestCommands, OutcomeDemoFromTheSourceRoot) {
    const fs::path cli = test::builtWhisperCLI();
    if (!fs::exists(cli)) GTEST_SKIP() << "whisper-cli is not built";
    VarnoliHome home;
    auto model = test::writeWhisperTestModel(home.dir / "ggml-test.bin");
    ASSERT_TRUE(model);
    writeSettings(home, {{"whisper_cli", cli.string()}, {"whisper_model", model->string()},
                         {"recognition_backend", "whisper"}, {"spoken_language", "en"}});
    // The user's sticky notes, which the command's own boards must never write.
    const fs::path dictation = home.dir / "dictation";
    fs::create_directories(dictation);
    const std::string board = R"({"version":1,"notes":[]})";
    test::writeFile(dictation / "sticky-notes.json", board);
    const fs::path root = fs::path(VARNOLI_ENDTOEND_FIXTURES).parent_path().parent_path().parent_path();
    auto result = home.run({"-c", "cd \"$0\" && exec \"$1\" outcome-demo 1", root.string(), (test::binDir() / "varnoli").string()},
                           {{"VARNOLI_CONFIG_DIR", dictation.string()}}, "/bin/sh");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("outcome: idle                   -> (hidden)\n"));
    EXPECT_THAT(result.out, HasSubstr("outcome: rows chosen -> [\"reload\", \"folder\", \"log\"]\n"));
    EXPECT_THAT(result.out, HasSubstr("outcome: cancelled during translation -> stopped (nil)\n"));
    EXPECT_THAT(result.out, HasSubstr("endings=[\"cancelled\"] transcripts=0"));
    EXPECT_THAT(result.out, HasSubstr("outcome: 無音 — armed=true endings=[\"nothingTranscribed\"] spent-by-ending=true still armed=false notes=0\n"));
    EXPECT_THAT(result.out, HasSubstr("cancel=cancelled_processing"));
    EXPECT_THAT(result.out, HasSubstr("-> cancelled_recording spends=true\n"));
    EXPECT_EQ(countOf(result.out, "(nothing)"), 4u) << result.out;
    EXPECT_EQ(test::readFile(dictation / "sticky-notes.json"), board);
    EXPECT_FALSE(fs::exists(dictation / "sticky-notes-trash.json"));
    EXPECT_THAT(result.err, testing::Not(HasSubstr("varnoli: ")));
}

// The outcome self-check's silent recording is a canonical WAV that sox reads as two seconds of
// 16 kHz mono.
TEST(SelfTestCommands, TheSilentRecordingIsACanonicalWav) {
    test::TempDir dir;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    auto file = writeSilentWAV(2);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), dir.path());
    EXPECT_THAT(file->filename().string(), testing::MatchesRegex("varnoli-silence-[0-9A-F-]{36}\\.wav"));
    const std::string bytes = test::readFile(*file);
    ASSERT_EQ(bytes.size(), 64044u);
    uint32_t riffLength = 0;
    std::memcpy(&riffLength, bytes.data() + 4, 4);
    EXPECT_EQ(riffLength, 64036u);
    EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 8) + bytes.substr(36, 4), "RIFFWAVEfmt data");
    EXPECT_EQ(bytes.find_first_not_of('\0', 44), std::string::npos);
    if (!test::programInstalled("soxi")) GTEST_SKIP() << "soxi is not installed";
    EXPECT_EQ(test::runProgram({*test::programPath("soxi"), "-D", file->string()}).out, "2.000000\n");
    EXPECT_EQ(test::runProgram({*test::programPath("soxi"), "-r", file->string()}).out, "16000\n");
    EXPECT_EQ(test::runProgram({*test::programPath("soxi"), "-c", file->string()}).out, "1\n");
    EXPECT_EQ(test::runProgram({*test::programPath("soxi"), "-b", file->string()}).out, "16\n");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
