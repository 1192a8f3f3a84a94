/*
 * Runs at most one preview session at a time and carries its text updates to the main queue.
 * Starting ends the previous session, takes a new generation number and binds that number into the
 * new session's callback. An update passes through publish, which posts it, and the posted block
 * delivers it only if the preview is still running under the same generation. The lock guards the
 * session, the stopped flag and the generation, and is released before a session is stopped or the
 * listener is called.
 */
#include "tebrin/Dictation/Recognition/ApplePreviewTranscriber.h"

#include "Platform/MainQueue.h"
#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/AppleAnalyzerSession.h"
#include "tebrin/Dictation/Recognition/VocabularyHint.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <utility>

namespace varnoli {

ApplePreviewTranscriber::ApplePreviewTranscriber(MainQueue& mainQueue, std::shared_ptr<SpeechRecognizer> platform)
    : mainQueue_(mainQueue), platform_(std::move(platform)) {}

ApplePreviewTranscriber::~ApplePreviewTranscriber() {
    std::shared_ptr<AppleAnalyzerSession> running;
    {
        std::lock_guard guard(lock_);
        running = std::move(session_);
    }
    // Works on the pointer moved out above, so lock_ is already free while the session stops.
    if (running) running->stop();
}

bool ApplePreviewTranscriber::start(const Config& config, const std::string& vocab) {
    // Every start begins with a stop, even when the recogniser turns out to be unavailable, so a
    // failed start leaves no old session running.
    stop();
    if (!platform_->isAvailable()) {
        appLog().log(LogLevel::warn, "live preview off: this desktop has no system speech recognizer");
        return false;
    }
    int generation = 0;
    {
        std::lock_guard guard(lock_);
        stopped_ = false;
        // Stop has already raised the number once: from 0, the first start gets 2 and the next
        // gets 4, so an update posted under 2 no longer matches.
        generation = ++generation_;
    }
    std::vector<std::string> terms = VocabularyList::terms(vocab);
    const std::string& language = config.spokenLanguage;
    std::shared_ptr<AppleAnalyzerSession> made = makeSession(language, terms, generation);
    {
        std::lock_guard guard(lock_);
        session_ = made;
    }
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "live preview started: Apple streaming recognition (language " + language + ")");
    return true;
}

std::shared_ptr<AppleAnalyzerSession> ApplePreviewTranscriber::makeSession(const std::string& language,
                                                                           const std::vector<std::string>& terms,
                                                                           int generation) {
    auto made = std::make_shared<AppleAnalyzerSession>(
        platform_, [weak = weak_from_this(), generation](const LiveText& update) {
            // The callback holds this object weakly because this object owns the session that owns
            // the callback; a strong pointer would form a cycle.
            if (auto self = weak.lock()) self->publish(update, generation);
        });
    made->start(language, terms);
    return made;
}

void ApplePreviewTranscriber::stop() {
    bool wasStopped = false;
    std::shared_ptr<AppleAnalyzerSession> taken;
    {
        std::lock_guard guard(lock_);
        // The old flag value decides the log line below, so a repeated stop, or the one inside a
        // first start, logs nothing.
        wasStopped = std::exchange(stopped_, true);
        taken = std::move(session_);
        ++generation_;
    }
    // Stopped outside the lock: the two locks are never held together.
    if (taken) taken->stop();
    if (!wasStopped) logDebug("live preview stopped");
}

std::shared_ptr<AppleAnalyzerSession> ApplePreviewTranscriber::session() {
    std::lock_guard guard(lock_);
    return session_;
}

bool ApplePreviewTranscriber::isRunning() {
    std::lock_guard guard(lock_);
    return !stopped_;
}

void ApplePreviewTranscriber::publish(const LiveText& update, int generation) {
    if (update.text.empty()) return;
    // The generation is compared when the block runs, not when it is posted, because a stop or
    // restart can happen in between.
    mainQueue_.post([weak = weak_from_this(), update, generation] {
        auto self = weak.lock();
        if (!self) return;
        std::function<void(const LiveText&)> deliver;
        {
            std::lock_guard guard(self->lock_);
            if (self->stopped_ || self->generation_ != generation) return;
            // Copied under the lock but called after it is released, so a listener that calls stop
            // or start does not deadlock on the non-recursive mutex.
            deliver = self->onUpdate;
        }
        if (deliver) deliver(update);
    });
}

}  // namespace varnoli
