// The setup assistant's practice in the running program, with a private PulseAudio microphone and
// the bundled whisper-cli with a test model that hears one word: a try begun hands-free on the hold
// page is not counted, the voice key held while the microphone speaks lands the word in the practice
// field, and the practice help's level meter follows a sine played into the microphone.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/XKeyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SetupPracticeDesk : public AccessibilityBusDesktop {
protected:
    void SetUp() override {
        AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!programInstalled("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
        if (!PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
        sound_ = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(sound_->ready()) << "the private pulseaudio did not start";
        ASSERT_TRUE(letRightControlStandAlone());
    }
    void TearDown() override {
        instance_.reset();
        sound_.reset();
        AccessibilityBusDesktop::TearDown();
    }
    // The program with these settings, the assistant reopened at `step` as after a quit a moment ago.
    void start(nlohmann::json settings, const std::string& step) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        settings["setup_assistant_seen_revision"] = 1;
        settings["setup_assistant_resume_step"] = step;
        settings["setup_assistant_resume_at"] = now;
        settings["sounds"] = false;
        fs::create_directories(home_.dir / "config" / "varnoli");
        writeFile(home_.dir / "config" / "varnoli" / "jp.varnoli.app.json", settings.dump());
        auto environment = sound_->environment();
        environment["DISPLAY"] = xvfb_->display();
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["VARNOLI_MODEL_HOST"] = "https://127.0.0.1:9";
        instance_ = std::make_unique<BackgroundVarnoli>(home_, std::vector<std::string>{}, environment);
        ASSERT_TRUE(home_.waitForLog("key monitor: event tap installed")) << log() << instance_->standardError();
        ASSERT_TRUE(home_.waitForLog("opening it again at " + step)) << log();
    }
    std::string log() const { return readFile(home_.logFile); }
    size_t logCount(const std::string& text) const {
        const std::string all = log();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
    fs::path recordings() const { return fs::path(sound_->environment().at("XDG_RUNTIME_DIR")) / "varnoli"; }
    // Waits until a recording has started (one more "started" line than before) and the microphone
    // has spoken long enough for whisper.
    void speakIntoRecording(size_t startedBefore, const std::vector<int16_t>& speech) {
        ASSERT_TRUE(home_.waitFor([&] { return logCount(" -> started(") > startedBefore; })) << log();
        const auto since = fs::file_time_type::clock::now();
        microphone_ = std::make_unique<Microphone>(sound_->fifo(), speech);
        ASSERT_TRUE(home_.waitFor([&] { return recordingLongEnough(recordings(), since); })) << log();
    }
    ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, {{"DISPLAY", xvfb_->display()}});
    }

    VarnoliHome home_;
    std::unique_ptr<PrivateSoundServer> sound_;
    std::unique_ptr<BackgroundVarnoli> instance_;
    std::unique_ptr<Microphone> microphone_;
};

