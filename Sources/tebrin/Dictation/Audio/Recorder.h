#pragma once
#include "Platform/AudioCapture.h"
#include "tebrin/Dictation/Audio/DictationInputCleanup.h"
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Dictation/Audio/SilenceDetector.h"
#include "tebrin/Dictation/Common/RecordingStopReason.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnoli {

class AudioDevices;
class MainQueue;
class MediaKeys;
class OutputVolume;
class SerialQueue;
class SoundPlayer;
class WavFileWriter;

// Seconds of a monotonic clock.
struct RecorderClock {
    std::function<double()> now;
    static RecorderClock system();  // the system's uptime
};

// A pending delayed action on the main queue.
class RecorderScheduledTask {
public:
    virtual ~RecorderScheduledTask() = default;
    virtual void cancel() = 0;
};

// A one-shot action on the main queue, max(seconds, 0) from now, unless cancelled first.
class DispatchRecorderTask final : public RecorderScheduledTask {
public:
    DispatchRecorderTask(MainQueue& queue, double seconds, std::function<void()> action);
    void cancel() override { *cancelled_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// Records the microphone for one dictation at a time into a 16 kHz mono 16-bit WAV file in the
// temporary folder, keeps a bounded copy of the samples for the live preview, stops itself (through
// its callbacks) on silence after speech, at the maximum duration or when the input changes under
// it, plays the start and stop cues and mutes playback while listening. Every public operation is
// called on the main thread; the capture tap runs on the sound server's thread.
class Recorder {
public:
    struct RecorderError : std::runtime_error {
        enum class Kind { engineFailed, fileFailed, microphoneDenied, noInputDevice, noSoundServer };
        RecorderError(Kind kind, const std::string& detail);
        Kind kind;
    };

    // The services the recorder works through.
    struct Environment {
        MainQueue* mainQueue = nullptr;
        AudioCapture* capture = nullptr;
        AudioDevices* devices = nullptr;
        OutputVolume* output = nullptr;
        MediaKeys* mediaKeys = nullptr;
        SoundPlayer* player = nullptr;
        std::function<std::string()> inputDeviceUID;  // the setting, read afresh; empty: default input
        std::filesystem::path recordingsFolder;       // "varnoli" in the temporary folder
        std::filesystem::path dataFolder;             // where the pending mute record lives
        std::filesystem::path soundsFolder;           // the cue sounds
    };

    static constexpr double sampleRate = 16000;
    static constexpr size_t tapFrames = 4096;
    static constexpr size_t snapshotFreeWindow = 480000;  // 30 s kept before any snapshot
    static constexpr size_t reservedSamples = 960000;     // 60 s reserved at start

    Recorder(Environment environment, RecorderClock clock);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Linux asks no permission for the microphone: granted, answered on the main queue.
    static void requestAccess(MainQueue& queue, std::function<void(bool)> completion);

    std::filesystem::path start(int maxSeconds, bool sounds, bool autoStopSilence, double autoStopSilenceSeconds,
                                bool muteOutput, OutputMute::Fallback muteOutputFallback);
    std::optional<FinishedRecording> stop(RecordingStopReason reason, bool playStopSound);
    void cancel(bool silently);
    void applySilenceSettings(bool enabled, double seconds);
    void applyMaxSeconds(int seconds);
    void prewarm();
    void cancelPrewarm();

    // Samples and WAV files.
    std::optional<size_t> snapshotWAV(const std::filesystem::path& to);
    static bool writeWAV(const std::vector<int16_t>& samples, int sampleRate, const std::filesystem::path& to);
    static std::string wavData(const std::vector<int16_t>& samples, int sampleRate);
    static std::vector<float> inputLevels(const int16_t* samples, size_t frames, double sampleRate);
    static void pruneOldRecordings(const std::filesystem::path& folder);

    // Cue sounds: "<name>.wav" in the sounds folder and their length.
    struct CueSound {
        std::filesystem::path url;
        double duration = 0;
    };
    std::optional<CueSound> cueSound(const std::string& name) const;

    // Read and set by the listening display and the live preview, under `lock`.
    std::mutex lock;
    std::function<void(const std::vector<int16_t>&)> previewTap;
    std::function<void(const std::vector<float>&)> levelTap;
    std::vector<int16_t> samples;
    size_t sampleLimit = 0;
    bool previewCapEndsBeforeRecording = false;
    bool previewCapReported = false;
    bool snapshotReaderSeen = false;
    SilenceDetector silenceDetector{sampleRate};
    // Made as each recording starts: its filter's design is the process's only use of the maths
    // library's sine and cosine, resident for nothing in a session without dictation.
    std::optional<DictationInputCleanup> inputCleanup;
    bool sawAudibleCapture = false;
    int captureGeneration = 0;
    int firstFrameGeneration = 0;  // the last recording whose first captured frame was logged
    bool engineNeedsRebuild = false;

    // Main-thread state.
    bool isRecording = false;
    bool startCueSent = true;
    int startCueGeneration = 0;
    bool sessionSounds = false;
    bool sessionMuteOutput = false;
    OutputMute::Fallback sessionMuteFallback = OutputMute::Fallback::off;
    std::optional<double> startedAt;
    std::optional<std::string> pinnedInputUID;
    bool prewarmRequested = false;
    std::atomic<bool> prewarmed{false};
    OutputMute outputMute;

    std::function<void(RecordingStopReason)> onMaxDurationReached, onSilenceDetected, onConfigurationChanged;
    // The recording's file could not be written (a full disk): it stops, and what was written is
    // kept (fileSizeLimitReached).
    std::function<void(RecordingStopReason)> onFileWriteFailed;
    std::function<void()> onReadyToSpeak;

    // The engine whose tap records (the fake capture in tests hands it out to drive it).
    AudioEngine* engine() const { return engine_.get(); }

private:
    // The capture path, on the capture thread.
    void append(const float* input, size_t frames, const AudioFormat& format);
    void resetSampleBuffer(int maxSeconds);
    void setSampleLimits(int maxSeconds);
    size_t effectiveSampleLimit() const;
    void appendSamples(const std::vector<int16_t>& buffer);
    void notePreviewBufferFullIfNeeded();
    void drainConverterTail();
    void stopAfterFailedWrite(int generation, const std::string& error);

    // Cues and timers.
    void armStartCue(bool sounds, int generation);
    void fireStartCue(int generation);
    void sendStartCue(bool audible);
    void cancelStartCue();
    void scheduleAutoStop(long long milliseconds);
    void cancelAutoStop();
    void fireSilenceAutoStop(int generation);
    void playCue(const std::optional<CueSound>& cue);
    const std::optional<CueSound>& startCue();
    const std::optional<CueSound>& stopCue();
    void configureSilenceDetection(bool enabled, double seconds);

    // The engine.
    AudioFormat prepareEngineForStart();
    void rebuildEngine(const std::string& reason);
    void applyPreferredInputDevice();
    void installConfigurationObserver();
    void handleConfigurationChange();
    void undoPrewarm();

    Environment env_;
    RecorderClock clock_;
    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<SerialQueue> engineQueue_;
    // Counts the prewarm requests and cancellations: queued prewarm work that is no longer the
    // latest request is skipped.
    std::atomic<int> prewarmRequest_{0};
    std::unique_ptr<WavFileWriter> file_;
    bool fileWriteFailed_ = false;  // under `lock`: nothing more is appended to this recording's file
    std::unique_ptr<AudioConverter> converter_;
    std::optional<std::filesystem::path> currentURL_;
    std::unique_ptr<RecorderScheduledTask> autoStopTimer_, startCueTimer_, muteEngageTimer_;
    int autoStopArmGeneration_ = 0;
    // The recording whose changed input was reported: the engine tells of one change in several ways
    // (its source gone and its stream failed), the owner hears of it once.
    int configurationChangeReported_ = 0;
    std::optional<std::optional<CueSound>> startCue_, stopCue_;
    // Ends with the recorder: delayed work and posts that outlive it do nothing.
    std::shared_ptr<Recorder*> self_;
};

// The recorder's folder in the temporary folder ("varnoli"), and the bundled sounds.
std::filesystem::path recordingsFolder();
std::filesystem::path soundsFolder();

}  // namespace varnoli
