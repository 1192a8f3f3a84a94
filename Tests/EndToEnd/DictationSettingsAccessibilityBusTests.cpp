// The dictation pane of the running program, driven over the accessibility bus as an assistive tool
// would: the pane is chosen in the sidebar and its button downloads the question recheck's model.
// The download goes through a proxy that refuses every connection, so it fails at once, and the
// pane shows why and offers to try again.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;

class DictationSettingsOnTheBus : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
};

TEST_F(DictationSettingsOnTheBus, TheRecheckModelDownloadStartsFromThePaneAndItsFailureIsShown) {
    test::VarnoliHome home;
    // A home of its own: no model of another test's is found in its models folder.
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    test::BackgroundVarnoli varnoli(home, {},
                                    {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                     {"HOME", user.string()},
                                     {"https_proxy", proxy},
                                     {"HTTPS_PROXY", proxy}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    // Question recheck is on by default and no model is installed: the pane offers the download.
    auto pressed = drive({"select:settingsPaneDictation", "press:Download (1.6 GB)", "wait-button:Try Again", "labels"});
    ASSERT_EQ(pressed.exitCode, 0) << pressed.err;
    EXPECT_TRUE(home.waitForLog(
        "[INFO] downloading ggml-large-v3-turbo.bin from https://huggingface.co/ggerganov/whisper.cpp/resolve/main/"
        "ggml-large-v3-turbo.bin"));
    EXPECT_TRUE(home.waitForLog("[ERROR] ggml-large-v3-turbo.bin download failed: "));
    // The voice-activity model is fetched along with it.
    EXPECT_TRUE(home.waitForLog("[INFO] downloading ggml-silero-v5.1.2.bin from https://"));
    // The pane says why in place of the offer.
    EXPECT_THAT(pressed.out, HasSubstr("label Couldn't connect to server"));
    EXPECT_THAT(pressed.out, ::testing::Not(HasSubstr("label The recheck needs")));
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
