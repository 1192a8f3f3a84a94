// whisper between dictations in the running program, as a user meets it: the microphone of a
// private sound server, the bundled whisper with a model that hears one sentence, and the GTK entry
// in front. The model is loaded by a helper process while the first recording is made, and each
// later dictation goes to the same helper; a program killed outright takes the helper with it.
#include "EndToEnd/DictationDesk.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::VarnoliHome;

constexpr const char* heard = "kept loaded between dictations";

class WhisperHelperOnTheDesk : public test::DictationDesk {
protected:
    // A Right Ctrl double tap starts a dictation; the microphone speaks until the recording holds
    // two seconds; another double tap ends it, and the text is pasted.
    void dictate(size_t pasted) {
        const std::vector<std::string> doubleTap{"keydown", "Control_R", "keyup", "Control_R",
                                                 "keydown", "Control_R", "keyup", "Control_R"};
        const size_t reports = logCount("silence detector: noise floor");
        ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
        microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
        ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: pasted ") >= pasted; })) << log();
    }
    // The helper's process, as its start was logged.
    pid_t helperPid() const {
        std::smatch found;
        const std::string all = log();
        if (!std::regex_search(all, found, std::regex("whisper helper: started \\(pid ([0-9]+)\\)"))) return 0;
        return pid_t(std::stoi(found[1]));
    }
};

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(stat, line) && line.find(") Z") == std::string::npos;
}

TEST_F(WhisperHelperOnTheDesk, TheModelIsLoadedWhileTheUserSpeaksAndKeptForTheNextDictation) {
    ASSERT_NO_FATAL_FAILURE(launch(heard, "en", nlohmann::json::object()));
    ASSERT_TRUE(test::letRightControlStandAlone());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(dictate(1));
    const pid_t helper = helperPid();
    ASSERT_GT(helper, 0) << log();
    ASSERT_NO_FATAL_FAILURE(dictate(2));
    const std::string typed = closeEntry();
    const size_t first = typed.find(heard);
    EXPECT_TRUE(first != std::string::npos && typed.find(heard, first + 1) != std::string::npos) << typed << "\n" << log();
    EXPECT_EQ(logCount("whisper helper: started"), 1u) << log();
    EXPECT_EQ(logCount("whisper helper: model loaded in "), 1u) << log();
    EXPECT_EQ(logCount("whisper-cli argv: "), 0u) << "whisper-cli was not run\n" << log();
    EXPECT_TRUE(running(helper));
    EXPECT_EQ(instance_->stop(SIGKILL), -1);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !running(helper); })) << "the helper outlived the program";
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
