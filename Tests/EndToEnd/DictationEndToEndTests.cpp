// Dictation in the running program, as a user does it: a Right Ctrl double tap starts a recording
// from the microphone (a private pulseaudio whose source plays speech made by espeak-ng), Return
// ends it, and the bundled whisper-cli, with a model that hears "dictated into the entry" in any
// audio, gives the text that lands in the GTK entry in front and in the history. Escape cancels a
// recording or the transcription; the status menu opened before does not keep the keys; the sound
// server's other sources leave a recording alone; without a sound server the voice key says so.
// Keys are pressed as a keyboard does: one XTEST event per key going down or up.
#include "EndToEnd/MessagePill.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/ScreenText.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/QtTestSupport.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/ProcessStatus.h"
#include "Support/WhisperFixture.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <csignal>
#include <fstream>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

constexpr const char* heard = "dictated into the entry";

// The texts of the dictation rows of history.jsonl, every line parsed on its own.
std::vector<std::string> dictationTexts(const fs::path& history) {
    std::vector<std::string> texts;
    std::istringstream lines(test::readFile(history));
    for (std::string line; std::getline(lines, line);) {
        auto row = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(row.is_discarded()) << line;
        if (!row.is_discarded() && row.value("bundleId", "") == "jp.varnoli.app") texts.push_back(row.value("text", ""));
    }
    return texts;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

using Geometry = test::ShownWindow;

class DictationEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xdotool", "espeak-ng", "xclip"})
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
        fs::create_directories(home_.dir / "config" / "varnoli");
        test::writeFile(settingsFile(), nlohmann::json{{"whisper_cli", test::builtWhisperCLI().string()},
                                                       {"whisper_model", model->string()},
                                                       {"recognition_backend", "whisper"},
                                                       {"spoken_language", "en"},
                                                       {"sounds", false},
                                                       {"control_server", true}}
                                            .dump());
    }

    fs::path settingsFile() const { return home_.dir / "config" / "varnoli" / "jp.varnoli.app.json"; }
    std::map<std::string, std::string> environment() const {
        auto env = sound_.environment();
        env["DISPLAY"] = x_.display();
        env["TEBRIN_DEBUG"] = "1";
        return env;
    }
    test::ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *test::programPath("xdotool"));
        return test::runProgram(words, {{"DISPLAY", x_.display()}});
    }
    bool activeWindowIs(const std::string& title) const {
        auto active = xdotool({"getactivewindow", "getwindowname"});
        return active.exitCode == 0 && active.out == title + "\n";
    }
    // zenity's entry in front, with the keyboard; what it prints when it closes lands in a file.
    std::unique_ptr<test::BackgroundProgram> openEntry() {
        std::error_code ignored;
        fs::remove(printed_, ignored);
        auto entry = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            "/bin/sh", "-c", "DISPLAY=" + x_.display() + " zenity --entry --title=Target > " + printed_.string()});
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Target"); }));
        return entry;
    }
    void startInstance(std::map<std::string, std::string> extra = {}) {
        auto env = environment();
        for (auto& [name, value] : extra) env[name] = value;
        instance_ = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, env);
        ASSERT_TRUE(home_.waitForLog("key monitor: event tap installed")) << test::readFile(home_.logFile)
                                                                          << instance_->standardError();
    }
    // A Right Ctrl double tap, and the microphone starts speaking.
    void startDictating() {
        detectorReportsAtStart_ = logCount(detectorReport);
        const size_t before = logCount("dictation hotkey format -> started(format)");
        // A double tap that comes right after the last one fired is ignored on purpose: once the
        // log's count of ignored presses has grown and settled, the test taps again.
        const std::string ignored = "after the last one fired";
        size_t ignoredSeen = logCount(ignored), lastCount = ignoredSeen;
        ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            if (logCount("dictation hotkey format -> started(format)") > before) return true;
            const size_t now = logCount(ignored);
            if (now > ignoredSeen && now == lastCount) {
                ignoredSeen = now;
                test::tapKeys({"Control_R", "Control_R"});
            }
            lastCount = now;
            return false;
        })) << test::readFile(home_.logFile);
        microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    }
    void startDictatingIntoTheEntry() {
        ASSERT_NO_FATAL_FAILURE(startInstance());
        entry_ = openEntry();
        ASSERT_NO_FATAL_FAILURE(startDictating());
    }
    size_t logCount(const std::string& text) const { return occurrences(test::readFile(home_.logFile), text); }
    // The silence detector reports on the first audio of a recording and then every two seconds
    // of audio: its second report says that the recording holds two seconds, enough for whisper.
    void waitForTwoSecondsRecorded() {
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount(detectorReport) >= detectorReportsAtStart_ + 2; }))
            << test::readFile(home_.logFile);
    }
    // One request on the API socket: the body and the status after a blank.
    std::string api(const std::string& method, const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-w", " %{http_code}", "-X", method, "--unix-socket",
                                       (home_.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }
    std::string dictationState() const {
        const std::string answer = api("GET", "/v1/dictation/state");
        auto state = nlohmann::json::parse(answer.substr(0, answer.rfind(' ')), nullptr, false);
        return state.is_object() ? state.value("state", "") : answer;
    }
    // Return closes the entry, which prints what it holds.
    std::string closeEntryAndReadIt() {
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Target"); })) << test::readFile(home_.logFile);
        EXPECT_TRUE(test::tapKeys({"Return"}));
        std::string text;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return !(text = test::readFile(printed_)).empty(); }))
            << test::readFile(home_.logFile);
        return text;
    }

    // The tray, up before the instance starts (it looks for one once, at its start).
    void startTray() {
        tray_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            *test::programPath("trayer"), "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return !xdotool({"search", "--onlyvisible", "--class", "trayer"}).out.empty(); }));
    }
    // The visible windows of the instance: the tray icon (small) and an open menu (tall).
    std::vector<Geometry> ownWindows() const { return test::visibleWindowsOfClass(x_.display(), "varnoli"); }
    std::optional<Geometry> ownWindow(const std::function<bool(const Geometry&)>& matches) const {
        for (const Geometry& g : ownWindows())
            if (matches(g)) return g;
        return std::nullopt;
    }
    static bool isTrayIcon(const Geometry& g) { return g.width > 0 && g.width <= 64 && g.height <= 64; }
    static bool isMenu(const Geometry& g) { return g.height > 100; }
    // Clicks the tray icon; the open menu.
    std::optional<Geometry> openStatusMenu() {
        std::optional<Geometry> icon;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(icon = ownWindow(isTrayIcon)); }));
        if (!icon) return std::nullopt;
        xdotool({"mousemove", std::to_string(icon->x + icon->width / 2), std::to_string(icon->y + icon->height / 2),
                 "click", "1"});
        std::optional<Geometry> menu;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(menu = ownWindow(isMenu)); }));
        return menu;
    }

    static constexpr const char* detectorReport = "silence detector: noise floor";
    size_t detectorReportsAtStart_ = 0;
    test::Xvfb x_;
    test::PrivateSoundServer sound_;
    std::unique_ptr<test::BackgroundProgram> windowManager_, tray_;
    VarnoliHome home_;
    std::vector<int16_t> speech_;
    fs::path printed_ = home_.dir / "printed";
    std::unique_ptr<test::BackgroundVarnoli> instance_;
    std::unique_ptr<test::BackgroundProgram> entry_;
    std::unique_ptr<test::Microphone> microphone_;
};

