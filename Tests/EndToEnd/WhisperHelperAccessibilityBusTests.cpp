// whisper between dictations in the running program, as a user meets it: the microphone of a
// private sound server, the bundled whisper with a model that hears one sentence, and the GTK entry
// in front. The model is loaded by a helper process while the first recording is made, and each
// later dictation goes to the same helper; a program killed outright takes the helper with it, and
// a helper killed while it hears a recording keeps that recording and says so.
#include "EndToEnd/MessagePill.h"
#include "EndToEnd/VoiceKeyDesk.h"
#include "Support/ProcessStatus.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::VarnoliHome;

constexpr const char* heard = "kept loaded between dictations";

class WhisperHelperOnTheDesk : public test::VoiceKeyDesk {
protected:
    // A dictation, until its text is pasted.
    void dictate(size_t pasted) {
        ASSERT_NO_FATAL_FAILURE(speakByVoiceKey());
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: pasted ") >= pasted; })) << log();
    }
    // The program started, the entry in front, and a first dictation typed into it: the helper it
    // started for that one stands in `helper_`.
    void dictateOnce() {
        ASSERT_NO_FATAL_FAILURE(launch(heard, "en", nlohmann::json::object()));
        ASSERT_TRUE(test::letRightControlStandAlone());
        ASSERT_NO_FATAL_FAILURE(openEntry());
        ASSERT_NO_FATAL_FAILURE(dictate(1));
        helper_ = helperPid();
        ASSERT_GT(helper_, 0) << log();
    }
    pid_t helper_ = 0;
};

// The connections on which process `pid` has sent bytes that nobody has accepted yet: requests to
// a helper that is held still (ss shows such a connection's peer as "* 0", and what waits in it as
// its send queue).
size_t requestsWaiting(pid_t pid) {
    std::istringstream lines(test::runProgram({"/usr/bin/ss", "-xpH", "state", "established"}).out);
    size_t waiting = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("pid=" + std::to_string(pid) + ",") == std::string::npos) continue;
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) word.push_back(w);
        // u_str, Recv-Q, Send-Q, local address, its inode, peer address, its inode, users.
        if (word.size() >= 7 && word[0] == "u_str" && word[2] != "0" && word[5] == "*" && word[6] == "0") ++waiting;
    }
    return waiting;
}

TEST_F(WhisperHelperOnTheDesk, TheModelIsLoadedWhileTheUserSpeaksAndKeptForTheNextDictation) {
    ASSERT_NO_FATAL_FAILURE(dictateOnce());
    ASSERT_NO_FATAL_FAILURE(dictate(2));
    const std::string typed = closeEntry();
    const size_t first = typed.find(heard);
    EXPECT_TRUE(first != std::string::npos && typed.find(heard, first + 1) != std::string::npos) << typed << "\n" << log();
    EXPECT_EQ(logCount("whisper helper: started"), 1u) << log();
    EXPECT_EQ(logCount("whisper helper: model loaded in "), 1u) << log();
    EXPECT_EQ(logCount("whisper-cli argv: "), 0u) << "whisper-cli was not run\n" << log();
    EXPECT_TRUE(test::running(helper_));
    EXPECT_EQ(instance_->stop(SIGKILL), -1);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !test::running(helper_); })) << "the helper outlived the program";
}

// The helper killed while it holds a recording (as the kernel kills it when memory runs out): the
// pill says that the recogniser stopped and that the recording is kept, and blames no model, as
// the model is fine. The recording waits to be tried again, and nothing is typed.
TEST_F(WhisperHelperOnTheDesk, AHelperKilledMidRecognitionSaysTheRecogniserStoppedAndKeepsTheRecording) {
    ASSERT_NO_FATAL_FAILURE(dictateOnce());

    // Held still, it is sent the next recording's two requests (load the model as the recording
    // starts, hear it as it ends) and answers neither; then it is killed.
    ASSERT_EQ(::kill(helper_, SIGSTOP), 0);
    ASSERT_NO_FATAL_FAILURE(speakByVoiceKey());
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return requestsWaiting(instance_->pid()) == 2; })) << log();
    ASSERT_EQ(::kill(helper_, SIGKILL), 0);
    const std::string message = "whisper stopped before it finished — the recording is kept: Try Again in the status menu";
    // On the pill, under the first dictation's notice when that still stands.
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !test::visibleWindowNamed(xvfb_->display(), "^ⓘ .*" + test::literally(message)).empty(); }))
        << log();
    EXPECT_EQ(logCount("whisper helper: ended by signal 9 during a request"), 1u) << log();
    EXPECT_EQ(logCount("could not transcribe with the model"), 0u) << log();
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(home.home / "retry-queue")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(kept[0] / "audio.wav"), 32000u) << "two seconds at 16 kHz";

    // Nothing was typed for it: the entry holds the first dictation alone.
    EXPECT_EQ(closeEntry(), heard) << log();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
