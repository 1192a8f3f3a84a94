/*
 * Takes one recording from start to stop: a start opens the WAV file, hooks a tap into the audio
 * engine and arms timers, and a stop unhooks the tap, drains and closes the file and hands back
 * its path and length. Audio arrives on the capture thread, so what it shares with the main thread
 * is touched under the lock, while timers, cues and callbacks run from the main queue. Delayed
 * work holds a weak pointer to the recorder and the number of the recording it belongs to, and
 * does nothing once either is out of date. The limit on duration and the silence detector don't
 * stop a recording themselves: they call the owner back, who is expected to call stop.
 */
#include "tebrin/Dictation/Audio/Recorder.h"

#include "Platform/AppBundle.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "Platform/SoundPlayer.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/Audio/WavFileWriter.h"
#include "tebrin/Foundations/Logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

namespace varnoli {
namespace {

void log(LogLevel level, const std::string& line) { appLog().log(level, line); }

// The last three kinds have fixed texts and drop the detail. The return after the switch serves a
// value outside the enumerators.
std::string errorText(Recorder::RecorderError::Kind kind, const std::string& detail) {
    using Kind = Recorder::RecorderError::Kind;
    switch (kind) {
    case Kind::engineFailed: return "audio engine failed: " + detail;
    case Kind::fileFailed: return "cannot write recording: " + detail;
    case Kind::microphoneDenied:
        return "microphone access denied — allow this program the microphone in the desktop's privacy settings";
    case Kind::noInputDevice: return "no usable audio input device";
    case Kind::noSoundServer: return "the sound server does not answer";
    }
    return detail;
}

// "rec-" and the first 8 upper-case hexadecimal digits of a random UUID.
std::string recordingName() { return "rec-" + randomUpperHex(4) + ".wav"; }

// The folder must be ours, a real folder (not a link) and private, since it holds the user's voice.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder) {
    // An empty result means the folder can be used; otherwise the text becomes the message of a
    // fileFailed error.
    if (PrivateFiles::ensureOwnDirectory(folder)) return std::nullopt;
    struct stat st{};
    // lstat looks at the entry itself and doesn't follow a link. Nothing at the path means that
    // creating it failed; a link, a plain file or another user's folder gets the second message.
    if (::lstat(folder.c_str(), &st) != 0) return std::string("the recording folder cannot be created");
    return folder.string() + " is not a folder of this user";
}

}  // namespace

// Setting the wall clock doesn't move this one, so elapsed times stay right. Only differences
// between two readings mean anything; 12 s and 250,000,000 ns read as 12.25.
RecorderClock RecorderClock::system() {
    return RecorderClock{[] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }};
}

DispatchRecorderTask::DispatchRecorderTask(MainQueue& queue, double seconds, std::function<void()> action) {
    // Rounds to the nearest millisecond, so 0.45 s becomes 450 ms, and a negative delay becomes 0.
    const auto delay = std::chrono::milliseconds(static_cast<long long>(std::max(seconds, 0.0) * 1000 + 0.5));
    // The action shares the cancelled flag, so it can still be checked after the task object is
    // gone. Destroying the task does not cancel it: callers must call cancel before they drop it.
    queue.postAfter(delay, [cancelled = cancelled_, action = std::move(action)] {
        if (!*cancelled) action();
    });
}

Recorder::RecorderError::RecorderError(Kind k, const std::string& detail) : std::runtime_error(errorText(k, detail)), kind(k) {}

std::filesystem::path recordingsFolder() { return PrivateFiles::ownDirectoryIn(xdg::temporaryDir(), "varnoli"); }
std::filesystem::path soundsFolder() { return app_bundle::resourcesDir() / "Sounds"; }

// outputMute is declared before env_ and so is built first, while the parameter is still whole;
// only then is the environment moved. Keep that order of members. The output, media keys and
// capture pointers are dereferenced here and must not be null.
Recorder::Recorder(Environment environment, RecorderClock clock)
    : outputMute(*environment.output, *environment.mediaKeys, environment.dataFolder),
      env_(std::move(environment)),
      clock_(std::move(clock)),
      engine_(env_.capture->makeEngine()),
      engineQueue_(std::make_unique<SerialQueue>("jp.varnoli.app.recorder.engine")),
      self_(std::make_shared<Recorder*>(this)) {
    installConfigurationObserver();
}