TEST_F(DictationEndToEnd, AVoiceKeyRecordsReturnEndsItAndTheTextLandsInTheEntryInFront) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(dictationTexts(home_.home / "history.jsonl"), std::vector<std::string>{heard});
    // The bundled whisper, kept loaded between dictations by its helper.
    EXPECT_TRUE(home_.waitForLog("whisper helper: transcribing"));
    // A short dictation in a chosen language: the encoder looks at the speech, not 30 s, and what it
    // heard was good enough to keep.
    EXPECT_TRUE(home_.waitForLog("whisper: the encoder's window is "));
    EXPECT_EQ(test::readFile(home_.logFile).find("transcribing again with the whole window"), std::string::npos);
    EXPECT_EQ(instance_->stop(), 0);
}

// With recordings kept, the dictation's row keeps its recording: once converted, the history's
// audio folder holds it as AAC, 16 kHz mono, and the WAV is gone.
TEST_F(DictationEndToEnd, AKeptRecordingIsStoredAsAACBesideItsRow) {
    if (!test::programInstalled("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    nlohmann::json settings = nlohmann::json::parse(test::readFile(settingsFile()));
    settings["saveDictationAudio"] = true;
    settings["showBetaSettingsPanes"] = true;
    test::writeFile(settingsFile(), settings.dump());
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: recording stored as AAC")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n");
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(home_.home / "audio")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].extension(), ".m4a");
    const test::ProgramResult probe = test::runProgram(
        {*test::programPath("ffprobe"), "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
         "default=noprint_wrappers=1", kept[0].string()});
    EXPECT_EQ(probe.out, "codec_name=aac\nsample_rate=16000\nchannels=1\n") << probe.err;
    // The row names it, with the recording's length.
    std::ifstream lines(home_.home / "history.jsonl");
    bool named = false;
    for (std::string line; std::getline(lines, line);) {
        auto row = nlohmann::json::parse(line, nullptr, false);
        if (row.is_object() && row.value("audio", "") == kept[0].filename().string())
            named = row.contains("audioSeconds") && row["audioSeconds"].get<double>() > 1;
    }
    EXPECT_TRUE(named) << test::readFile(home_.home / "history.jsonl");
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(DictationEndToEnd, EscapeDuringARecordingCancelsItAndNothingIsTyped) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    ASSERT_TRUE(home_.waitForLog("recording cancelled and discarded")) << test::readFile(home_.logFile);
    // The entry still has the keyboard and nothing in it: Return prints an empty line.
    EXPECT_EQ(closeEntryAndReadIt(), "\n");
    EXPECT_TRUE(dictationTexts(home_.home / "history.jsonl").empty());
    EXPECT_EQ(instance_->stop(), 0);
}

