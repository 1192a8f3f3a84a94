/*
 * Keeps one whisper model in memory and puts its loading, runs and unloading on one serial queue.
 * The queue's blocks alone touch the loaded model, the failure flag and the release counter, so
 * these need no lock; the published state is read from other threads and is guarded by
 * statusLock_. A request goes through ensureLoaded, then the backend, then scheduleRelease, which
 * arms a delayed unload. After one failed load, later requests end at once without reaching the
 * backend.
 */
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"

#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Recognition/WhisperLibrary.h"
#include "tebrin/Foundations/Logger.h"

#include <cmath>
#include <semaphore>

namespace varnoli {

std::string ResidentWhisperError::description() const {
    switch (kind) {
    case Kind::library: return "library: " + message;
    case Kind::failed: return "whisper_full returned " + std::to_string(result);
    case Kind::model: return "the model would not load";
    case Kind::aborted: return "aborted";
    }
    return {};
}

ResidentWhisper::ResidentWhisper(std::unique_ptr<ResidentWhisperBackend> backend, double idleSeconds)
    : backend_(std::move(backend)),
      idleSeconds_(idleSeconds),
      queue_(std::make_unique<SerialQueue>("jp.varnoli.question-recheck.whisper")) {}

ResidentWhisper::~ResidentWhisper() { queue_.reset(); }

ResidentWhisper& ResidentWhisper::shared() {
    // Never destroyed: a quit that did not wait for a transcription in progress must not wait for
    // it at exit either.
    static ResidentWhisper* const instance = new ResidentWhisper(std::make_unique<WhisperLibrary>(std::nullopt), 60);
    return *instance;
}

void ResidentWhisper::publish(Published state) {
    {
        std::lock_guard guard(statusLock_);
        published_ = std::move(state);
    }
    // Notified after the lock is let go, so that a woken waiter can take it at once.
    status_.notify_all();
}

ResidentWhisper::Published ResidentWhisper::published() const {
    std::lock_guard guard(statusLock_);
    return published_;
}

ResidentWhisper::Published ResidentWhisper::waitFor(const std::function<bool(const Published&)>& settled,
                                                    std::chrono::steady_clock::time_point until) const {
    std::unique_lock guard(statusLock_);
    // The state is tested before the first wait, so one that is settled already returns at once.
    // After a timeout the returned state may not satisfy `settled`, which the caller has to check.
    // `settled` runs under statusLock_ and must not call published().
    status_.wait_until(guard, until, [&] { return settled(published_); });
    return published_;
}

bool ResidentWhisper::ensureLoaded(const std::string& model) {
    if (unusable_) return false;
    if (loadedModel_ == model) return true;
    // The backend expects a loaded model to be freed before the next load. This publishes idle for
    // a moment before loading.
    if (loadedModel_) unload();
    const auto started = std::chrono::steady_clock::now();
    publish({Published::Kind::loading, model});
    if (auto failure = backend_->load(model)) {
        unusable_ = true;
        publish({Published::Kind::unusable, {}});
        appLog().log(LogLevel::warn, "question recheck: the resident whisper could not be loaded (" +
                                         failure->description() + ") — using whisper-cli for the rest of this launch");
        return false;
    }
    loadedModel_ = model;
    publish({Published::Kind::loaded, model});
    ++loads_;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    lastLoadMs_ = std::llround(took.count());
    appLog().log(LogLevel::info, "question recheck: whisper model loaded in " + std::to_string(*lastLoadMs_) + " ms");
    return true;
}

// Each call makes the earlier scheduled blocks stale. With 60 idle seconds and uses that end at 0
// s and 40 s, the block due at 60 s finds a newer generation and does nothing, and the one due at
// 100 s unloads.
void ResidentWhisper::scheduleRelease() {
    const uint64_t generation = ++releaseGeneration_;
    const auto delay = std::chrono::milliseconds(std::llround(idleSeconds_ * 1000));
    queue_->asyncAfter(delay, [this, generation] {
        if (generation == releaseGeneration_) unload();
    });
}

void ResidentWhisper::unload() {
    ++releaseGeneration_;  // a release still scheduled has nothing left to do
    if (!loadedModel_) return;
    backend_->unload();
    loadedModel_.reset();
    publish({Published::Kind::idle, {}});
    ++releases_;
    appLog().log(LogLevel::info, "question recheck: whisper model released");
}

void ResidentWhisper::preload(const std::string& model) {
    queue_->async([this, model] {
        // A model loaded ahead and then never used is released too; for one already loaded this
        // renews the idle time.
        if (ensureLoaded(model)) scheduleRelease();
    });
}

std::optional<WhisperHearing> ResidentWhisper::transcribe(const std::string& model, const std::vector<float>& samples,
                                                          const std::optional<std::string>& vadModel,
                                                          std::optional<int> speechPadMs,
                                                          const WhisperAbortFlag& abort) {
    std::optional<WhisperHearing> hearing;
    queue_->sync([&] {
        if (!ensureLoaded(model)) return;
        // The flag may have been raised while this block waited its turn or while the model
        // loaded.
        if (abort.isRaised())
            hearing = ResidentWhisperError{ResidentWhisperError::Kind::aborted, {}, 0};
        else
            hearing = backend_->transcribe(samples, vadModel, speechPadMs, abort);
        scheduleRelease();
    });
    return hearing;
}

void ResidentWhisper::releaseNow(double timeout) {
    // Shared with the block, which may run after the wait below has timed out and this function
    // has returned.
    auto done = std::make_shared<std::binary_semaphore>(0);
    queue_->async([this, done] {
        unload();
        done->release();
    });
    done->try_acquire_for(std::chrono::duration<double>(std::max(timeout, 0.0)));
}

}  // namespace varnoli
