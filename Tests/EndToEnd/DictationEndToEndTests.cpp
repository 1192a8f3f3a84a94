// Dictation in the running program, as a user does it: a Right Ctrl double tap starts a recording
// from the microphone (a private pulseaudio whose source plays speech made by espeak-ng), Return
// ends it, and the transcript (from a stand-in whisper-cli) lands in the GTK entry in front and in
// the history; Escape during a recording cancels it and nothing is typed.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {

namespace fs = std::filesystem;
using test::VarnoliHome;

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

class DictationEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xdotool", "espeak-ng"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed() || !test::PrivateSoundServer::installed())
            GTEST_SKIP() << "Xvfb or pulseaudio is not installed";
        ASSERT_TRUE(x_.running()) << x_.error();
        ASSERT_TRUE(sound_.ready()) << "the private pulseaudio did not start";
        ASSERT_TRUE(test::letRightControlStandAlone());
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        speech_ = test::spokenSentence(home_.dir.path());
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";

        // whisper-cli stands in as a script that writes the transcript it is asked for.
        const fs::path cli = home_.dir / "bin" / "whisper-cli";
        fs::create_directories(cli.parent_path());
        test::writeFile(cli, "#!/bin/sh\nout=; prev=\n"
                             "for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                             "printf '%s' 'dictated into the entry' > \"$out\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        test::writeFile(home_.dir / "model.bin", "weights");
        fs::create_directories(home_.dir / "config" / "varnoli");
        test::writeFile(home_.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        nlohmann::json{{"whisper_cli", cli.string()},
                                       {"whisper_model", (home_.dir / "model.bin").string()},
                                       {"recognition_backend", "whisper"},
                                       {"spoken_language", "en"},
                                       {"sounds", false}}
                            .dump());
    }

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
    // zenity's entry in front, with the keyboard; what it prints when it closes lands in a file.
    std::unique_ptr<test::BackgroundProgram> openEntry(const fs::path& printed) {
        auto entry = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            "/bin/sh", "-c", "DISPLAY=" + x_.display() + " zenity --entry --title=Target > " + printed.string()});
        VarnoliHome::waitFor([&] {
            auto active = xdotool({"getactivewindow", "getwindowname"});
            return active.exitCode == 0 && active.out == "Target\n";
        });
        return entry;
    }
    // The running program, the entry in front, and a recording begun with a Right Ctrl double tap
    // while the microphone starts speaking.
    void startDictatingIntoTheEntry() {
        instance_ = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, environment());
        ASSERT_TRUE(home_.waitForLog("key monitor: event tap installed")) << test::readFile(home_.logFile)
                                                                          << instance_->standardError();
        entry_ = openEntry(printed_);
        xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
        ASSERT_TRUE(home_.waitForLog("dictation hotkey format -> started(format)")) << test::readFile(home_.logFile);
        microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    }
    // One request on the API socket: the body and the status after a blank.
    std::string api(const std::string& method, const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-w", " %{http_code}", "-X", method, "--unix-socket",
                                       (home_.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }
    // What the entry printed when Return closed it.
    std::string printed() {
        std::string text;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return !(text = test::readFile(printed_)).empty(); }))
            << test::readFile(home_.logFile);
        return text;
    }

    test::Xvfb x_;
    test::PrivateSoundServer sound_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    VarnoliHome home_;
    std::vector<int16_t> speech_;
    fs::path printed_ = home_.dir / "printed";
    std::unique_ptr<test::BackgroundVarnoli> instance_;
    std::unique_ptr<test::BackgroundProgram> entry_;
    std::unique_ptr<test::Microphone> microphone_;
};

TEST_F(DictationEndToEnd, AVoiceKeyRecordsReturnEndsItAndTheTextLandsInTheEntryInFront) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    // The speech plays half a second after the recording starts and lasts about three seconds.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    xdotool({"key", "Return"});
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);

    // The entry keeps the keyboard; Return closes it, and it prints what it holds.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        auto active = xdotool({"getactivewindow", "getwindowname"});
        return active.out == "Target\n";
    })) << test::readFile(home_.logFile);
    xdotool({"key", "Return"});
    EXPECT_EQ(printed(), "dictated into the entry\n") << test::readFile(home_.logFile);
    EXPECT_EQ(dictationTexts(home_.home / "history.jsonl"), std::vector<std::string>{"dictated into the entry"});
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(DictationEndToEnd, EscapeDuringARecordingCancelsItAndNothingIsTyped) {
    ASSERT_NO_FATAL_FAILURE(startDictatingIntoTheEntry());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(home_.waitForLog("cancelled")) << test::readFile(home_.logFile);

    // The entry still has the keyboard and nothing in it: Return prints an empty line.
    xdotool({"key", "Return"});
    EXPECT_EQ(printed(), "\n");
    EXPECT_TRUE(dictationTexts(home_.home / "history.jsonl").empty());
    EXPECT_EQ(instance_->stop(), 0);
}

// An agent dictates through the API: record, a refused second record, stop, and the text lands in
// the entry in front; the state follows, and every request is in the audit log.
TEST_F(DictationEndToEnd, TheControlRoutesRecordStopAndReportTheState) {
    const fs::path settings = home_.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    auto values = nlohmann::json::parse(test::readFile(settings));
    values["control_server"] = true;
    test::writeFile(settings, values.dump());
    instance_ = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, environment());
    ASSERT_TRUE(home_.waitForLog("dictation control: on (control_server)")) << test::readFile(home_.logFile);
    ASSERT_TRUE(test::waitUntilServing((home_.home / "api.sock").string())) << instance_->standardError();
    entry_ = openEntry(printed_);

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
    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"Fast"})"),
              R"({"error":{"code":"bad_request","message":"\"mode\" must be \"fast\", \"format\" or \"translate\""}} 400)");

    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"fast"})"), R"({"mode":"fast","ok":true,"state":"recording"} 200)");
    microphone_ = std::make_unique<test::Microphone>(sound_.fifo(), speech_);
    EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"translate"})"),
              R"({"error":{"code":"already_recording","message":"a fast recording is already running; )"
              R"(POST /v1/dictation/stop or /v1/dictation/cancel first"}} 409)");
    nlohmann::json recording = state();
    EXPECT_EQ(recording.value("state", ""), "recording");
    EXPECT_EQ(recording.value("mode", ""), "fast");
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(api("POST", "/v1/dictation/stop"), R"({"mode":"fast","ok":true,"state":"processing"} 200)");
    ASSERT_TRUE(home_.waitForLog("dictation: insert: ")) << test::readFile(home_.logFile);

    xdotool({"key", "Return"});
    EXPECT_EQ(printed(), "dictated into the entry\n") << test::readFile(home_.logFile);
    EXPECT_EQ(api("POST", "/v1/dictation/cancel"),
              R"({"error":{"code":"nothing_to_cancel","message":"nothing is being recorded or processed"}} 409)");
    EXPECT_TRUE(home_.waitForLog("control: record(fast) -> started(fast)"));
    EXPECT_TRUE(home_.waitForLog("control: record(translate) -> already_recording(fast)"));
    std::string audit = test::readFile(home_.home / "api-audit.jsonl");
    for (const char* route : {"/v1/dictation/state", "/v1/dictation/record", "/v1/dictation/stop", "/v1/dictation/cancel"})
        EXPECT_NE(audit.find(route), std::string::npos) << route << "\n" << audit;
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace
}  // namespace varnoli