// whisper's helper, which loaded the model while the user spoke, is held still before it gets the
// recording, as a slow machine would keep it busy: Escape then cancels the transcription, the
// helper is told to let it go, its late text goes nowhere, and it stays for the next dictation.
TEST_F(DictationEndToEnd, EscapeWhileWhisperTranscribesCancelsItAndNothingIsTyped) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(home_.waitForLog("whisper helper: model loaded in ")) << test::readFile(home_.logFile);
    const pid_t whisper = test::childNamed(instance_->pid(), "varnoli-app");
    ASSERT_GT(whisper, 0);
    ::kill(whisper, SIGSTOP);
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("whisper helper: transcribing")) << test::readFile(home_.logFile);
    EXPECT_EQ(dictationState(), "processing");

    ASSERT_TRUE(test::tapKeys({"Escape"}));
    ASSERT_TRUE(home_.waitForLog("cancelling the transcription in progress")) << test::readFile(home_.logFile);
    EXPECT_TRUE(home_.waitForLog("dictation: ended as cancelled"));
    EXPECT_EQ(dictationState(), "idle");
    ::kill(whisper, SIGCONT);
    EXPECT_EQ(test::childNamed(instance_->pid(), "varnoli-app"), whisper) << "the helper stays";
    EXPECT_TRUE(home_.waitForLog("dictation: work finished after the cancel — result dropped (cancelled)"));

    EXPECT_EQ(closeEntryAndReadIt(), "\n");
    EXPECT_TRUE(dictationTexts(home_.home / "history.jsonl").empty());
    EXPECT_EQ(logCount("dictation: insert: "), 0u);
    EXPECT_EQ(instance_->stop(), 0);
}

// The status menu opened and closed before a dictation leaves Return and Escape to the dictation:
// none of our windows has the keyboard once the menu is gone.
TEST_F(DictationEndToEnd, AfterTheStatusMenuReturnStillEndsTheDictation) {
    if (!test::programInstalled("trayer")) GTEST_SKIP() << "trayer is not installed";
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_TRUE(openStatusMenu()) << instance_->standardError();
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return !ownWindow(isMenu); }));

    entry_ = openEntry();
    ASSERT_NO_FATAL_FAILURE(startDictating());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("push-to-talk release -> stopped(format)")) << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

// A sink added and removed on the sound server during a recording (its monitor is a new source)
// leaves the recording running; the recorded source going away stops it, once, and what was
// recorded is still transcribed.
TEST_F(DictationEndToEnd, OnlyTheRecordedSourceGoingAwayStopsTheRecording) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    auto loaded = sound_.pactl({"load-module", "module-null-sink", "sink_name=headset"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    ASSERT_EQ(sound_.pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).exitCode, 0);
    EXPECT_EQ(dictationState(), "recording");

    std::string pipeSource;
    std::istringstream modules(sound_.pactl({"list", "short", "modules"}).out);
    for (std::string line; std::getline(modules, line);)
        if (line.find("module-pipe-source") != std::string::npos) pipeSource = line.substr(0, line.find('\t'));
    ASSERT_FALSE(pipeSource.empty());
    ASSERT_EQ(sound_.pactl({"unload-module", pipeSource}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("recording stopped automatically: audio_configuration_changed"))
        << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_EQ(logCount("audio device or format changed mid-recording"), 1u);
    EXPECT_EQ(logCount("recording stopped automatically"), 1u);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

// With no sound server to reach, the voice key says in the status menu that no sound server
// answers, and the program goes on answering.
TEST_F(DictationEndToEnd, WithoutASoundServerTheVoiceKeyGivesTheMicrophoneError) {
    if (!test::programInstalled("trayer")) GTEST_SKIP() << "trayer is not installed";
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(startInstance({{"PULSE_SERVER", "unix:" + (home_.dir / "no-server").string()}}));
    // The menu shows the error for eight seconds: on a busy machine the menu may open after it went,
    // and then the key is pressed again, up to three times.
    auto app = test::makeGuiApplication("xcb");
    const std::string message = "No sound server answers";
    std::string read;
    for (size_t presses = 1; presses <= 3 && read.find(message) == std::string::npos; ++presses) {
        if (presses > 1) {
            ASSERT_TRUE(test::tapKeys({"Escape"}));
            ASSERT_TRUE(VarnoliHome::waitFor([&] { return !ownWindow(isMenu); }));
        }
        ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey format -> recorder_failed") == presses; }))
            << test::readFile(home_.logFile);
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return logCount("[ERROR] dictation: the sound server does not answer") == presses; }));
        const std::optional<Geometry> menu = openStatusMenu();
        ASSERT_TRUE(menu);
        // Read until the menu is drawn: the message, or the last row, which is always there.
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            read = test::screenText(*app, *menu, {.threshold = 225});  // greyed rows are words too
            return read.find(message) != std::string::npos || read.find("Completely") != std::string::npos;
        })) << read;
    }
    EXPECT_NE(read.find(message), std::string::npos) << read;
    ASSERT_TRUE(test::tapKeys({"Escape"}));

    EXPECT_EQ(dictationState(), "idle");
    EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
}

