/*
 * Runs an input engine for one microphone, turns each captured block into a level from 0 to 1 and
 * hands it to onLevel through the main queue. start() stores the engine only once it runs, so a
 * set engine_ is what counts as running. The tap and the queued block reach the meter through
 * self_, a shared cell with its address that the destructor nulls, so a late block finds nobody to
 * call.
 */
#include "tebrin/SetupAssistant/MicLevelMeter.h"

#include "Platform/AudioCapture.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {
void meterLog(const std::string& line) { appLog().log(LogLevel::info, "setup assistant: " + line); }
}  // namespace

MicLevelMeter::MicLevelMeter(AudioCapture& capture, AudioDevices& devices, MainQueue& main)
    : capture_(capture), devices_(devices), main_(main), self_(std::make_shared<MicLevelMeter*>(this)) {}

// Released while running: the tap goes and the engine stops, without a log line.
MicLevelMeter::~MicLevelMeter() {
    *self_ = nullptr;
    if (!engine_) return;
    engine_->removeTap();
    engine_->stop();
}

float MicLevelMeter::level(const float* samples, size_t frames, int channels) {
    if (!samples || frames == 0 || channels <= 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[i * size_t(channels)];
        sum += x * x;
    }
    const double rms = std::sqrt(sum / double(frames));
    // The floor of 0.00001 is -100 dB and keeps log10 away from zero on silence. An RMS of 0.1 is
    // -20 dB and gives (-20 + 60) / 60, about 0.67.
    const double db = 20 * std::log10(std::max(rms, 0.00001));
    return float(std::clamp((db + 60) / 60, 0.0, 1.0));
}

void MicLevelMeter::start(const std::string& deviceUID) {
    if (engine_ && deviceUID_ == deviceUID) return;
    // From here on a failure leaves the meter off, not back on the previous source.
    stop();
    auto engine = capture_.makeEngine();
    if (!engine) {
        meterLog("level meter found no input format");
        return;
    }
    if (!deviceUID.empty()) {
        if (auto device = AudioInputDevices::device(devices_, deviceUID))
            if (int status = engine->setInputDevice(deviceUID); status != 0)
                meterLog("level meter could not select " + device->name + " (error " + std::to_string(status) +
                         ") — showing the system default");
    }
    const auto format = engine->tapFormat();
    if (!format || format->sampleRate <= 0 || format->channels <= 0) {
        meterLog("level meter found no input format");
        return;
    }
    // The tap captures the weak cell and the queue, not `this`, because it may run while the meter
    // is being destroyed.
    std::weak_ptr<MicLevelMeter*> weak = self_;
    MainQueue& main = main_;
    engine->installTap(2048, [weak, &main](const float* samples, size_t frames, const AudioFormat& format) {
        const float measured = level(samples, frames, format.channels);
        main.post([weak, measured] {
            auto self = weak.lock();
            if (self && *self && (*self)->onLevel) (*self)->onLevel(measured);
        });
    });
    // The engine is still local here, so returning destroys it and isRunning() stays false.
    if (auto error = engine->start()) {
        engine->removeTap();
        meterLog("level meter could not start (" + *error + ")");
        return;
    }
    engine_ = std::move(engine);
    deviceUID_ = deviceUID;
    meterLog("microphone level meter on");
}

void MicLevelMeter::stop() {
    if (!engine_) return;
    engine_->removeTap();
    engine_->stop();
    engine_.reset();
    deviceUID_.reset();
    meterLog("microphone level meter off");
}

}  // namespace varnoli
