#pragma once
// The dictation desk as a user dictates at it with the voice key: a Right Ctrl double tap starts a
// dictation and another ends it. The program hands each recording to a whisper helper that it
// starts as the first recording begins.
#include "EndToEnd/DictationDesk.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnoli::test {

// The voice key's double tap as xdotool presses it: one XTEST event per key going down or up.
inline const std::vector<std::string> voiceKeyDoubleTap{"keydown", "Control_R", "keyup", "Control_R",
                                                        "keydown", "Control_R", "keyup", "Control_R"};

class VoiceKeyDesk : public DictationDesk {
protected:
    // A double tap starts a dictation; the microphone speaks until the silence detector has
    // reported on the recording twice, long enough for whisper; another double tap ends it.
    void speakByVoiceKey() {
        const size_t reports = logCount("silence detector: noise floor");
        ASSERT_NO_FATAL_FAILURE(startByVoiceKey());
        microphone_ = std::make_unique<Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
        ASSERT_EQ(xdotool(voiceKeyDoubleTap).exitCode, 0);
    }
    // A double tap that starts a dictation. The program lets a double tap that follows the last
    // one within a moment go (a user's hurried repeat): a dictation pasted at once after it was
    // ended may leave the next tap in that moment, and then the tap is made again.
    void startByVoiceKey() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const size_t started = logCount("-> started("), ignored = logCount("after the last one fired");
            ASSERT_EQ(xdotool(voiceKeyDoubleTap).exitCode, 0);
            ASSERT_TRUE(VarnoliHome::waitFor([&] {
                return logCount("-> started(") > started || logCount("after the last one fired") > ignored;
            })) << log();
            if (logCount("-> started(") > started) return;
        }
        FAIL() << "no double tap started a dictation\n" << log();
    }
    // The whisper helper's process, as its start was logged; 0 before it started.
    pid_t helperPid() const {
        std::smatch found;
        const std::string all = log();
        if (!std::regex_search(all, found, std::regex("whisper helper: started \\(pid ([0-9]+)\\)"))) return 0;
        return pid_t(std::stoi(found[1]));
    }
};

}  // namespace varnoli::test
