// A first hour with debug logging off, in the running program as a user meets it: the setup
// assistant's pages and its practice help, two dictations into a GTK entry, and the settings window
// with its language lists, one setting changed. The log holds no debug line, the keyboard tap is made
// once and kept, and Qt says nothing of a negative widget size or of a font that cannot shape the
// script it was asked for.
#include "EndToEnd/DictationDesk.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

constexpr const char* heard = "the log stays quiet";

// The lines of a text that hold `part`.
std::string linesWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found += line + "\n";
    return found;
}

class QuietLogOnTheDesk : public test::DictationDesk {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    // A Right Ctrl double tap starts a dictation; the microphone speaks until the recording holds
    // a second and a half; Return ends it, and the text is pasted into the entry.
    void dictate(size_t count) {
        const fs::path recordings = fs::path(sound_->environment()["XDG_RUNTIME_DIR"]) / "varnoli";
        const auto started = fs::file_time_type::clock::now();
        ASSERT_TRUE(test::tapKeys({"Control_R", "Control_R"}));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey format -> started(format)") >= count; })) << log();
        microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return test::recordingLongEnough(recordings, started); })) << log();
        ASSERT_TRUE(test::tapKeys({"Return"}));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: pasted ") >= count; })) << log();
    }
};

TEST_F(QuietLogOnTheDesk, AFirstHourWritesNoDebugLineMakesTheKeyboardTapOnceAndNoQtWarning) {
    // The words shown while a hands-free dictation listens, as they are by default, from a live
    // preview on the same model; the windows on the accessibility bus, where the test drives them.
    const auto model = test::writeWhisperModelHearing(home.dir.path(), heard);
    ASSERT_TRUE(model);
    ASSERT_NO_FATAL_FAILURE(launch(heard, "en", {{"listening_display", "realtime_handsfree"}, {"preview_model", model->string()}},
                                   {{"TEBRIN_DEBUG", "0"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}));
    ASSERT_TRUE(test::letRightControlStandAlone());

    // The setup assistant, page by page to the first practice, and the practice's help.
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto setup = drive({"press:Advanced Settings", "select:General", "press:Open the Setup Assistant",
                        "wait-button:Get Started", "press:Get Started", "wait-label:Varnoli listens only while",
                        "press:Continue", "wait-label:Varnoli types what you say", "press:Continue",
                        "wait-label:The speech model is ready", "press:Continue", "wait-label:Say the sentence below",
                        "press:Having trouble?", "wait-label:Nothing happens with Right Ctrl?"});
    ASSERT_EQ(setup.exitCode, 0) << setup.err << log();
    auto closed = drive({"activate:Set Up Varnoli", "keys:alt+F4", "wait-button:Continue Setup", "press-named:Close"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err << log();

    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(dictate(1));
    ASSERT_NO_FATAL_FAILURE(dictate(2));
    const std::string typed = closeEntry();
    EXPECT_NE(typed.find(heard), std::string::npos) << typed;

    // The settings: the spoken languages (Hindi among them), the translation languages, and a
    // switch that has nothing to do with the keys.
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto settings = drive({"select:Dictation", "select:Translation", "select:Basic settings",
                           "click:Play sounds", "checked:Play sounds=yes"});
    ASSERT_EQ(settings.exitCode, 0) << settings.err << log();
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        const auto stored = nlohmann::json::parse(test::readFile(home.dir / "config/varnoli/jp.varnoli.app.json"), nullptr, false);
        // On by default: a saved true leaves the key out.
        return stored.is_object() && (!stored.contains("sounds") || stored["sounds"] == true);
    })) << log();
    // The tap goes with the program, not before.
    const size_t removed = logCount("key monitor: event tap removed");
    EXPECT_EQ(instance_->stop(), 0);

    const std::string all = log(), errors = instance_->standardError();
    EXPECT_EQ(linesWith(all, "[DEBUG]"), "");
    EXPECT_EQ(logCount("key monitor: event tap installed"), 1u) << linesWith(all, "key monitor:");
    EXPECT_EQ(removed, 0u) << linesWith(all, "key monitor:");
    EXPECT_EQ(linesWith(errors, "Negative sizes"), "");
    EXPECT_EQ(linesWith(errors, "OpenType support missing"), "");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
