#pragma once
#include "tebrin/Desktop/StatusMenuModel.h"
#include "tebrin/Dictation/Readback/ReadbackSpeaker.h"

#include <functional>
#include <string>
#include <vector>

namespace varnoli {
class MainQueue;
struct Config;

namespace Readback {
// How a dictation's text was delivered; only a typed text is read back.
enum class Outcome { typed, copied, ownWindowFocused };
}  // namespace Readback

// Read-back as the status menu and the dictation see it: whether a delivered text is read, the
// flashes about it, and the Stop Reading row while a reading is in progress.
class ReadbackController {
public:
    static constexpr const char* rowId = "dictation.readback.stop";

    explicit ReadbackController(MainQueue& main);

    std::function<void(const std::string&)> onFlash;
    std::function<void()> onSpeakingChanged;

    // Lists the voices in the background at launch when read-back is on (listing them opens the
    // synthesiser and its sound libraries, which a program that reads nothing back does not load);
    // true when that started.
    bool loadVoicesInBackground(const Config& config);
    // Inserts the hidden Stop Reading row; the number of rows inserted.
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    // Shows the row exactly while a reading is in progress.
    void refreshMenuItems();
    // Reads a delivered text aloud when read-back is on; whether a reading started.
    bool speak(Readback::Outcome outcome, const std::string& text, const Config& config);
    // The row's action.
    void stopReading();
    ReadbackSpeaker& speaker() { return speaker_; }

private:
    MainQueue& main_;
    ReadbackSpeaker speaker_;
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

}  // namespace varnoli
