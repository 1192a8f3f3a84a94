// Dictations that go wrong half way, in the running program as a user meets them: the text is typed
// into the GTK entry in front, and the message pill at the foot of the screen says why it is not
// what the user asked for. The sound server killed during a dictation leaves its words typed up to
// that moment; a translation whose on-device model file was cut short leaves the text untranslated
// and names the file.
#include "EndToEnd/DictationDesk.h"
#include "EndToEnd/MessagePill.h"
#include "EndToEnd/VoiceKeyDesk.h"
#include "Support/LlamaFixture.h"
#include "Support/ProcessStatus.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::VarnoliHome;

constexpr const char* sentence = "The meeting is at three tomorrow.";

class FailuresOnTheDesk : public test::DictationDesk {
protected:
    fs::path recordings() const { return fs::path(sound_->environment()["XDG_RUNTIME_DIR"]) / "varnoli"; }
    // The microphone speaks until the recording holds enough for whisper.
    void speak() {
        microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return test::recordingLongEnough(recordings()); })) << log();
    }
    bool curlAPI(const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-sf", "-X", "POST", "--unix-socket", (home.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).exitCode == 0;
    }
};

// Hands-free by the voice key (a format dictation) and by the control route (a fast one): the sound
// server goes away mid-sentence, the words heard until then are typed, and the pill says why the
// recording stopped.
TEST_F(FailuresOnTheDesk, TheSoundServerGoneMidDictationIsSaidAndWhatWasHeardIsTyped) {
    struct Case {
        std::string name;
        bool byVoiceKey;
        std::string said;
    };
    const Case cases[] = {
        {"format, by the voice key", true, "The microphone stopped mid-recording — inserted as spoken"},
        {"fast, by the control route", false, "The microphone stopped mid-recording — inserted what it heard until then"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sound server of its own for each (the last one was killed), one at a time: a second
        // one would find the session bus's name for the sound server taken.
        if (!sound_) {
            sound_ = std::make_unique<test::PrivateSoundServer>();
            ASSERT_TRUE(sound_->ready());
        }
        ASSERT_NO_FATAL_FAILURE(launch(sentence, "en", {{"control_server", true}}));
        ASSERT_TRUE(test::letRightControlStandAlone());
        ASSERT_NO_FATAL_FAILURE(openEntry());
        if (c.byVoiceKey) {
            ASSERT_EQ(xdotool(test::voiceKeyDoubleTap).exitCode, 0);
            ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("-> started(format)") > 0; })) << log();
        } else {
            ASSERT_TRUE(VarnoliHome::waitFor([&] { return curlAPI("/v1/dictation/record", R"({"mode":"fast"})"); })) << log();
        }
        ASSERT_NO_FATAL_FAILURE(speak());
        const pid_t server = test::childNamed(::getpid(), "pulseaudio");
        ASSERT_GT(server, 0);
        ::kill(server, SIGKILL);
        ASSERT_TRUE(home.waitForLog("recording stopped automatically: audio_configuration_changed")) << log();
        const auto shown = test::waitForPill(xvfb_->display(), "^ⓘ " + c.said);
        ASSERT_TRUE(shown) << log();
        EXPECT_LE(shown->width, 420);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: ended as type") > 0; })) << log();
        EXPECT_EQ(closeEntry(), sentence) << log();
        EXPECT_EQ(instance_->stop(), 0);
        instance_.reset();
        microphone_.reset();
        sound_.reset();
        fs::remove(home.logFile);
    }
}

// A translation whose model file is cut short: the text is typed as spoken, and the pill gives the
// reason the log has, to its end.
TEST_F(FailuresOnTheDesk, AnUntranslatedDictationSaysWhyOnThePill) {
    auto whole = test::writeTinyLanguageModel(home.dir / "whole.gguf", {"Bonjour.", {}});
    ASSERT_TRUE(whole);
    const fs::path cut = home.dir / "tiny-llm.gguf";
    test::writeFile(cut, test::readFile(*whole).substr(0, 100'000));
    ASSERT_NO_FATAL_FAILURE(launch(sentence, "en", {{"output_language", "fr"}, {"local_model", cut.string()}}));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_EQ(xdotool({"key", "super+alt+t"}).exitCode, 0);  // the stored ctrl+alt+t starts a translation
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey translate -> started(translate)") > 0; })) << log();
    ASSERT_NO_FATAL_FAILURE(speak());
    ASSERT_EQ(xdotool({"key", "super+alt+t"}).exitCode, 0);

    const std::string reason = "the on-device language model could not be loaded: tiny-llm.gguf is 100 KB; a complete one is ";
    const auto shown = test::waitForPill(xvfb_->display(), "^ⓘ Inserted untranslated — translation failed: " + reason);
    ASSERT_TRUE(shown) << log();
    EXPECT_LE(shown->width, 420);
    EXPECT_NE(log().find("system translation failed: " + reason), std::string::npos) << log();
    // Read off the screen: light words on the dark pill, its last line too.
    EXPECT_TRUE(test::pillReads(*shown, {"untranslated", "complete one"}));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: ended as type") > 0; })) << log();
    EXPECT_EQ(closeEntry(), sentence) << log();
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