// With no window in front nothing could take typed keys: the text goes to the clipboard.
TEST_F(DictationEndToEnd, WithNoWindowInFrontTheTextGoesToTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_TRUE(test::waitUntilServing((home_.home / "api.sock").string()));
    detectorReportsAtStart_ = logCount(detectorReport);
    ASSERT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"fast"})"), R"({"mode":"fast","ok":true,"state":"recording"} 200)");
    microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_EQ(api("POST", "/v1/dictation/stop"), R"({"mode":"fast","ok":true,"state":"processing"} 200)");
    ASSERT_TRUE(home_.waitForLog("dictation: insert: no window is in front — copied 23 chars to the clipboard instead"))
        << test::readFile(home_.logFile);
    EXPECT_TRUE(home_.waitForLog("dictation: ended as copiedToClipboard — No text field in front — copied to the clipboard"));
    auto clipboard = test::runProgram({*test::programPath("xclip"), "-o", "-selection", "clipboard"}, {{"DISPLAY", x_.display()}});
    EXPECT_EQ(clipboard.out, heard);
    EXPECT_EQ(instance_->stop(), 0);
}

// An agent dictates through the API: record, a refused second record, stop, and the text lands in
// the entry in front; the state follows, and every request is in the audit log.
TEST_F(DictationEndToEnd, TheControlRoutesRecordStopAndReportTheState) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_TRUE(home_.waitForLog("dictation control: on (control_server)")) << test::readFile(home_.logFile);
    ASSERT_TRUE(test::waitUntilServing((home_.home / "api.sock").string())) << instance_->standardError();
    entry_ = openEntry();

    auto state = [&] {
        std::string answer = api("GET", "/v1/dictation/state");
        EXPECT_TRUE(answer.ends_with(" 200")) << answer;
        return nlohmann::json::parse(answer.substr(0, answer.rfind(' ')), nullptr, false);
    };
    nlohmann::json idle = state();
    EXPECT_EQ(idle.value("state", ""), "idle");
    EXPECT_FALSE(idle.contains("mode"));
    EXPECT_TRUE(idle.value("microphone_granted", false));
    EXPECT_EQ(idle.value("trigger_voice_hold", ""), "fn");
    EXPECT_EQ(idle.size(), 18u) << idle.dump();  // every key but "mode"
    EXPECT_EQ(api("POST", "/v1/dictation/stop"),
              R"({"error":{"code":"not_recording","message":"nothing is being recorded"}} 409)");
    EXPECT_EQ(api("GET", "/v1/dictation/"), R"({"error":{"code":"not_found","message":"no such endpoint: /v1/dictation/"}} 404)");
    EXPECT_EQ(api("GET", "/v1/dictation/record"),
              R"({"error":{"code":"method_not_allowed","message":"GET is not allowed on /v1/dictation/record"}} 405)");
    // Methods are spelt as HTTP spells them; the refusal names the one the route takes.
    EXPECT_EQ(api("get", "/v1/dictation/state"),
              R"({"error":{"code":"method_not_allowed","message":"get is not allowed on /v1/dictation/state"}} 405)");
    auto head = test::runProgram({"/usr/bin/curl", "-s", "-i", "-X", "post", "--unix-socket",
                                  (home_.home / "api.sock").string(), "http://localhost/v1/dictation/stop"});
    EXPECT_NE(head.out.find("HTTP/1.1 405"), std::string::npos) << head.out;
    EXPECT_NE(head.out.find("\r\nAllow: POST\r\n"), std::string::npos) << head.out;
    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"Fast"})"),
              R"({"error":{"code":"bad_request","message":"\"mode\" must be \"fast\", \"format\" or \"translate\""}} 400)");

    detectorReportsAtStart_ = logCount(detectorReport);
    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"fast"})"), R"({"mode":"fast","ok":true,"state":"recording"} 200)");
    microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"translate"})"),
              R"({"error":{"code":"already_recording","message":"a fast recording is already running; )"
              R"(POST /v1/dictation/stop or /v1/dictation/cancel first"}} 409)");
    nlohmann::json recording = state();
    EXPECT_EQ(recording.value("state", ""), "recording");
    EXPECT_EQ(recording.value("mode", ""), "fast");
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    EXPECT_EQ(api("POST", "/v1/dictation/stop"), R"({"mode":"fast","ok":true,"state":"processing"} 200)");
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);

    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(api("POST", "/v1/dictation/cancel"),
              R"({"error":{"code":"nothing_to_cancel","message":"nothing is being recorded or processed"}} 409)");
    EXPECT_TRUE(home_.waitForLog("control: record(fast) -> started(fast)"));
    EXPECT_TRUE(home_.waitForLog("control: record(translate) -> already_recording(fast)"));
    std::string audit = test::readFile(home_.home / "api-audit.jsonl");
    for (const char* route : {"/v1/dictation/state", "/v1/dictation/record", "/v1/dictation/stop", "/v1/dictation/cancel"})
        EXPECT_NE(audit.find(route), std::string::npos) << route << "\n" << audit;
    EXPECT_EQ(instance_->stop(), 0);
}