// Walked from the welcome page to the hold practice: a double tap there begins a hands-free try,
// which is not counted; Right Ctrl held while the microphone speaks lands the word in the practice
// field and counts the practice, and nothing reaches the GTK entry behind the assistant.
TEST_F(SetupPracticeDesk, ThePracticeFieldTakesTheWordHeardWhileTheKeyIsHeld) {
    const std::vector<int16_t> speech = spokenSentence(home_.dir.path());
    ASSERT_FALSE(speech.empty()) << "espeak-ng made no speech";
    auto model = writeWhisperModelHearing(home_.dir.path(), "Grapefruit");
    ASSERT_TRUE(model);
    // Another program's entry behind the assistant, which prints what it holds when it closes.
    const fs::path printed = home_.dir / "printed";
    BackgroundProgram entry({"/bin/sh", "-c", "exec zenity --entry --title=Target > " + printed.string()});
    ASSERT_TRUE(home_.waitFor([&] { return xdotool({"getactivewindow", "getwindowname"}).out == "Target\n"; }));
    ASSERT_NO_FATAL_FAILURE(start({{"whisper_cli", builtWhisperCLI().string()},
                                   {"whisper_model", model->string()},
                                   {"recognition_backend", "whisper"},
                                   {"spoken_language", "en"}},
                                  "welcome"));
    auto walk = driveSettingsWindow({"activate:Set Up Varnoli", "press-shown:Get Started", "wait-label:Microphone", "press-shown:Continue",
                                     "wait-label:Typing into other programs", "press-shown:Continue",
                                     "wait-label:The speech model is ready", "press-shown:Continue",
                                     "wait-label:Hold Right Ctrl and speak"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << log();
    ASSERT_TRUE(home_.waitForLog("setup assistant: the try-it field is accepting dictation")) << log();

    // The default double tap starts a hands-free dictation: on the hold page it does not count.
    size_t started = logCount(" -> started(");
    ASSERT_TRUE(tapKeys({"Control_R", "Control_R"}));
    ASSERT_NO_FATAL_FAILURE(speakIntoRecording(started, speech));
    // One press of the voice key ends it (Return would go to the assistant, the window in front,
    // and leave the recording to stop on ten seconds of silence).
    ASSERT_EQ(xdotool({"keydown", "Control_R", "sleep", "0.05", "keyup", "Control_R"}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("recording stopped (")) << log();
    EXPECT_EQ(logCount("recording stopped automatically"), 0u) << log();
    ASSERT_TRUE(home_.waitForLog("setup assistant: a try began the other way (hands-free: true) — not counted on practiceHold"))
        << log();
    microphone_.reset();
    EXPECT_EQ(logCount("setup assistant: a dictation landed in the assistant"), 0u);

    // Held while the microphone speaks, and let go: the word lands in the practice field.
    started = logCount(" -> started(");
    ASSERT_EQ(xdotool({"keydown", "Control_R"}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(speakIntoRecording(started, speech));
    ASSERT_EQ(xdotool({"keyup", "Control_R"}).exitCode, 0);
    ASSERT_TRUE(home_.waitForLog("setup assistant: a dictation landed in the assistant")) << log();
    EXPECT_TRUE(home_.waitForLog("setup assistant: a practice heard ")) << log();
    auto field = driveSettingsWindow({"shown-label:Grapefruit", "wait-button:Try again"});
    EXPECT_EQ(field.exitCode, 0) << field.err << log();
    EXPECT_THAT(field.out, HasSubstr("label Grapefruit"));
    microphone_.reset();
    // Nothing was typed into the program behind.
    ASSERT_EQ(driveSettingsWindow({"activate:Target", "keys:Return"}).exitCode, 0);
    std::string typed;
    EXPECT_TRUE(home_.waitFor([&] { return !(typed = readFile(printed)).empty(); }));
    EXPECT_EQ(typed, "\n");
    EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
}

// The practice help's level meter listens to the sound server's microphone: a full-scale sine
// (-3 dBFS) reads about 0.95, the room tone after it falls back towards 0; closing the help stops it.
TEST_F(SetupPracticeDesk, TheHelpLevelMeterFollowsASinePlayedIntoTheMicrophone) {
    // A model in place, so that nothing comes before the practice.
    auto model = writeWhisperTestModel(home_.dir / "silent.bin");
    ASSERT_TRUE(model);
    ASSERT_NO_FATAL_FAILURE(start({{"whisper_cli", builtWhisperCLI().string()},
                                   {"whisper_model", model->string()},
                                   {"recognition_backend", "whisper"}},
                                  "practiceHold"));
    auto help = driveSettingsWindow({"wait-label:Hold Right Ctrl and speak", "press-shown:Having trouble?",
                                     "shown-label:Nothing happens with Right Ctrl?", "value:Microphone level=0..0.05"});
    ASSERT_EQ(help.exitCode, 0) << help.err << log();
    ASSERT_TRUE(home_.waitForLog("setup assistant: microphone level meter on")) << log();

    // Three seconds of a 440 Hz sine at full scale, then room tone.
    std::vector<int16_t> sine(3 * 16000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(32767 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    microphone_ = std::make_unique<Microphone>(sound_->fifo(), sine);
    auto loud = driveSettingsWindow({"value:Microphone level=0.9..1"});
    ASSERT_EQ(loud.exitCode, 0) << loud.err << log();
    const std::string shown = loud.out.substr(loud.out.rfind(' ') + 1);
    EXPECT_NEAR(std::stod(shown), 0.95, 0.03) << loud.out;
    auto quiet = driveSettingsWindow({"value:Microphone level=0..0.05"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err << log();
    // Escape closes the help by itself: the meter lets go of the microphone with it.
    EXPECT_EQ(driveSettingsWindow({"keys:Escape"}).exitCode, 0);
    EXPECT_TRUE(home_.waitForLog("setup assistant: microphone level meter off")) << log();
    microphone_.reset();
    EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
