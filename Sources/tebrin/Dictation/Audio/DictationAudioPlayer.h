#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class MainQueue;
class SoundPlayer;

// Plays one kept recording at a time from the history popup, cleaned up for listening (a
// recording over 30 minutes as it is). The one player of the running program; a new recording
// by the dictation service stops it. Main thread only.
class DictationAudioPlayer {
public:
    DictationAudioPlayer(std::unique_ptr<SoundPlayer> output, MainQueue& main);
    ~DictationAudioPlayer();
    DictationAudioPlayer(const DictationAudioPlayer&) = delete;
    DictationAudioPlayer& operator=(const DictationAudioPlayer&) = delete;

    // Starts the recording `name` at `file`, or stops it when it is the one playing; true when it
    // now plays. Whatever else played stops.
    bool toggle(const std::filesystem::path& file, const std::string& name);
    void stop();
    // The name of the recording that plays now.
    std::optional<std::string> playingName();

private:
    bool start(const std::filesystem::path& file);

    std::unique_ptr<SoundPlayer> output_;
    MainQueue& main_;
    std::optional<std::string> playingName_;
    uint64_t playback_ = 0;  // counts the plays, so that a late end of an earlier one is ignored
    std::shared_ptr<DictationAudioPlayer*> self_;
};

}  // namespace varnoli
