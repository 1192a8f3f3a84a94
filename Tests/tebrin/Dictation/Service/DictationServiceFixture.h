#pragma once
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Service/DictationService.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace varnoli::test {

// A recorder that writes a small WAV file per recording and logs what it was asked.
class FakeRecorder final : public DictationRecorderPort {
public:
    // The log is held by reference and shared with the preview, so entries from both land in one
    // sequence. The vector must outlive the recorder.
    FakeRecorder(std::vector<std::string>& calls, std::filesystem::path folder) : calls_(calls), folder_(std::move(folder)) {}
    // While set, start() throws this kind. It stays set across attempts until the test resets it.
    std::optional<Recorder::RecorderError::Kind> startFailure;
    // When false, stop() deletes the file and returns nothing, which is how a recording without
    // sound looks to the service.
    bool producesAudio = true;
    bool recording = false, prewarmAsked = false;
    std::filesystem::path file;
    // The handlers the service installs are kept public, so a test can call them directly and play
    // the part of the recorder's thread.
    std::function<void(RecordingStopReason)> autoStop;
    std::function<void()> readyToSpeak;

    std::filesystem::path start(int maxSeconds, bool sounds, bool silence, double silenceSeconds, bool mute,
                                OutputMute::Fallback fallback) override {
        // Thrown before anything is logged, counted or written, so a failed start leaves no entry
        // in the log and no file behind.
        if (startFailure) throw Recorder::RecorderError(*startFailure, "device gone");
        // Flags print as 0 or 1, and the silence limit is multiplied by ten and cut to a whole
        // number: 2.5 seconds with silence on reads "silence=1/25".
        calls_.push_back("recorder.start max=" + std::to_string(maxSeconds) + " sounds=" + std::to_string(sounds) +
                         " silence=" + std::to_string(silence) + "/" + std::to_string(int(silenceSeconds * 10)) +
                         " mute=" + std::to_string(mute) + " fallback=" + (fallback == OutputMute::Fallback::mediaKey ? "media_key" : "off"));
        recording = true;
        // The counter gives successive recordings of one recorder different names, rec-1.wav then
        // rec-2.wav. A new recorder starts at rec-1.wav again in the same folder.
        file = folder_ / ("rec-" + std::to_string(++made_) + ".wav");
        // The file really exists and holds four known bytes, so tests can check both its removal
        // and the content handed on.
        writeFile(file, "RIFF");
        return file;
    }
    std::optional<FinishedRecording> stop(RecordingStopReason reason, bool) override {
        calls_.push_back("recorder.stop");
        recording = false;
        if (!producesAudio) {
            std::filesystem::remove(file);
            return std::nullopt;
        }
        // The length is fixed at 2.5 seconds whatever was recorded; tests expect it again as 2.5
        // spoken seconds and as 2500 ms.
        return FinishedRecording{file, reason, 2.5, 40000};
    }
    void cancel(bool silently) override {
        calls_.push_back(std::string("recorder.cancel") + (silently ? " silently" : ""));
        recording = false;
        std::filesystem::remove(file);
    }
    void applySilenceSettings(bool enabled, double seconds) override {
        calls_.push_back("recorder.silence " + std::to_string(enabled) + "/" + std::to_string(int(seconds * 10)));
    }
    void applyMaxSeconds(int seconds) override { calls_.push_back("recorder.max " + std::to_string(seconds)); }
    bool isRecording() const override { return recording; }
    bool prewarmRequested() const override { return prewarmAsked; }
    void prewarm() override {
        prewarmAsked = true;
        calls_.push_back("recorder.prewarm");
    }
    void cancelPrewarm() override {
        prewarmAsked = false;
        calls_.push_back("recorder.cancelPrewarm");
    }
    void setAutoStopHandler(std::function<void(RecordingStopReason)> handler) override { autoStop = std::move(handler); }
    void setReadyToSpeakHandler(std::function<void()> handler) override { readyToSpeak = std::move(handler); }

private:
    std::vector<std::string>& calls_;
    std::filesystem::path folder_;
    int made_ = 0;
};

// A listening display that logs what it was asked to show.
class FakePreview final : public DictationPreviewPort {
public:
    // The shutdown value and the running flag are references to the fixture's fields, so a change
    // made there is seen by a preview that already exists.
    FakePreview(std::vector<std::string>& calls, PreviewShutdown& shutdown, bool& running)
        : calls_(calls), shutdown_(shutdown), running_(running) {}
    // Static so that a test can build an expected line with the same formatting. Absent values
    // print as "-", for example "to=- stop=fn blur=1".
    static std::string describe(const Look& look) {
        return "to=" + look.translatingTo.value_or("-") + " stop=" + look.stopKey.value_or("-") +
               " blur=" + std::to_string(look.blursGuess);
    }
    void start(const Config&, const std::string& vocab, bool mini, const Look& look) override {
        calls_.push_back("preview.start vocab=" + vocab + " mini=" + std::to_string(mini) + " " + describe(look));
    }
    void switchToLive(const Config&, const std::string&, const Look& look) override {
        calls_.push_back("preview.switchToLive " + describe(look));
    }
    void retarget(const Look& look) override { calls_.push_back("preview.retarget " + describe(look)); }
    void readyToSpeak() override { calls_.push_back("preview.readyToSpeak"); }
    PreviewShutdown stopRecording() override {
        calls_.push_back("preview.stopRecording");
        return shutdown_;
    }
    void hide() override { calls_.push_back("preview.hide"); }
    void finish() override { calls_.push_back("preview.finish"); }
    void hold(const std::optional<std::string>& note) override { calls_.push_back("preview.hold " + note.value_or("<none>")); }
    void showFormatting() override { calls_.push_back("preview.formatting"); }
    void showTranslating() override { calls_.push_back("preview.translating"); }
    void showMessage(const std::string& text, HUDMessageTone tone, double seconds) override {
        calls_.push_back("preview.message " + text + " tone=" + std::to_string(int(tone)) +
                         " seconds=" + std::to_string(int(seconds)));
    }
    bool isRunning() const override { return running_; }

private:
    std::vector<std::string>& calls_;
    PreviewShutdown& shutdown_;
    bool& running_;
};

// The dictation run as the test scripts it: what it returns, and whether it waits for the test
// (or for its token to be cancelled) before it does.
class ScriptedRun {
public:
    // Copied out on each call and not used up, so several dictations in a row return the same
    // outcome until the test assigns another.
    DictationRun::Outcome next;
    // Filled under the mutex but read by tests without it, so read it after waitUntilRunning() or
    // after the run's result has been delivered.
    std::vector<DictationRunRequest> requests;

    // Call this before the stop that starts the run; a run that finds the flag clear goes straight
    // through.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // The lock is dropped before notifying, so the woken run can take the mutex at once.
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Gives false if no run has entered within the limit. Pair it with hold(): a run that isn't
    // held may come and go before the waiter looks at the count.
    bool waitUntilRunning(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return running_ > 0; });
    }
    // Records the request and announces itself before waiting, so a test released by
    // waitUntilRunning() can rely on the request being in the list.
    DictationRun::Outcome operator()(const DictationRunRequest& request) {
        std::unique_lock lock(mutex_);
        requests.push_back(request);
        ++running_;
        changed_.notify_all();
        // The condition reads the held flag alone, so release() is what ends this wait; cancelling
        // the request's token does not.
        changed_.wait(lock, [this] { return !held_; });
        --running_;
        // Reported after the wait, so a held run has announced no step yet. The mutex is still
        // locked here, so the callback must not call back into this object.
        if (request.onStep) request.onStep(DictationRun::Step::formatting);
        return next;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int running_ = 0;
};

