/*
 * Plays scripted speech recognition. The recogniser hands out analyzers that each work from their
 * own copy of a script, and it logs the noted calls of all of them in one ordered list. An
 * analyzer's results() blocks until finalizeAndFinish() or cancelAndFinishNow() ends the analysis:
 * results handed in through deliver() go to the listener as they come, and the scripted ones
 * follow after the end. Analyzers report back to the recogniser up to their destruction, so it has
 * to outlive them.
 */
#pragma once
#include "Platform/SpeechRecognizer.h"

#include <condition_variable>
#include <mutex>

namespace varnoli {

// A speech recogniser that plays what the test scripted: its locales, whether models must be
// installed, and per analysis the results, the last-sample time, failures, or a hang that only a
// stop ends (with a cancellation failure). It records what it was asked.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    // Each failure, when set, is returned by the one call it belongs to. openFailure is read by
    // the recogniser in openAudioFile(), the others by the analyzer from its copy, so changing a
    // script later does not affect analyzers already made.
    struct Script {
        std::vector<SpeechResult> results;
        std::optional<double> lastSampleTime = 1.0;
        std::optional<SpeechFailure> openFailure, contextFailure, analyzeFailure, finalizeFailure, startFailure,
            resultsFailure;
        bool hang = false;  // analyzeSequence waits for a stop
    };

    // mutex_ guards live_, input_ and ended_. module_ and script_ do not change after construction
    // and are read without it.
    class Analyzer final : public SpeechAnalyzer {
    public:
        Analyzer(FakeSpeechRecognizer& owner, SpeechModule module, Script script)
            : owner_(owner), module_(std::move(module)), script_(std::move(script)) {}
        ~Analyzer() override { owner_.forget(this); }
        std::optional<SpeechFailure> setContext(const std::vector<std::string>& terms) override {
            owner_.note("context " + std::to_string(terms.size()));
            return script_.contextFailure;
        }
        std::variant<std::optional<double>, SpeechFailure> analyzeSequence(const SpeechAudioFile&,
                                                                          std::stop_token stop) override {
            owner_.note("analyze");
            if (script_.hang) {
                std::unique_lock lock(mutex_);
                // The predicate never holds, so only a stop request ends this wait.
                // cancelAndFinishNow() wakes it but does not release it, and a token that cannot
                // be stopped would leave it waiting for good.
                changed_.wait(lock, stop, [] { return false; });
                return SpeechFailure{"cancelled", true};
            }
            if (script_.analyzeFailure) return *script_.analyzeFailure;
            return script_.lastSampleTime;
        }
        std::optional<SpeechFailure> finalizeAndFinish(double through, std::stop_token) override {
            // std::to_string writes six decimals, so a time of 1.5 is logged as "finalize
            // 1.500000".
            owner_.note("finalize " + std::to_string(through));
            // A scripted failure returns before end(), so a listener in results() goes on waiting
            // until cancelAndFinishNow() or a stop.
            if (script_.finalizeFailure) return script_.finalizeFailure;
            end();
            return std::nullopt;
        }
        std::optional<SpeechFailure> start(std::shared_ptr<SpeechInputQueue> input) override {
            owner_.note("start");
            // After a failed start the queue is not kept, and input() stays null.
            if (script_.startFailure) return script_.startFailure;
            std::lock_guard lock(mutex_);
            input_ = std::move(input);
            return std::nullopt;
        }
        void cancelAndFinishNow() override {
            owner_.note("cancelAndFinishNow");
            end();
        }
        std::optional<SpeechFailure> results(const std::function<bool(const SpeechResult&)>& each,
                                             std::stop_token stop) override {
            // The position is local and live_ is not emptied, so a second call to results() starts
            // again from the first delivered result.
            size_t next = 0;
            std::unique_lock lock(mutex_);
            while (true) {
                // The wait returns the predicate's value even when a stop was requested. Results
                // already delivered are therefore handed over first, and cancellation is reported
                // only when none is left and the analysis has not ended.
                bool woke = changed_.wait(lock, stop, [&] { return ended_ || next < live_.size(); });
                if (!woke) return SpeechFailure{"cancelled", true};
                if (next < live_.size()) {
                    // Taken as a copy, because deliver() may reallocate live_ while the lock is
                    // released. It is released so that the listener can itself call deliver() or
                    // cancelAndFinishNow() without deadlocking.
                    SpeechResult result = live_[next++];
                    lock.unlock();
                    bool more = each(result);
                    lock.lock();
                    // A listener that has had enough ends the call as a success; neither the
                    // scripted results nor resultsFailure are reached.
                    if (!more) return std::nullopt;
                    continue;
                }
                break;
            }
            lock.unlock();
            // The failure takes the place of the scripted results, but comes after the delivered
            // ones. Without it, delivering A and B, finishing, and having C in the script gives
            // the listener A, B, C.
            if (script_.resultsFailure) return script_.resultsFailure;
            for (const SpeechResult& result : script_.results)
                if (!each(result)) break;
            return std::nullopt;
        }
        // Streaming: hands one result to the listener now.
        void deliver(SpeechResult result) {
            {
                std::lock_guard lock(mutex_);
                live_.push_back(std::move(result));
            }
            changed_.notify_all();
        }
        std::shared_ptr<SpeechInputQueue> input() {
            std::lock_guard lock(mutex_);
            return input_;
        }
        const SpeechModule& module() const { return module_; }