Recorder::~Recorder() {
    // The queue goes first, then the handler and the tap are taken off before the engine stops, so
    // that stopping it reports nothing to a recorder that is being destroyed.
    engineQueue_.reset();
    if (engine_) {
        engine_->setConfigurationChangeHandler(nullptr);
        engine_->removeTap();
        engine_->stop();
    }
    outputMute.restore();  // also one that the last stop left on its way
}

void Recorder::requestAccess(MainQueue& queue, std::function<void(bool)> completion) {
    // The answer is known at once but still posted, so the completion runs after this call has
    // returned, not inside it.
    queue.post([completion = std::move(completion)] { completion(true); });
}

std::filesystem::path Recorder::start(int maxSeconds, bool sounds, bool autoStopSilence, double autoStopSilenceSeconds,
                                      bool muteOutput, OutputMute::Fallback muteOutputFallback) {
    using Kind = RecorderError::Kind;
    // Refused before anything is touched, so the recording in progress goes on undisturbed.
    if (isRecording) throw RecorderError(Kind::engineFailed, "already recording");
    outputMute.restore();  // one that the last stop left on its way is made before anything else
    // An empty job run synchronously on the serial queue returns once the work queued before it is
    // done, so no prewarm work is still busy with the engine below.
    engineQueue_->sync([] {});
    prewarmRequested = false;

    // The problem is kept and thrown further down, after the engine and the converter have been
    // tried, so a failure of those is reported in preference to a bad folder.
    const auto folderProblem = ensurePrivateFolder(env_.recordingsFolder);
    const auto path = env_.recordingsFolder / recordingName();

    AudioFormat format;
    try {
        format = prepareEngineForStart();
    } catch (const RecorderError&) {
        undoPrewarm();
        throw;
    }
    auto converter = env_.capture->makeConverter(format);
    if (!converter) {
        undoPrewarm();
        throw RecorderError(Kind::engineFailed, "cannot convert " + format.description() + " to 16 kHz mono Int16");
    }
    auto file = std::make_unique<WavFileWriter>();
    if (folderProblem) {
        undoPrewarm();
        throw RecorderError(Kind::fileFailed, *folderProblem);
    }
    if (auto error = file->open(path, static_cast<int>(sampleRate))) {
        undoPrewarm();
        throw RecorderError(Kind::fileFailed, *error);
    }
    {
        // The capture thread uses the file and the converter, so they are swapped in together
        // under the lock.
        std::lock_guard guard(lock);
        file_ = std::move(file);
        converter_ = std::move(converter);
    }
    currentURL_ = path;

    resetSampleBuffer(maxSeconds);
    configureSilenceDetection(autoStopSilence, autoStopSilenceSeconds);
    {
        std::lock_guard guard(lock);
        inputCleanup.emplace(sampleRate);
        sawAudibleCapture = false;
        // Numbers this recording. Work posted from the capture thread carries the number, so a
        // late post from the previous recording is told apart from this one.
        ++captureGeneration;
        fileWriteFailed_ = false;
    }
    std::weak_ptr<Recorder*> weak = self_;
    // A tap may be left from earlier use of the engine; it is taken off so that a single one feeds
    // this recording.
    engine_->removeTap();
    engine_->installTap(tapFrames, [weak](const float* input, size_t frames, const AudioFormat& f) {
        if (auto self = weak.lock()) (*self)->append(input, frames, f);
    });

    sessionMuteOutput = muteOutput;
    sessionMuteFallback = muteOutputFallback;
    // Without sounds the output can be silenced at once. With sounds the mute waits for
    // sendStartCue, or the start cue itself would be muted.
    if (muteOutput && !sounds) outputMute.engage(muteOutputFallback);

    bool prewarmedStart = false;
    if (prewarmed) {
        // A prewarmed engine may have stopped in the meantime; it then gets an ordinary start
        // below.
        prewarmedStart = engine_->isRunning();
        prewarmed = false;
    }
    if (!prewarmedStart) {
        // Failure undoes the steps above in this call: the mute, the tap, the file and the
        // converter. isRecording is still false, so the next start is not refused.
        if (auto error = engine_->start()) {
            outputMute.restore();
            engine_->removeTap();
            std::lock_guard guard(lock);
            file_.reset();
            converter_.reset();
            currentURL_.reset();
            throw RecorderError(Kind::engineFailed, *error);
        }
    }
    isRecording = true;
    startedAt = clock_.now();
    log(LogLevel::info, "recording started → " + path.filename().string() + " (input " + fixedDecimals(format.sampleRate, 0) + " Hz, " +
                            std::to_string(format.channels) + " ch" + (prewarmedStart ? ", prewarmed" : "") + ")");
    if (appLog().debugEnabled()) {
        std::string device = "unknown (no default audio device)";
        if (env_.devices)
            if (auto input = AudioInputDevices::defaultInput(*env_.devices)) device = input->name + " [" + input->uid + "]";
        log(LogLevel::debug, "input device " + device + "; input format " +
                                 fixedDecimals(format.sampleRate, 1) + " Hz, " + std::to_string(format.channels) +
                                 " ch, commonFormat=1, interleaved=true → output " + fixedDecimals(sampleRate, 1) + " Hz, 1 ch Int16; writing " +
                                 path.string());
    }
    // Armed after the engine already runs, which loses no cue: a post from the capture thread
    // waits for the main thread, which is busy here until start returns.
    armStartCue(sounds, captureGeneration);
    const long long ms = static_cast<long long>(maxSeconds) * 1000;  // an int of seconds always fits
    scheduleAutoStop(ms);
    return path;
}

