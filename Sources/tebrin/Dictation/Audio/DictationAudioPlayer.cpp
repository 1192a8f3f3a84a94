/*
 * Toggles playback of one recording and keeps track of its name. start prepares the sound and
 * hands it to the output with an end callback, which posts to the main queue so that playingName_
 * changes there. A play number and a weak handle let that posted task ignore a newer play or a
 * destroyed player.
 */
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"

#include "Platform/MainQueue.h"
#include "Platform/SoundPlayer.h"
#include "Platform/WavFile.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli {

DictationAudioPlayer::DictationAudioPlayer(std::unique_ptr<SoundPlayer> output, MainQueue& main)
    : output_(std::move(output)), main_(main), self_(std::make_shared<DictationAudioPlayer*>(this)) {}

DictationAudioPlayer::~DictationAudioPlayer() {
    *self_ = nullptr;
    // The handle is cleared before this, so an end reported by the stop finds no player to touch.
    output_->stop();
}

bool DictationAudioPlayer::toggle(const std::filesystem::path& file, const std::string& name) {
    // A name whose sound has already ended does not count as playing, so the same recording starts
    // again.
    if (playingName_ == name && output_->isPlaying()) {
        stop();
        return false;
    }
    stop();
    try {
        if (!start(file)) return false;
    } catch (const std::exception& error) {
        appLog().log(LogLevel::warn, "dictation: could not play a kept recording: " + describe(error));
        return false;
    }
    playingName_ = name;
    return true;
}

// The cleaned sound from memory; a recording too long for that as it is, read as it plays.
bool DictationAudioPlayer::start(const std::filesystem::path& file) {
    std::optional<WavFile> sound;
    if (std::optional<std::string> cleaned = DictationAudio::cleanedWAVData(file)) sound = WavFile::parse(std::move(*cleaned));
    else sound = DictationAudio::uncleanedWAV(file);
    if (!sound) throw std::runtime_error("the recording holds no sound");
    const uint64_t playback = ++playback_;
    std::weak_ptr<DictationAudioPlayer*> weak = self_;
    MainQueue& main = main_;
    // Captures the queue, not this, since the callback may run after the player is gone; the queue
    // must outlive it.
    return output_->playRecording(std::move(*sound), [weak, playback, &main] {
        main.post([weak, playback] {
            auto self = weak.lock();
            if (self && *self && (*self)->playback_ == playback) (*self)->playingName_.reset();
        });
    });
}

void DictationAudioPlayer::stop() {
    output_->stop();
    playingName_.reset();
}

std::optional<std::string> DictationAudioPlayer::playingName() {
    // Asks the output as well, because the reset after a natural end arrives later through the
    // main queue.
    if (!playingName_ || !output_->isPlaying()) return std::nullopt;
    return playingName_;
}

}  // namespace varnoli