// ---- The dictation HUDs, on the 1280×800 screen ----

class DictationHUDEndToEnd : public DictationEndToEnd {
protected:
    void setSettings(const nlohmann::json& changes) {
        auto settings = nlohmann::json::parse(test::readFile(settingsFile()));
        settings.update(changes);
        test::writeFile(settingsFile(), settings.dump());
    }
    nlohmann::json preferences() const {
        auto settings = nlohmann::json::parse(test::readFile(settingsFile()), nullptr, false);
        return settings.is_object() ? settings : nlohmann::json::object();
    }
    // The visible window of that name (a regular expression, as xdotool takes it).
    // Looked for in this process: the waits look many times a second, through a pill's six
    // seconds, and an xdotool started for each took the cores from the program.
    std::optional<Geometry> visibleWindowNamed(const std::string& name) const {
        const std::string id = test::visibleWindowNamed(x_.display(), name);
        if (id.empty()) return std::nullopt;
        return test::shownWindow(x_.display(), id);
    }
    std::optional<Geometry> waitForWindow(const std::string& name) const {
        std::optional<Geometry> found;
        VarnoliHome::waitFor([&] { return bool(found = visibleWindowNamed(name)); });
        return found;
    }
    bool waitUntilGone(const std::string& name) const {
        return VarnoliHome::waitFor([&] { return test::visibleWindowNamed(x_.display(), name).empty(); });
    }
    static constexpr const char* listening = "^Varnoli listening$";
    static constexpr const char* level = "^Varnoli level$";
};

