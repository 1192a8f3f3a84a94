#include "tebrin/Dictation/Setup/SetupKeyCheck.h"

#include "tebrin/Foundations/Logger.h"

namespace varnoli::SetupKeyCheck {

State& shared() {
    static State state;
    return state;
}

void setPractising(bool on) {
    State& state = shared();
    if (state.practising == on) return;
    state.practising = on;
    appLog().log(LogLevel::info, std::string("setup assistant: practice ") + (on ? "on — voice keys record plain" : "off"));
}

bool practising() { return shared().practising; }

void keyDelivered(DictationMode mode, bool handsFree) {
    State& state = shared();
    state.lastKeyHandsFree = handsFree;
    // A copy: the handler may replace itself.
    if (auto onKey = state.onKey) onKey(mode, handsFree);
}

void recordingChanged(bool recording) {
    State& state = shared();
    if (recording == state.isRecording) return;
    state.isRecording = recording;
    if (!recording) return;
    state.startedHandsFree = state.lastKeyHandsFree;
    state.lastKeyHandsFree.reset();
}

void turnedHandsFree() {
    State& state = shared();
    if (state.startedHandsFree == false) state.startedHandsFree = true;
}

void levelsMeasured(const std::vector<float>& levels) {
    if (auto onLevels = shared().onLevels) onLevels(levels);
}

DictationMode practiceMode(DictationMode mode) {
    return mode == DictationMode::format && practising() ? DictationMode::fast : mode;
}

}  // namespace varnoli::SetupKeyCheck