void Recorder::configureSilenceDetection(bool enabled, double seconds) {
    std::lock_guard guard(lock);
    // Reset comes first, so the settings written after it stand whatever it clears.
    silenceDetector.reset();
    silenceDetector.enabled = enabled;
    silenceDetector.silenceSeconds = seconds;
    if (appLog().debugEnabled())
        log(LogLevel::debug, enabled ? "auto-stop on silence armed: " + fixedDecimals(seconds, 1) + "s after the last speech"
                                     : std::string("auto-stop on silence is off"));
}

// ---- start cue ----

void Recorder::armStartCue(bool sounds, int generation) {
    startCueSent = false;
    startCueGeneration = generation;
    sessionSounds = sounds;
    std::weak_ptr<Recorder*> weak = self_;
    // The fallback for a device that delivers nothing audible: after 0.5 s the cue is released
    // anyway, so the user is not left waiting.
    startCueTimer_ = std::make_unique<DispatchRecorderTask>(*env_.mainQueue, 0.5, [weak, generation] {
        auto self = weak.lock();
        if (self && (*self)->isRecording && (*self)->startCueGeneration == generation) (*self)->sendStartCue(false);
    });
}

void Recorder::fireStartCue(int generation) {
    std::weak_ptr<Recorder*> weak = self_;
    // Moves to the main thread, where the cue state lives. The recording may end or a new one
    // begin before the post runs, hence the checks inside it.
    env_.mainQueue->post([weak, generation] {
        auto self = weak.lock();
        if (self && (*self)->isRecording && (*self)->startCueGeneration == generation) (*self)->sendStartCue(true);
    });
}

