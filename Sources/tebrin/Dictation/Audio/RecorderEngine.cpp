/*
 * Keeps the capture engine ready to start a recording: picks the input device, checks that tap and
 * hardware formats agree, and replaces the engine when either has moved on. Prewarming and its
 * cancelling run on the engine queue, and a prewarm passes through the full preparation before it
 * starts the engine. A configuration change comes in on another thread, so it just sets a flag
 * under the lock and posts a report to the main queue. The flag is used up by the next
 * preparation, which rebuilds before it looks at anything else.
 */
#include "tebrin/Dictation/Audio/Recorder.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Foundations/Logger.h"

#include <cstdio>

namespace varnoli {
namespace {

std::string rate(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

// Returns a format only when tap and hardware agree, and throws otherwise. The device is chosen
// before the formats are read, because choosing one can replace the engine.
AudioFormat Recorder::prepareEngineForStart() {
    bool rebuild = false;
    {
        // Cleared before the rebuild, not after: a change that comes in while the engine is being
        // rebuilt sets the flag again and is dealt with at the next start.
        std::lock_guard guard(lock);
        rebuild = engineNeedsRebuild;
        engineNeedsRebuild = false;
    }
    if (rebuild) rebuildEngine("the audio configuration changed since it was built");
    applyPreferredInputDevice();
    auto output = engine_->tapFormat();
    auto input = engine_->hardwareFormat();
    // One rebuild is tried when both formats are known and differ, say 48000 Hz at the tap and
    // 44100 Hz at the hardware. The test further down decides whether it helped.
    if (output && input && (output->sampleRate != input->sampleRate || output->channels != input->channels)) {
        rebuildEngine("it no longer agreed with the input hardware's format");
        output = engine_->tapFormat();
    }
    input = engine_->hardwareFormat();
    const AudioFormat out = output.value_or(AudioFormat{});
    const AudioFormat in = input.value_or(AudioFormat{});
    if (out.sampleRate > 0 && out.channels >= 1 && in.sampleRate == out.sampleRate && in.channels == out.channels) return out;
    // With neither format known, a sound server that does not answer gets its own error, so it is
    // not reported as a missing microphone.
    if (!output && !input && !engine_->soundServerAnswers()) throw RecorderError(RecorderError::Kind::noSoundServer, "");
    appLog().log(LogLevel::error, "input node reports " + rate(out.sampleRate) + " Hz / " + std::to_string(out.channels) +
                                      " ch but the hardware reports " + rate(in.sampleRate) + " Hz / " + std::to_string(in.channels) +
                                      " ch, even after rebuilding the engine — refusing to install a tap that would abort the app");
    throw RecorderError(RecorderError::Kind::noInputDevice, "");
}

void Recorder::rebuildEngine(const std::string& reason) {
    appLog().log(LogLevel::warn, "rebuilding the audio engine: " + reason);
    // The handler goes first, so the old engine cannot report a change while it is being taken
    // down. The new engine has no device selected yet, hence the cleared pin, and needs the
    // handler installed afresh.
    engine_->setConfigurationChangeHandler(nullptr);
    engine_->removeTap();
    engine_->stop();
    engine_ = env_.capture->makeEngine();
    pinnedInputUID.reset();
    installConfigurationObserver();
}

// Compares the wanted device with the one this engine was pinned to. The same device, or none on
// both sides, keeps the engine; any other pairing rebuilds it, also when a pinned device is gone
// and the default must come back.
void Recorder::applyPreferredInputDevice() {
    const std::string uid = env_.inputDeviceUID ? env_.inputDeviceUID() : "";
    std::optional<AudioInputDevices::Device> target;
    if (!uid.empty() && env_.devices) {
        target = AudioInputDevices::device(*env_.devices, uid);
        if (!target) appLog().log(LogLevel::warn, "recorder: input device " + uid + " is not connected — using the system default");
    }
    if (pinnedInputUID && target && *pinnedInputUID == target->uid) return;
    if (!pinnedInputUID && !target) return;
    rebuildEngine("the chosen input device changed");
    if (!target) return;
    if (const int status = engine_->setInputDevice(target->uid); status != 0) {
        appLog().log(LogLevel::error, "recorder: could not select input device " + target->name + " (error " + std::to_string(status) +
                                          ") — using the system default");
        // The engine that refused the device is replaced, which leaves the pin empty, so the next
        // start tries the chosen device again.
        rebuildEngine("selecting the input device failed");
        return;
    }
    // Set after the rebuild, which clears it, and after the selection worked.
    pinnedInputUID = target->uid;
    appLog().log(LogLevel::info, "recorder: recording from " + target->name + " [" + target->uid + "]");
}

void Recorder::installConfigurationObserver() {
    std::weak_ptr<Recorder*> weak = self_;
    engine_->setConfigurationChangeHandler([weak] {
        // On the sound server's thread: the recorder cannot go away meanwhile, since it takes this
        // handler away before it ends.
        if (auto self = weak.lock()) (*self)->handleConfigurationChange();
    });
}

// Flags the engine for a rebuild whether or not a recording runs; the report on the main queue
// goes out just for a running one.
void Recorder::handleConfigurationChange() {
    int generation = 0;
    {
        std::lock_guard guard(lock);
        engineNeedsRebuild = true;
        // Ties the report to the capture of this moment. If another has begun by the time the task
        // runs, the numbers differ and the new recording is left alone.
        generation = captureGeneration;
    }
    std::weak_ptr<Recorder*> weak = self_;
    env_.mainQueue->post([weak, generation] {
        auto self = weak.lock();
        if (!self || !(*self)->isRecording) return;
        Recorder& r = **self;
        {
            std::lock_guard guard(r.lock);
            if (r.captureGeneration != generation) return;
        }
        // One recording can see several changes in a row; the first is reported and the others end
        // here.
        if (r.configurationChangeReported_ == generation) return;
        r.configurationChangeReported_ = generation;
        appLog().log(LogLevel::warn, "audio device or format changed mid-recording — the engine stopped; finalising what was captured (the tail is lost)");
        if (r.isRecording && r.onConfigurationChanged) r.onConfigurationChanged(RecordingStopReason::audioConfigurationChanged);
    });
}

void Recorder::undoPrewarm() {
    if (!prewarmed) return;
    prewarmed = false;
    engine_->removeTap();
    engine_->stop();
}

// `prewarmRequested` notes the wish at once, while `prewarmed` turns true on the engine queue when
// the engine really runs. The number tells requests apart: after prewarm (1), cancel (2) and
// prewarm (3), the first task finds 3 instead of its own 1 and leaves.
void Recorder::prewarm() {
    if (isRecording || prewarmRequested) return;
    prewarmRequested = true;
    const int request = ++prewarmRequest_;
    engineQueue_->async([this, request] {
        // A prewarm cancelled before its turn came would be started only to be stopped again (a
        // quick double tap queues two of them before the first has run).
        if (prewarmed || request != prewarmRequest_) return;
        try {
            const AudioFormat format = prepareEngineForStart();
            engine_->removeTap();
            // The tap throws its sound away: the engine runs, but nothing is kept before a
            // recording starts.
            engine_->installTap(tapFrames, [](const float*, size_t, const AudioFormat&) {});
            (void)format;
            if (auto error = engine_->start()) throw RecorderError(RecorderError::Kind::engineFailed, *error);
            prewarmed = true;
            if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "recorder: engine prewarmed ahead of a possible recording");
        } catch (const std::exception& error) {
            engine_->removeTap();
            appLog().log(LogLevel::warn, std::string("recorder: prewarm failed (") + error.what() +
                                             ") — the recording, if one follows, starts cold instead");
        }
    });
}

// The new number voids a prewarm still waiting in the queue; the task stops one that has already
// started the engine.
void Recorder::cancelPrewarm() {
    if (!prewarmRequested || isRecording) return;
    prewarmRequested = false;
    ++prewarmRequest_;
    engineQueue_->async([this] {
        if (!prewarmed) return;
        prewarmed = false;
        engine_->removeTap();
        engine_->stop();
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "recorder: prewarm cancelled — the press was not a hold");
    });
}

}  // namespace varnoli
