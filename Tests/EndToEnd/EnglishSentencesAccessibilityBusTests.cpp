// A long English dictation in the running program, as a user makes one: a Right Ctrl double tap, 40
// seconds said into the microphone of a private sound server, a double tap again, and the text typed
// into the GTK entry in front. whisper gives one segment for each of its 30-second windows, here one
// sentence each (its model hears the same sentence in any audio); the entry gets the two sentences
// apart, as English writes them.
#include "EndToEnd/DictationDesk.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

constexpr const char* sentence = "The meeting is at three tomorrow.";

// Whether a recording of the program (rec-*.wav in its recordings folder) holds `seconds` of audio
// at 16 kHz, 16 bits.
bool recordingHolds(const fs::path& recordings, double seconds) {
    std::error_code error;
    for (const auto& file : fs::directory_iterator(recordings, error))
        if (file.path().filename().string().starts_with("rec-") && double(file.file_size(error)) >= 44 + seconds * 32000)
            return true;
    return false;
}

class EnglishOnTheDesk : public test::DictationDesk {};

TEST_F(EnglishOnTheDesk, FortySecondsOfEnglishLandInTheEntryAsSeparateSentences) {
    // Silence never ends it: the user ends it.
    ASSERT_NO_FATAL_FAILURE(launch(std::string(" ") + sentence, "en", {{"auto_stop_silence", false}}));
    ASSERT_TRUE(test::letRightControlStandAlone());
    ASSERT_NO_FATAL_FAILURE(openEntry());
    // The spoken sentence, said again and again for more than 40 seconds.
    std::vector<int16_t> speech;
    while (speech.size() < size_t(16000 * 42)) {
        speech.insert(speech.end(), speech_.begin(), speech_.end());
        speech.insert(speech.end(), 4000, 0);
    }
    const std::vector<std::string> doubleTap{"keydown", "Control_R", "keyup", "Control_R",
                                             "keydown", "Control_R", "keyup", "Control_R"};
    ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey format -> started(format)") > 0; })) << log();
    microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech);
    const fs::path recordings = fs::path(sound_->environment()["XDG_RUNTIME_DIR"]) / "varnoli";
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return recordingHolds(recordings, 40); }, std::chrono::minutes(3))) << log();
    ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: ended as ") > 0; }, std::chrono::minutes(3))) << log();
    EXPECT_EQ(closeEntry(), std::string(sentence) + " " + sentence) << log();
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
