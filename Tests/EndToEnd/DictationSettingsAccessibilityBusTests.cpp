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

// The question recheck listens again only after a platform speech recogniser, which this desktop
// does not have: the running program's Dictation pane offers neither its switch nor its 1.6 GB
// download, while the rest of the pane is there.
TEST_F(DictationSettingsOnTheBus, ThePaneOffersNoQuestionRecheckWhereNoPlatformRecogniserRuns) {
    test::VarnoliHome home;
    // A home of its own: no model of another test's is found in its models folder.
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"HOME", user.string()}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    auto shown = drive({"click:Advanced Settings", "select:settingsPaneDictation", "shown-label:Spoken language", "names"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("Spoken language"));
    EXPECT_THAT(shown.out, ::testing::Not(HasSubstr("Check questions again with Whisper")));
    EXPECT_THAT(shown.out, ::testing::Not(HasSubstr("Download (1.6 GB)")));
    EXPECT_THAT(test::readFile(home.logFile), ::testing::Not(HasSubstr("downloading ggml-large-v3-turbo.bin")));
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