// The listening panel's words come from the preview model: the tests of the panel give it one.
TEST_F(DictationHUDEndToEnd, TheListeningPanelStandsAboveTheBottomWithoutTakingTheKeyboard) {
    setSettings({{"listening_display", "realtime"}, {"preview_model", preferences().value("whisper_model", "")}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    const std::optional<Geometry> panel = waitForWindow(listening);
    ASSERT_TRUE(panel) << test::readFile(home_.logFile);
    EXPECT_EQ(panel->x, 420);
    EXPECT_EQ(panel->width, 440);
    EXPECT_EQ(panel->y + panel->height, 800 - 96);
    EXPECT_GT(panel->height, 60);
    EXPECT_TRUE(activeWindowIs("Target"));
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    // A click on the panel's text leaves the keyboard with the entry.
    xdotool({"mousemove", std::to_string(panel->x + 200), std::to_string(panel->y + 30), "click", "1"});
    EXPECT_TRUE(activeWindowIs("Target"));
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_TRUE(waitUntilGone(listening));
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(DictationHUDEndToEnd, DraggingTheListeningPanelSavesAClampedPlaceThatTheNextRecordingTakes) {
    setSettings({{"listening_display", "realtime"}, {"preview_model", preferences().value("whisper_model", "")}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    const std::optional<Geometry> panel = waitForWindow(listening);
    ASSERT_TRUE(panel) << test::readFile(home_.logFile);
    // Grabbed by its text, dragged up and past the left edge of the screen.
    const int grabX = panel->x + 200, grabY = panel->y + 30;
    xdotool({"mousemove", std::to_string(grabX), std::to_string(grabY), "mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        xdotool({"mousemove", std::to_string(grabX - 150 * step), std::to_string(grabY - 50 * step)});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return preferences().value("hud_position", "") == "custom"; }))
        << test::readFile(settingsFile()) << test::readFile(home_.logFile);
    const nlohmann::json saved = preferences();
    EXPECT_EQ(saved.value("hud_custom_x", -1.0), 0.0);  // held inside the screen
    EXPECT_EQ(saved.value("hud_custom_y", -1.0), 96.0 + 200);
    EXPECT_TRUE(activeWindowIs("Target"));
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    ASSERT_TRUE(waitUntilGone(listening));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return dictationState() == "idle"; }));

    ASSERT_NO_FATAL_FAILURE(startDictating());
    const std::optional<Geometry> again = waitForWindow(listening);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, 0);
    EXPECT_EQ(again->y + again->height, 800 - 296);
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    EXPECT_TRUE(waitUntilGone(listening));
    EXPECT_EQ(instance_->stop(), 0);
}

// Without a preview model no words can come while listening: the level bars and a pill that says
// it listens stand in for an empty panel, and the dictation is typed as ever.
TEST_F(DictationHUDEndToEnd, WithoutAPreviewModelTheLevelBarsSayThatItListens) {
    setSettings({{"listening_display", "realtime"}, {"preview_model", (home_.dir / "no-preview.bin").string()}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_TRUE(waitForWindow(level)) << test::readFile(home_.logFile);
    ASSERT_TRUE(waitForWindow("Listening…")) << test::readFile(home_.logFile);
    EXPECT_FALSE(visibleWindowNamed(listening));
    EXPECT_TRUE(activeWindowIs("Target"));
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_FALSE(visibleWindowNamed(listening));
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(DictationHUDEndToEnd, TheMiniHUDShowsItsBarsNearTheBottom) {
    setSettings({{"listening_display", "instant"}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    std::optional<Geometry> mini;
    // It slides in from 8 points lower.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        mini = visibleWindowNamed(level);
        return mini && mini->y + mini->height == 800 - 24;
    })) << test::readFile(home_.logFile);
    EXPECT_EQ(mini->x, 590);
    EXPECT_EQ(mini->width, 100);
    EXPECT_EQ(mini->height, 26);
    EXPECT_FALSE(visibleWindowNamed(listening));
    EXPECT_TRUE(activeWindowIs("Target"));
    // The bars are light on the dark pill: light pixels in a row across its middle.
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    auto app = test::makeGuiApplication("xcb");
    int light = 0, dark = 0;
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        const QImage shot = app->primaryScreen()->grabWindow(0, mini->x, mini->y, mini->width, mini->height).toImage();
        light = dark = 0;
        for (int x = 0; x < shot.width(); ++x) {
            const int gray = qGray(shot.pixel(x, shot.height() / 2));
            light += gray > 150;
            dark += gray < 60;
        }
        return light >= 10 && dark >= 20;
    })) << light << " light and " << dark << " dark pixels across the pill";
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    EXPECT_TRUE(waitUntilGone(level));
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(DictationHUDEndToEnd, AMissingModelIsAWarningOnThePill) {
    setSettings({{"listening_display", "instant"}, {"whisper_model", (home_.dir / "missing.bin").string()}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    std::optional<Geometry> pill;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return bool(pill = visibleWindowNamed("^ⓘ ")); }))
        << test::readFile(home_.logFile);
    EXPECT_GE(pill->height, 26);  // one line, or two for a message wider than the pill
    EXPECT_LE(pill->width, 420);
    EXPECT_EQ(pill->y + pill->height, 800 - 24);
    EXPECT_TRUE(activeWindowIs("Target"));
    // It stays for its six seconds, then fades.
    EXPECT_TRUE(waitUntilGone("^ⓘ "));
    EXPECT_EQ(instance_->stop(), 0);
}

// Formatting on the on-device model, whose file is not downloaded yet: the first dictation types
// the text as spoken and says why on the warning pill; the reason is told once, so the second one
// is typed without a word.
TEST_F(DictationHUDEndToEnd, TheOnDeviceModelNoticeIsShownOnceOnThePill) {
    setSettings({{"listening_display", "instant"}, {"format_backend", "apple"}});
    const std::string notice =
        "The on-device language model is not downloaded yet — inserted as spoken; download it in Settings › Formatting";
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    std::optional<Geometry> pill;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return bool(pill = visibleWindowNamed("^ⓘ The on-device language model")); }))
        << test::readFile(home_.logFile);
    // Wider than the pill may grow: two lines, the end that tells what was done kept.
    EXPECT_GT(pill->height, 26);
    EXPECT_LE(pill->width, 420);
    EXPECT_TRUE(activeWindowIs("Target"));
    // The pill's own words, read off the screen: light text on the dark pill.
    EXPECT_TRUE(test::pillReads(*pill, {"not downloaded yet", "inserted as spoken"}));
    EXPECT_EQ(logCount("on-device model unavailable (notDownloaded) — said once"), 1u);
    EXPECT_EQ(logCount("dictation: ended as type — " + notice), 1u) << test::readFile(home_.logFile);
    ASSERT_TRUE(waitUntilGone("^ⓘ "));

    ASSERT_TRUE(VarnoliHome::waitFor([&] { return dictationState() == "idle"; }));
    ASSERT_NO_FATAL_FAILURE(startDictating());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: ended as type") == 2; }))
        << test::readFile(home_.logFile);
    EXPECT_EQ(logCount("dictation: ended as type — "), 1u) << "the second dictation says nothing";
    EXPECT_FALSE(visibleWindowNamed("^ⓘ "));
    EXPECT_EQ(logCount("said once"), 1u);
    // Both dictations were typed into the entry, as spoken.
    EXPECT_EQ(occurrences(closeEntryAndReadIt(), heard), 2u) << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

// With nothing in front to type into, the first dictation says where its text went beside the
// notice that it went unformatted: the clipboard line stands on the pill with the notice, not only
// from the second dictation on.
TEST_F(DictationHUDEndToEnd, TheFirstDictationWithNothingInFrontSaysTheClipboardBesideTheNotice) {
    setSettings({{"listening_display", "instant"}, {"format_backend", "apple"}});
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: ended as copiedToClipboard")) << test::readFile(home_.logFile);
    EXPECT_EQ(logCount("on-device model unavailable (notDownloaded) — said once"), 1u);
    std::optional<Geometry> pill;
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return bool(pill = visibleWindowNamed("The on-device language model")); }))
        << test::readFile(home_.logFile);
    EXPECT_TRUE(test::pillReads(*pill, {"not downloaded yet", "clipboard"}));
    EXPECT_EQ(instance_->stop(), 0);
}

// ---- Failures said on the screen ----