struct DictationServiceTest : testing::Test {
    TempDir dir;
    ManualMainQueue queue;
    // The single log that the recorder and every preview write to. Tests clear it when only the
    // later calls matter.
    std::vector<std::string> calls;
    std::vector<std::string> modelsReadAhead;  // the whisper model of each read-ahead asked for
    Config config;
    DictationService::MicrophoneAuthorization access = DictationService::MicrophoneAuthorization::authorized;
    // Holds the service's callback from a permission request until the test decides to answer;
    // empty means no question was asked.
    std::function<void(bool)> pendingAccessAnswer;
    PreviewShutdown shutdown;
    bool liveRunning = false;
    // Shared, because the environment's callback keeps its own reference and the object must live
    // as long as anything can still call it.
    std::shared_ptr<ScriptedRun> run = std::make_shared<ScriptedRun>();
    DictationService::Environment env;
    // Not owned: it points into the service made last and dangles once that service is destroyed.
    FakeRecorder* recorder = nullptr;

    size_t logStart = 0;

    DictationServiceTest() {
        // A log of the test's own: tests that run side by side would read each other's lines in a
        // shared one.
        ::setenv("VARNOLI_LOG_DIR", (dir / "logs").c_str(), 1);
        // Flushing first writes out lines still waiting in the logger, so that they fall before
        // the mark and don't count as this test's.
        appLog().flush();
        logStart = logBytes().size();
        std::filesystem::create_directories(dir / "config");
        config.spokenLanguage = "auto";
        env.mainQueue = &queue;
        env.reloadSettings = [this] { return config; };
        env.microphoneAuthorization = [this] { return access; };
        env.requestMicrophoneAccess = [this](std::function<void(bool)> answer) { pendingAccessAnswer = std::move(answer); };
        env.makePreview = [this] { return std::make_unique<FakePreview>(calls, shutdown, liveRunning); };
        // Two entries for "ja" and an empty dictionary for every other code, so the vocabulary a
        // test sees shows which language was looked up.
        env.loadDictionary = [](const std::string& code) {
            return DictionaryDocument::parse(code == "ja" ? "ウブントゥ\tUbuntu\nクーベネティス\tKubernetes\n" : "");
        };
        env.configFolder = [this] { return dir / "config"; };
        env.readWhisperModelAhead = [this](const Config& c) { modelsReadAhead.push_back(c.whisperModel); };
        env.run = [run = run](const DictationRunRequest& request) { return (*run)(request); };
        // Kept short so that a preview which never shuts down costs a test 50 ms. One test expects
        // this number in the log line.
        env.previewShutdownLimit = std::chrono::milliseconds(50);
    }
    // The raw pointer is taken before ownership moves into the service. Hooks in env that a test
    // replaces should be assigned before this call.
    std::unique_ptr<DictationService> makeService() {
        auto fake = std::make_unique<FakeRecorder>(calls, dir.path());
        recorder = fake.get();
        return std::make_unique<DictationService>(std::move(fake), env);
    }
    // Runs the main queue until the service is idle again (the run's delivery has come back).
    bool settle(DictationService& service) {
        // Returns false if the service isn't idle within five seconds, so callers assert on it
        // instead of hanging.
        return queue.runUntil([&] { return service.state == DictationService::State::idle; }, std::chrono::seconds(5));
    }
    static std::string logBytes() {
        std::error_code missing;
        return std::filesystem::exists(appLog().fileURL(), missing) ? readFile(appLog().fileURL()) : std::string();
    }
    // What this test logged.
    std::string log() {
        appLog().flush();
        const std::string bytes = logBytes();
        // If the log is now shorter than the mark, substr would throw, so the whole content is
        // returned: with a mark of 500 and 120 bytes on disk, all 120 come back.
        return bytes.size() >= logStart ? bytes.substr(logStart) : bytes;
    }
    bool logged(const std::string& line) { return log().find(line) != std::string::npos; }
    static DictationRun::Outcome transcript(const std::string& text, const std::string& replaced = "heard") {
        DictationRun::Transcript transcript;
        transcript.replaced = replaced;
        transcript.processed.text = text;
        return DictationRun::Outcome::transcript(std::move(transcript));
    }
    // An error text is wrapped as a plain runtime_error, so it doesn't carry the transcriber's own
    // error type. Without a text the outcome has an ending and no error.
    static DictationRun::Outcome ending(RecognitionRoutingDecision::Ending ending, std::optional<std::string> error = {}) {
        if (!error) return DictationRun::Outcome::ending(std::move(ending));
        return DictationRun::Outcome::ending(std::move(ending), std::runtime_error(*error));
    }
};

}  // namespace varnoli::test