void Recorder::sendStartCue(bool audible) {
    // Audible capture and the 0.5 s timer compete to get here; the first one wins and the flag
    // turns the other away.
    if (startCueSent) return;
    startCueSent = true;
    if (startCueTimer_) startCueTimer_->cancel();
    startCueTimer_.reset();
    const double since = startedAt ? clock_.now() - *startedAt : 0;
    if (audible) {
        if (appLog().debugEnabled())
            log(LogLevel::debug, "capture audible after " + fixedDecimals(since * 1000, 0) + "ms — start cue released");
    } else {
        log(LogLevel::warn, "no audible capture within 500ms — releasing the start cue anyway; the first moments of this recording may be silent");
    }
    if (sessionSounds) playCue(startCue());
    if (sessionMuteOutput && sessionSounds) {
        // The mute waits for the cue to finish plus 50 ms: a cue of 0.4 s gives 0.45 s. With the
        // cue file missing, only the 50 ms remain.
        const double delay = (startCue() ? startCue()->duration : 0) + 0.05;
        const int generation = startCueGeneration;
        std::weak_ptr<Recorder*> weak = self_;
        muteEngageTimer_ = std::make_unique<DispatchRecorderTask>(*env_.mainQueue, delay, [weak, generation] {
            auto self = weak.lock();
            if (!self || !(*self)->isRecording || (*self)->startCueGeneration != generation) return;
            (*self)->muteEngageTimer_.reset();
            (*self)->outputMute.engage((*self)->sessionMuteFallback);
        });
    }
    // Called whether or not sounds are on, and also when the timer gave up waiting for audible
    // capture.
    if (onReadyToSpeak) onReadyToSpeak();
}

void Recorder::cancelStartCue() {
    if (startCueTimer_) startCueTimer_->cancel();
    startCueTimer_.reset();
    if (!startCueSent) {
        // Marks the cue as sent without playing it, so a release already posted finds nothing to
        // do.
        startCueSent = true;
        if (appLog().debugEnabled())
            log(LogLevel::debug, "recording ended before the input device delivered audible capture — start cue dropped");
    }
}

// ---- maximum duration and silence ----

void Recorder::scheduleAutoStop(long long milliseconds) {
    if (autoStopTimer_) autoStopTimer_->cancel();
    autoStopTimer_.reset();
    // The number goes up even when no timer follows, which makes an earlier timer's action stale.
    // With 0 or less the recording has no hard stop.
    const int g = ++autoStopArmGeneration_;
    if (milliseconds <= 0) return;
    const int cueGeneration = startCueGeneration;
    std::weak_ptr<Recorder*> weak = self_;
    autoStopTimer_ = std::make_unique<DispatchRecorderTask>(*env_.mainQueue, static_cast<double>(milliseconds) / 1000.0,
                                                            [weak, g, cueGeneration] {
        auto self = weak.lock();
        if (!self) return;
        Recorder& r = **self;
        // The action must belong to a running recording, to the same recording and to the latest
        // arming; a limit changed midway fails the last check.
        if (!r.isRecording || r.startCueGeneration != cueGeneration || r.autoStopArmGeneration_ != g) return;
        log(LogLevel::warn, "max_recording_seconds reached — stopping automatically");
        if (r.onMaxDurationReached) r.onMaxDurationReached(RecordingStopReason::maxDurationReached);
    });
}

void Recorder::cancelAutoStop() {
    if (autoStopTimer_) autoStopTimer_->cancel();
    autoStopTimer_.reset();
    ++autoStopArmGeneration_;
}

void Recorder::fireSilenceAutoStop(int generation) {
    std::weak_ptr<Recorder*> weak = self_;
    env_.mainQueue->post([weak, generation] {
        auto self = weak.lock();
        if (!self || !(*self)->isRecording) return;
        Recorder& r = **self;
        {
            // The lock covers only the comparison. The callback runs after it is released, since
            // it may call stop, which takes the same non-recursive mutex and would otherwise
            // deadlock.
            std::lock_guard guard(r.lock);
            if (r.captureGeneration != generation) return;
        }
        log(LogLevel::info, "silence after speech — stopping automatically");
        if (r.onSilenceDetected) r.onSilenceDetected(RecordingStopReason::silenceAfterSpeech);
    });
}

