#include "tebrin/Dictation/Setup/SetupKeyCheck.h"

#include "tebrin/Foundations/Logger.h"

namespace varnoli {

void SetupKeyCheck::setPractising(bool on) {
    if (practising_ == on) return;
    practising_ = on;
    appLog().log(LogLevel::info, std::string("setup assistant: practice ") + (on ? "on — voice keys record plain" : "off"));
}

void SetupKeyCheck::keyDelivered(DictationMode mode, bool handsFree) {
    lastKeyHandsFree = handsFree;
    // A copy: the handler may replace itself.
    if (auto handler = onKey) handler(mode, handsFree);
}

void SetupKeyCheck::recordingChanged(bool recording) {
    if (recording == isRecording) return;
    isRecording = recording;
    if (!recording) return;
    startedHandsFree = lastKeyHandsFree;
    lastKeyHandsFree.reset();
}

void SetupKeyCheck::turnedHandsFree() {
    if (startedHandsFree == false) startedHandsFree = true;
}

void SetupKeyCheck::levelsMeasured(const std::vector<float>& levels) {
    if (auto handler = onLevels) handler(levels);
}

DictationMode SetupKeyCheck::practiceMode(DictationMode mode) const {
    return mode == DictationMode::format && practising_ ? DictationMode::fast : mode;
}

}  // namespace varnoli