    private:
        void end() {
            {
                // Set under the mutex so that a listener between checking its predicate and
                // falling asleep cannot miss the notice.
                std::lock_guard lock(mutex_);
                ended_ = true;
            }
            changed_.notify_all();
        }
        FakeSpeechRecognizer& owner_;
        SpeechModule module_;
        Script script_;
        std::mutex mutex_;
        std::condition_variable_any changed_;
        std::vector<SpeechResult> live_;
        std::shared_ptr<SpeechInputQueue> input_;
        bool ended_ = false;
    };

    bool available = true;
    std::vector<SpeechLocale> supported{{"en-US", "en"}, {"ja-JP", "ja"}, {"fr-FR", "fr"}};
    std::vector<SpeechLocale> installedSpeech, installedDictation;
    std::variant<bool, SpeechFailure> installNeeded = false;
    std::optional<SpeechFailure> downloadFailure;
    std::function<void()> whileInstalling;  // runs inside downloadAndInstall, e.g. to hold it back
    std::optional<SpeechAudioFormat> bestFormat = SpeechAudioFormat{16000, 1};
    bool converterAvailable = true;
    Script script;  // what every analysis made from now on plays
    std::optional<Script> dictationScript;  // when set, what analyses of the dictation module play instead

    bool isAvailable() const override { return available; }
    std::vector<SpeechLocale> supportedLocales(std::stop_token) override { return supported; }
    std::vector<SpeechLocale> installedLocales(SpeechModuleKind kind) override {
        return kind == SpeechModuleKind::dictation ? installedDictation : installedSpeech;
    }
    std::variant<bool, SpeechFailure> needsInstallation(const SpeechModule&) override { return installNeeded; }
    std::optional<SpeechFailure> downloadAndInstall(const SpeechModule& module, std::stop_token) override {
        // Noted before the hook runs, so a test that holds the download back can already see it in
        // calls().
        note("download " + module.locale.identifier);
        if (whileInstalling) whileInstalling();
        return downloadFailure;
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) override;
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(const SpeechModule&) override { return bestFormat; }
    std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat& to) override;
    std::variant<SpeechAudioFile, SpeechFailure> openAudioFile(const std::filesystem::path& path) override {
        // No module is passed here, so `script` decides even when dictationScript is set.
        if (script.openFailure) return *script.openFailure;
        return SpeechAudioFile{path};
    }

    // The analyzers made so far (they live while their user holds them).
    std::vector<Analyzer*> analyzers() {
        std::lock_guard lock(mutex_);
        return analyzers_;
    }
    // Waits until `count` analyzers were made; false after two seconds.
    bool waitForAnalyzers(size_t count);
    // Called from the analyzer's destructor. A list fetched earlier from analyzers() still holds
    // the pointer, which must not be used any more.
    void forget(Analyzer* analyzer) {
        std::lock_guard lock(mutex_);
        std::erase(analyzers_, analyzer);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Takes mutex_ itself, so it must not be called with that mutex held; makeAnalyzer() notes its
    // call before it locks.
    void note(std::string call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

private:
    // Guards the two lists below. The public fields are read without it, so set them before other
    // threads use the recogniser.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Analyzer*> analyzers_;
    std::vector<std::string> calls_;
};

}  // namespace varnoli