void Recorder::applySilenceSettings(bool enabled, double seconds) {
    if (!isRecording) return;
    {
        std::lock_guard guard(lock);
        // The detector is not reset here, unlike at the start, so the new settings apply to the
        // speech and silence it has already followed.
        silenceDetector.enabled = enabled;
        silenceDetector.silenceSeconds = seconds;
    }
    log(LogLevel::info, "auto-stop on silence changed mid-recording: " + (enabled ? "on, " + fixedDecimals(seconds, 1) + "s" : std::string("off")));
}

void Recorder::applyMaxSeconds(int value) {
    if (!isRecording) return;
    const double elapsed = startedAt ? clock_.now() - *startedAt : 0;
    {
        std::lock_guard guard(lock);
        setSampleLimits(value);
        // A raised limit gives the preview buffer room again, so its filling up may be reported
        // once more. The check after it covers a lowered limit that is already reached.
        if (samples.size() < sampleLimit) previewCapReported = false;
        notePreviewBufferFullIfNeeded();
    }
    cancelAutoStop();
    if (value < 1) {
        log(LogLevel::info, "max_recording_seconds changed to off mid-recording — this recording no longer has a hard stop");
        return;
    }
    // The limit counts from the start of the recording, not from the change. With 45 s recorded, a
    // new limit of 60 leaves 15 s; with 75 s recorded it leaves -15, and the owner is called back
    // at once, inside this call.
    const double remaining = value - elapsed;
    if (remaining <= 0) {
        log(LogLevel::warn, "max_recording_seconds lowered to " + std::to_string(value) + "s mid-recording, past the " +
                                fixedDecimals(elapsed, 1) + "s already recorded — stopping now");
        if (isRecording && onMaxDurationReached) onMaxDurationReached(RecordingStopReason::maxDurationReached);
        return;
    }
    log(LogLevel::info, "max_recording_seconds changed to " + std::to_string(value) + "s mid-recording — " + fixedDecimals(remaining, 1) +
                            "s left on this recording");
    scheduleAutoStop(static_cast<long long>(std::min(remaining * 1000, 1e15)));
}

// ---- stop and cancel ----

std::optional<FinishedRecording> Recorder::stop(RecordingStopReason reason, bool playStopSound) {
    if (!isRecording) return std::nullopt;
    cancelAutoStop();
    cancelStartCue();
    // Tap and engine end before the lock is taken and the converter drained, so no new audio comes
    // in behind the tail.
    engine_->removeTap();
    engine_->stop();
    isRecording = false;
    startedAt.reset();

    int64_t frames = 0;
    std::optional<std::filesystem::path> path;
    std::string cleanupSummary;
    {
        std::lock_guard guard(lock);
        // Must come before the frame count is read and the file closed, so that whatever the tail
        // adds is counted and saved.
        drainConverterTail();
        frames = file_ ? file_->frames() : 0;
        if (file_) {
            // A failed close is logged but does not discard the recording; the frames counted so
            // far are still handed back.
            if (auto error = file_->close()) log(LogLevel::error, "write failed: " + *error);
        }
        file_.reset();
        converter_.reset();
        path = currentURL_;
        currentURL_.reset();
        samples.clear();
        // clear alone keeps the memory; this asks for it back. The 960000 samples reserved at the
        // start take 1,920,000 bytes.
        samples.shrink_to_fit();
        sampleLimit = 0;
        // Both taps last for one recording; whoever wants them must set them again for the next.
        previewTap = nullptr;
        levelTap = nullptr;
        silenceDetector.reset();
        cleanupSummary = inputCleanup ? inputCleanup->summary() : DictationInputCleanup(sampleRate).summary();
    }
    log(LogLevel::info, "recording stopped (" + fixedDecimals(static_cast<double>(frames) / sampleRate, 1) + "s, reason=" +
                            std::string(logLabel(reason)) + ")");
    log(LogLevel::info, cleanupSummary);
    if (path && appLog().debugEnabled()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*path, error);
        log(LogLevel::debug, "recording file " + path->string() + ": " + std::to_string(frames) + " frames, " +
                                 fixedDecimals(static_cast<double>(frames) / sampleRate, 3) + "s, " +
                                 (error ? std::string("-1") : std::to_string(size)) + " bytes");
    }
    // A mute still waiting for the start cue to end must not engage after the stop.
    if (muteEngageTimer_) muteEngageTimer_->cancel();
    muteEngageTimer_.reset();
    // Undone as soon as the caller is done with the stop, which hands the recording on to be
    // recognised: the sound server's answer took longer than the rest of the stop. The next start
    // undoes it first if it comes sooner.
    std::weak_ptr<Recorder*> weak = self_;
    env_.mainQueue->post([weak] {
        auto self = weak.lock();
        // If a new recording has begun by now, its start already undid the old mute and may have
        // made its own, which must stay.
        if (self && !(*self)->isRecording) (*self)->outputMute.restore();
    });
    // Queued behind the restore posted above, so the output is given back before the cue is
    // played. A stop on silence has a sound of its own.
    if (playStopSound && sessionSounds) playCue(reason == RecordingStopReason::silenceAfterSpeech ? cueSound("Glass") : stopCue());
    // Runs apart so the stop doesn't wait for the disk. The thread has its own copy of the folder
    // path and doesn't refer to the recorder, which it may outlive.
    std::thread([folder = env_.recordingsFolder] { pruneOldRecordings(folder); }).detach();
    // A file without frames is removed and the caller gets nothing, so a returned recording holds
    // at least one frame. Its length is frames over 16000: 40000 frames are 2.5 s.
    if (!path || frames < 1) {
        std::error_code ignored;
        if (path) std::filesystem::remove(*path, ignored);
        log(LogLevel::warn, "recording produced no audio frames");
        return std::nullopt;
    }
    return FinishedRecording{*path, reason, static_cast<double>(frames) / sampleRate, frames};
}