// Each way a dictation can fail, made real, is told on the message pill at the bottom of the screen
// while the entry in front keeps the keyboard, and nothing is typed or submitted there. The pill
// stays for the flash's few seconds: found at all, it came within them.
TEST_F(DictationHUDEndToEnd, EveryFailureIsSaidOnThePillAndTheEntryIsLeftAlone) {
    const fs::path realCli = test::builtWhisperCLI();
    const fs::path bin = home_.dir / "bin";
    fs::create_directories(bin);
    auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = bin / name;
        test::writeFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    const fs::path release = home_.dir / "release-whisper";
    struct Case {
        std::string name;
        nlohmann::json settings;
        std::map<std::string, std::string> environment;
        // What happens after the voice key: the recording is ended by Return, or the key is pressed
        // again while the first recording is processed.
        enum class Then { nothing, endWithReturn, pressAgainWhileProcessing } then;
        std::string message;  // "" : the message the log gives as the dictation's ending
    };
    const std::vector<Case> cases = {
        {"corrupt model", {{"whisper_model", (home_.dir / "corrupt.bin").string()}}, {}, Case::Then::endWithReturn, ""},
        {"whisper-cli killed", {{"whisper_cli", script("killed", "kill -9 $$\n")}}, {}, Case::Then::endWithReturn, ""},
        {"no sound server", nlohmann::json::object(), {{"PULSE_SERVER", "unix:" + (home_.dir / "no-server").string()}}, Case::Then::nothing,
         "No sound server answers — start PulseAudio or PipeWire"},
        {"key pressed while processing",
         {{"whisper_cli", script("slow", "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nexec '" +
                                                realCli.string() + "' \"$@\"\n")}},
         {}, Case::Then::pressAgainWhileProcessing, "Still working on the last dictation"},
    };
    {
        std::ofstream corrupt(home_.dir / "corrupt.bin", std::ios::binary);
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::vector<char> bytes(10'000'000);
        random.read(bytes.data(), std::streamsize(bytes.size()));
        corrupt.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const nlohmann::json base = preferences();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json settings = base;
        settings.update(c.settings);
        settings["listening_display"] = "instant";
        test::writeFile(settingsFile(), settings.dump());
        fs::remove(release);
        fs::remove(home_.logFile);
        ASSERT_NO_FATAL_FAILURE(startInstance(c.environment));
        entry_ = openEntry();
        std::string message = c.message;
        if (c.then == Case::Then::nothing) {
            ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
            ASSERT_TRUE(home_.waitForLog("-> recorder_failed")) << test::readFile(home_.logFile);
        } else {
            ASSERT_NO_FATAL_FAILURE(startDictating());
            ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
            ASSERT_TRUE(test::tapKeys({"Return"}));
            if (c.then == Case::Then::pressAgainWhileProcessing) {
                ASSERT_TRUE(home_.waitForLog("push-to-talk release -> stopped(format)")) << test::readFile(home_.logFile);
                ASSERT_TRUE(VarnoliHome::waitFor([&] { return dictationState() == "processing"; }));
                ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
                ASSERT_TRUE(home_.waitForLog("hotkey ignored: still processing")) << test::readFile(home_.logFile);
            } else {
                // The message the ending gives, as the log has it after the ending's name.
                ASSERT_TRUE(home_.waitForLog("dictation: ended as ")) << test::readFile(home_.logFile);
                const std::string log = test::readFile(home_.logFile);
                const size_t line = log.find("dictation: ended as ");
                const size_t at = log.find(" — ", line) + std::string(" — ").size();
                message = log.substr(at, log.find('\n', at) - at);
                EXPECT_NE(log.substr(line, at - line).find("failed"), std::string::npos) << log.substr(line, 200);
            }
        }
        std::optional<Geometry> pill;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(pill = visibleWindowNamed("^ⓘ .*" + test::literally(message))); }))
            << message << "\n" << test::readFile(home_.logFile);
        if (pill) {
            // At the screen's foot; while the processing panel stands, just under it, still on screen.
            if (c.then == Case::Then::pressAgainWhileProcessing) EXPECT_LE(pill->y + pill->height, 800 - 24);
            else EXPECT_EQ(pill->y + pill->height, 800 - 24);
            EXPECT_LE(pill->width, 420);
        }
        EXPECT_TRUE(activeWindowIs("Target"));
        test::writeFile(release, "");
        if (c.then == Case::Then::pressAgainWhileProcessing) {
            EXPECT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
        }
        // Nothing of ours pressed Return in the entry: it is still open, and closing it now shows
        // only what the one finished dictation typed.
        EXPECT_TRUE(test::readFile(printed_).empty());
        EXPECT_EQ(closeEntryAndReadIt(), c.then == Case::Then::pressAgainWhileProcessing ? std::string(heard) + "\n" : "\n");
        EXPECT_EQ(instance_->stop(), 0);
        instance_.reset();
        entry_.reset();
    }
}

