#pragma once
#include "tebrin/Dictation/Common/DictationMode.h"

#include <functional>
#include <optional>
#include <vector>

namespace varnoli {

// What the dictation side and the setup assistant share while the user practises the voice keys:
// whether a practice page is live, the voice keys and microphone levels the assistant wants to
// hear of, and how the running recording began. The application delegate owns the one it hands
// to both. Main thread only.
class SetupKeyCheck {
public:
    std::function<void(DictationMode mode, bool handsFree)> onKey;
    std::function<void(const std::vector<float>& levels)> onLevels;
    std::optional<bool> lastKeyHandsFree;  // the last voice key delivered
    std::optional<bool> startedHandsFree;  // the running recording; none when no voice key preceded it
    bool isRecording = false;

    // Logs "setup assistant: practice on — voice keys record plain" or "… off" when it changes.
    void setPractising(bool on);
    bool practising() const { return practising_; }
    // The dictation side, as it happens: a voice key was delivered, a recording began or ended, a
    // held recording turned hands-free, the recorder measured a batch of levels.
    void keyDelivered(DictationMode mode, bool handsFree);
    void recordingChanged(bool recording);
    void turnedHandsFree();
    void levelsMeasured(const std::vector<float>& levels);
    // While practising, a formatted dictation records plain.
    DictationMode practiceMode(DictationMode mode) const;

private:
    bool practising_ = false;
};

}  // namespace varnoli