void Recorder::cancel(bool silently) {
    if (!isRecording) return;
    // The file is closed by stop before it is removed here. An empty result needs no cleaning up,
    // as stop has then removed the file itself. The stop cue is held back in favour of the cancel
    // sound below.
    if (auto finished = stop(RecordingStopReason::forcedStop, false)) {
        std::error_code ignored;
        std::filesystem::remove(finished->url, ignored);
    }
    log(LogLevel::info, "recording cancelled and discarded");
    if (!silently && sessionSounds) playCue(cueSound("Funk"));
}

// ---- cue sounds ----

std::optional<Recorder::CueSound> Recorder::cueSound(const std::string& name) const {
    const auto url = env_.soundsFolder / (name + ".wav");
    std::error_code error;
    const auto size = std::filesystem::file_size(url, error);
    // A file shorter than its 44-byte header would make the unsigned subtraction below wrap round
    // to a huge length. A file of 35,324 bytes gives 35,280 / 88,200 = 0.4 s.
    if (error || size < 44) {
        log(LogLevel::error, "cue sound '" + name + ".wav' is not in the bundle — that cue will be silent. Regenerate Resources/Sounds with "
                             "packaging/make-sounds and repackage; build refuses to package without it.");
        return std::nullopt;
    }
    // The cues are 16-bit mono files of 44.1 kHz with the 44-byte header (packaging/make-sounds).
    return CueSound{url, static_cast<double>(size - 44) / (44100.0 * 2)};
}

const std::optional<Recorder::CueSound>& Recorder::startCue() {
    // The outer optional tells whether the file was looked up, the inner one whether it was found.
    // A missing cue is therefore looked up and logged once per recorder, and a cue added later is
    // not noticed.
    if (!startCue_) startCue_ = cueSound("record-start");
    return *startCue_;
}

const std::optional<Recorder::CueSound>& Recorder::stopCue() {
    if (!stopCue_) stopCue_ = cueSound("record-stop");
    return *stopCue_;
}

void Recorder::playCue(const std::optional<CueSound>& cue) {
    if (!cue) return;
    // The post carries the player and the path rather than the recorder, so a cue queued just
    // before the recorder ends can still play.
    env_.mainQueue->post([player = env_.player, url = cue->url] {
        if (player) player->play(url);
    });
}

}  // namespace varnoli