// whisper that cannot load its model (a download cut short) loses no words: the pill names the
// model, where to mend it and where the recording waits; the recording waits in the retry queue;
// and once the model is mended, Try Again in the status menu recognises it, and Paste last types it
// into the entry.
TEST_F(DictationHUDEndToEnd, ARecordingWhisperCouldNotReadIsTypedOnceTheModelIsMended) {
    if (!test::programInstalled("trayer")) GTEST_SKIP() << "trayer is not installed";
    ASSERT_NO_FATAL_FAILURE(startTray());
    const std::string good = preferences().value("whisper_model", "");
    const fs::path broken = home_.dir / "ggml-cut-short.bin";
    const std::string whole = test::readFile(good);
    test::writeFile(broken, whole.substr(0, whole.size() / 2));
    setSettings({{"listening_display", "instant"}, {"whisper_model", broken.string()}});
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("dictation: whisper failed — the recording is kept as ")) << test::readFile(home_.logFile);
    const std::string message = "ggml-cut-short.bin is damaged: its header, vocabulary or weights do not fit a whisper model. "
                                "Choose another whisper model in Settings › Dictation. The recording is kept: Try Again in the "
                                "status menu";
    std::optional<Geometry> pill;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(pill = visibleWindowNamed("^ⓘ " + test::literally(message))); }))
        << test::readFile(home_.logFile);
    if (pill) {
        EXPECT_LE(pill->width, 420);
    }
    // The recording itself is kept, not an empty file.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(home_.home / "retry-queue")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GT(fs::file_size(kept[0] / "audio.wav"), 32000u) << "two seconds at 16 kHz";
    EXPECT_TRUE(dictationTexts(home_.home / "history.jsonl").empty());

    // Mended; the status menu's count row opens its submenu, whose first row is Try Again. The menu
    // is not on the accessibility bus: the row is reached by the keyboard from the foot of the menu
    // (Quit Completely, Relaunch, Check for Updates, Setup Assistant, Settings, then the count row).
    setSettings({{"whisper_model", good}});
    const std::optional<Geometry> menu = openStatusMenu();
    ASSERT_TRUE(menu);
    {
        auto app = test::makeGuiApplication("xcb");
        std::string read;
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            read = test::screenText(*app, *menu, {.threshold = 128, .scale = 3, .smooth = true});
            return read.find("kept to try again") != std::string::npos;
        })) << read;
    }
    ASSERT_EQ(xdotool({"key", "Up", "Up", "Up", "Up", "Up", "Up", "Right"}).exitCode, 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return bool(ownWindow([&](const Geometry& g) { return !isTrayIcon(g) && (g.x != menu->x || g.y != menu->y); }));
    })) << "the count row's submenu did not open";
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("retry queue: recognising ")) << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("varnoli-server: resend finished — sent 1, still kept 0")) << test::readFile(home_.logFile);
    EXPECT_TRUE(fs::is_empty(home_.home / "retry-queue"));
    EXPECT_EQ(dictationTexts(home_.home / "history.jsonl"), std::vector<std::string>{heard});
    // The pill says where the text went and the key that types it.
    EXPECT_TRUE(waitForWindow(".*Tried again — the text is in the history: Paste last dictation \\(Super\\+Ctrl\\+V\\) types it$"));

    // Paste last types it into the entry in front. xdotool lets go of Super and Ctrl before V, as
    // many users do: a paste posted while V is still down would go to the shortcut's own grab.
    xdotool({"search", "--name", "^Target$", "windowactivate", "--sync"});
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return activeWindowIs("Target"); }));
    ASSERT_EQ(xdotool({"key", "super+ctrl+v"}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("paste last: typing ")) << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("pasted 23 chars")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
}

// A dictation that finishes while our status menu is open (a slow whisper, the user looking at the
// menu) is not pasted into the menu: it waits for the menu to close and lands in the entry behind it.
TEST_F(DictationHUDEndToEnd, ADictationFinishingWhileTheStatusMenuIsOpenLandsInTheEntryWhenItCloses) {
    if (!test::programInstalled("trayer")) GTEST_SKIP() << "trayer is not installed";
    const fs::path release = home_.dir / "release-whisper";
    const fs::path slow = home_.dir / "bin" / "slow";
    fs::create_directories(slow.parent_path());
    test::writeFile(slow, "#!/bin/sh\nwhile [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nexec '" +
                              test::builtWhisperCLI().string() + "' \"$@\"\n");
    fs::permissions(slow, fs::perms::owner_all);
    setSettings({{"whisper_cli", slow.string()}});
    ASSERT_NO_FATAL_FAILURE(startTray());
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    ASSERT_NO_FATAL_FAILURE(waitForTwoSecondsRecorded());
    ASSERT_TRUE(test::tapKeys({"Return"}));
    ASSERT_TRUE(home_.waitForLog("push-to-talk release -> stopped(format)")) << test::readFile(home_.logFile);
    ASSERT_TRUE(openStatusMenu()) << instance_->standardError();
    test::writeFile(release, "");
    ASSERT_TRUE(home_.waitForLog("the text waits for it to close")) << test::readFile(home_.logFile);
    EXPECT_EQ(logCount("dictation: insert: "), 0u) << "nothing is typed while the menu has the keyboard";
    ASSERT_TRUE(test::tapKeys({"Escape"}));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return !ownWindow(isMenu); }));
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);
    EXPECT_EQ(closeEntryAndReadIt(), std::string(heard) + "\n") << test::readFile(home_.logFile);
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
