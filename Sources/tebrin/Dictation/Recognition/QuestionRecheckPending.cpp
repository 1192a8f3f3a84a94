/*
 * Runs one hearing on a detached worker thread and lets another thread collect its answer within a
 * deadline counted from the start. The worker chooses the resident engine or whisper-cli, cuts the
 * audio, and hands a text or a RunError to close(), which stores it under lock_ and then releases
 * answered_. finish() waits on answered_ for the time that is left and turns the stored answer
 * into the final text and outcome. cancel() and abandon() stop the work from outside: they
 * terminate the adopted process and raise the abort flag of the resident engine.
 */
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/SecondListener.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

// One second hearing: its work on a background thread, and the waiter that takes its verdict.
namespace varnoli::QuestionRecheckRun {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using QuestionRecheck::Outcome;

namespace {

// Rounded for the log, so 1234.6 ms reads 1235; the steady clock does not jump when the system
// time is set.
int64_t millisecondsSince(Clock::time_point start) {
    return std::llround(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// "4.0s of 15.2s"
std::string clipNote(double length, double duration) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fs of %.1fs", length, duration);
    return text;
}

// Removed before the run answers (nothing of a run outlives its answer), or as the run leaves.
struct RemovesClipFile {
    // Empty while no clip file was cut; the recording itself must not be put here, as it would be
    // deleted. remove() resets the path, so the destructor does nothing after an explicit call.
    std::optional<fs::path> path;
    void remove() {
        std::error_code ignored;
        if (path) fs::remove(*path, ignored);
        path.reset();
    }
    ~RemovesClipFile() { remove(); }
};

}  // namespace

Pending::Pending(double deadline, Engines engines) : deadline_(deadline), engines_(std::move(engines)) {}

// Returns without waiting for the work. The thread shares ownership of the Pending and copies the
// arguments, so a caller may drop the pointer while the hearing still runs.
std::shared_ptr<Pending> Pending::start(const fs::path& wav, const std::string& cli, const std::string& model,
                                        const Config& config, double deadline, Engines engines) {
    auto pending = std::make_shared<Pending>(deadline, std::move(engines));
    std::thread([pending, wav, cli, model, config] { pending->work(wav, cli, model, config); }).detach();
    return pending;
}

int64_t Pending::msSinceStarted() const { return millisecondsSince(started_); }

// The hearing goes on, but finish() will report this reason instead of applying a mark. It has to
// be set before finish() reads it; the lock is needed because the worker is already running.
void Pending::setMarkSkip(QuestionRecheck::Skip why) {
    std::lock_guard guard(lock_);
    markSkip_ = why;
}

// Three answers: true when the resident engine holds this model, false when it is not ready within
// 300 ms, and none when there is no such engine or it is unusable, which sends the hearing to
// whisper-cli.
std::optional<bool> Pending::chooseResident(const std::string& model) {
    if (!engines_.resident) return std::nullopt;
    using Kind = ResidentWhisper::Published::Kind;
    ResidentWhisper& resident = *engines_.resident;
    // Unusable counts as ready so that the wait below ends at once instead of using up its 300 ms.
    auto ready = [&](const ResidentWhisper::Published& state) {
        return (state.kind == Kind::loaded && state.model == model) || state.kind == Kind::unusable;
    };
    ResidentWhisper::Published state = resident.published();
    if (!ready(state)) {
        // A load of the same model that is already under way is waited for, not requested again.
        if (!(state.kind == Kind::loading && state.model == model)) resident.preload(model);
        state = resident.waitFor(ready, Clock::now() + std::chrono::milliseconds(300));
    }
    if (state.kind == Kind::unusable) return std::nullopt;
    return ready(state);
}

void Pending::work(const fs::path& wav, const std::string& cli, const std::string& model, const Config& config) {
    const std::optional<bool> resident = chooseResident(model);
    // True for an optional that holds false, not for an empty one. A model still loading ends the
    // hearing here, and whisper-cli is not started.
    if (resident == false) {
        {
            std::lock_guard guard(lock_);
            engine_ = "resident";
        }
        close(RunError{RunError::Kind::modelLoading}, "whole", std::nullopt);
        return;
    }
    // Past the return above, a filled `resident` can only be true. When the samples cannot be had,
    // `pcm` stays empty and whisper-cli takes over.
    std::optional<std::vector<float>> pcm = resident ? samples(wav) : std::nullopt;
    const std::optional<double> duration = pcm ? std::optional(double(pcm->size()) / 16000) : audioDuration(wav);

    std::optional<double> sentenceStart;
    std::optional<int64_t> timing;
    // Up to 12 s the whole recording is heard, so the sentence times would go unused. Beyond that
    // the platform gets at most 0.8 s, which comes out of the same deadline; without its answer
    // the clip is the last 4 s.
    if (duration && *duration > 12) {
        const auto t0 = Clock::now();
        if (engines_.speech && engines_.speech->isAvailable())
            if (auto runs = timedRuns(engines_.speech, wav, config.spokenLanguage, std::min(deadline_, 0.8)))
                sentenceStart = QuestionRecheck::lastSentenceStart(*runs);
        timing = millisecondsSince(t0);
    }

    std::string note = "whole";
    // For 15.2 s without a sentence time the clip starts at 11.2 s, and the note becomes "4.0s of
    // 15.2s, no sentence time".
    const std::optional<QuestionRecheck::Clip> clip = duration ? QuestionRecheck::clip(*duration, sentenceStart) : std::nullopt;
    RemovesClipFile clipFile;
    // whisper-cli hears the clip as a file of its own, cut here when the samples were not cut.
    auto cutClipFile = [&]() -> bool {
        clipFile.path = tempURL("qr", "wav");
        try {
            writeClip(wav, clip->start, *clipFile.path);
            return true;
        } catch (const RunError& error) {
            clipFile.remove();
            close(error, "whole", timing);
        } catch (const std::exception&) {
            clipFile.remove();
            close(RunError{RunError::Kind::clip}, "whole", timing);
        }
        return false;
    };
    if (clip) {
        if (pcm) pcm = tail(*pcm, clip->start);
        else if (!cutClipFile()) return;
        note = clipNote(clip->length, *duration) + (sentenceStart ? "" : ", no sentence time");
    }
    const std::optional<std::string> vad = Transcriber::resolveVADModel(config);

    if (pcm) {
        const std::optional<int> padMs = duration && *duration < 2 ? std::optional(300) : std::nullopt;
        // An empty result falls through to whisper-cli, while an error ends the hearing. An abort
        // is passed on as a timeout.
        if (auto heard = engines_.resident->transcribe(model, *pcm, vad, padMs, abortFlag_)) {
            {
                std::lock_guard guard(lock_);
                engine_ = "resident";
            }
            if (auto* text = std::get_if<std::string>(&*heard)) close(*text, note, timing);
            else if (std::get<ResidentWhisperError>(*heard).kind == ResidentWhisperError::Kind::aborted)
                close(RunError{RunError::Kind::timedOut}, note, timing);
            else close(RunError{RunError::Kind::noOutput}, note, timing);
            return;
        }
        // The samples were cut in memory, so whisper-cli still needs a file of the same stretch;
        // without a clip it hears the whole recording.
        if (clip && !cutClipFile()) return;  // the library failed to load the model: whisper-cli hears the clip
    }

    // What the engine choice, the timing and a resident attempt have used is taken off. At 0
    // runWhisper() throws timedOut before it launches anything.
    const double timeout = std::max(0.0, deadline_ - secondsSince(started_));
    std::weak_ptr<Pending> weak = weak_from_this();
    Heard heard = RunError{RunError::Kind::clip};
    try {
        // No cancellation token is passed: a cancel reaches the process through adopt() and
        // cancel() instead. The callback runs before the wait for the process begins.
        heard = runWhisper(cli, model, clipFile.path.value_or(wav), config, timeout, nullptr,
                           [weak](const std::shared_ptr<TranscriberProcess>& process) {
                               if (auto self = weak.lock()) self->adopt(process);
                               else process->terminate();
                           });
    } catch (const RunError& error) {
        heard = error;
    } catch (const std::exception&) {  // heard stays the clip's error
    }
    clipFile.remove();
    close(std::move(heard), note, timing);
}

void Pending::close(Heard heard, const std::string& note, std::optional<int64_t> timing) {
    bool cancelled = false;
    int64_t runMs = 0;
    std::string engine;
    {
        std::lock_guard guard(lock_);
        // Everything finish() reads is stored under the lock before answered_ is released.
        // Dropping process_ keeps a later cancel() or abandon() from terminating a process that is
        // done with.
        heard_ = std::move(heard);
        runMs = *(runMs_ = msSinceStarted());
        clipNote_ = note;
        timingMs_ = timing;
        process_.reset();
        cancelled = cancelled_;
        engine = engine_;
    }
    if (cancelled)
        appLog().log(LogLevel::info, "question recheck: result dropped (cancelled), " + std::to_string(runMs) +
                                         " ms (" + engine + ")");
    answered_.release();
}

// The flags are tested under the lock that stores the process, so a cancel during the launch
// either finds the process here or makes this call terminate it.
void Pending::adopt(const std::shared_ptr<TranscriberProcess>& process) {
    {
        std::lock_guard guard(lock_);
        if (!closed_ && !cancelled_) {
            process_ = process;
            return;
        }
    }
    process->terminate();
}

void Pending::cancel() {
    bool already = false;
    std::shared_ptr<TranscriberProcess> process;
    {
        std::lock_guard guard(lock_);
        // The exchange lets the first call alone do the stopping. The flag is set before the
        // release below, so that finish() wakes at once and sees a cancel rather than an answer.
        already = std::exchange(cancelled_, true);
        process = std::move(process_);
    }
    if (already) return;
    if (process) process->terminate();
    abortFlag_.raise();
    answered_.release();
}

std::optional<int64_t> Pending::abandon(bool quietly) {
    std::shared_ptr<TranscriberProcess> process;
    {
        std::lock_guard guard(lock_);
        // None when finish() or an earlier abandon() has already closed the hearing; otherwise the
        // milliseconds it ran, which keep() puts in the log.
        if (std::exchange(closed_, true)) return std::nullopt;
        process = std::move(process_);
    }
    if (process) process->terminate();
    abortFlag_.raise();
    const int64_t ms = msSinceStarted();
    if (!quietly) appLog().log(LogLevel::info, "question recheck: abandoned, " + std::to_string(ms) + " ms");
    return ms;
}

QuestionRecheckPass::Finished Pending::finish(const std::string& recognized,
                                              const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                              bool listens) {
    struct ClearsToken {
        const std::shared_ptr<Transcriber::Cancellation>& token;
        ~ClearsToken() {
            if (token) token->clearAction();
        }
    } clears{cancellation};
    std::weak_ptr<Pending> weak = weak_from_this();
    // The token's action holds a weak pointer, so it does not keep the hearing alive. A refused
    // adoption is treated as a cancel that came first.
    if (cancellation && !cancellation->adopt([weak] {
            if (auto self = weak.lock()) self->cancel();
        })) {
        cancel();
        return {recognized, Outcome::failed("cancelled"), 0};
    }
    {
        std::lock_guard guard(lock_);
        if (closed_) return {recognized, Outcome::failed("abandoned"), 0};
    }
    const int64_t headStart = msSinceStarted();
    // With a deadline of 3.0 s and 1.2 s gone, the wait is at most 1.8 s. At zero an answer that
    // is already there is still taken.
    const double remaining = std::max(0.0, deadline_ - secondsSince(started_));
    const auto waitStart = Clock::now();
    const bool inTime = answered_.try_acquire_for(std::chrono::duration<double>(remaining));
    const int64_t waitedMs = millisecondsSince(waitStart);

    std::unique_lock guard(lock_);
    // From here on adopt() terminates a process that arrives late, and abandon() does nothing.
    closed_ = true;
    // Looked at before the answer, because cancel() releases the same semaphore and so makes the
    // wait look successful.
    if (cancelled_) {
        guard.unlock();
        appLog().log(LogLevel::info, "question recheck: cancelled, waited " + std::to_string(waitedMs) + " ms");
        return {recognized, Outcome::failed("cancelled"), waitedMs};
    }
    // Copied under the lock, since after a timeout the worker may still be writing these fields.
    const std::optional<Heard> heard = heard_;
    const std::shared_ptr<TranscriberProcess> process = process_;
    std::optional<int64_t> runMs = runMs_;
    const std::string note = clipNote_, engine = engine_;
    const std::optional<int64_t> timing = timingMs_;
    const std::optional<QuestionRecheck::Skip> markSkip = markSkip_;
    guard.unlock();

    std::string text = recognized;
    Outcome outcome = Outcome::of(Outcome::Kind::timeout);
    // Too late means unused: an answer stored between the end of the wait and the lock is not
    // applied, and the outcome stays timeout.
    if (!inTime || !heard) {
        if (process) process->terminate();
        abortFlag_.raise();
    } else if (auto* error = std::get_if<RunError>(&*heard)) {
        // timedOut matches neither branch and so keeps the timeout outcome set above.
        if (error->kind == RunError::Kind::modelLoading) outcome = Outcome::skipped(QuestionRecheck::Skip::modelLoading);
        else if (error->kind != RunError::Kind::timedOut) outcome = Outcome::failed(error->logReason());
    } else {
        const std::string& whisper = std::get<std::string>(*heard);
        // A reading that repeats the prompt says nothing about the speech, so neither the second
        // listener nor the mark may use it.
        if (QuestionRecheck::echoesPrompt(whisper, QuestionRecheck::initialPrompt())) {
            outcome = Outcome::failed("prompt echo");
        } else {
            if (listens) {
                // The note doubles as a flag here: "whole" tells the listener that no clip was
                // cut, so that wording in work() must not change alone.
                const SecondListener::Result listened = SecondListener::listen(text, whisper, note == "whole");
                text = listened.text;
                appLog().log(LogLevel::info, "second listener: " + listened.logDescription());
            }
            outcome = Outcome::of(Outcome::Kind::whisperNone);
            if (markSkip) {
                // When the listener has no mark to add, as with "もう終わった" heard as "もう終わった？", a
                // question mark is due; had whisper ended in "。", a full stop would be due because
                // the text has no mark. The test uses the listener's text, not the original one.
                outcome = Outcome::skipped(*markSkip);
            } else if (auto mark = QuestionRecheck::mark(whisper, QuestionRecheck::endsWithoutMark(text))) {
                std::string marked = QuestionRecheck::applying(*mark, text);
                // applying() returns the text unchanged where the verdict does not fit, and the
                // outcome then stays whisperNone.
                if (marked != text) {
                    text = std::move(marked);
                    outcome = Outcome::of(*mark == QuestionRecheck::Mark::question ? Outcome::Kind::questionApplied
                                                                                  : Outcome::Kind::fullStopAdded);
                }
            }
        }
    }
    // Empty while the worker has not closed; the log then shows the time run so far.
    if (!runMs) runMs = msSinceStarted();
    appLog().log(LogLevel::info, "question recheck: " + outcome.logDescription() + ", " + std::to_string(*runMs) +
                                     " ms, waited " + std::to_string(waitedMs) + " ms (" + engine + ", clip " + note +
                                     (timing ? ", timing " + std::to_string(*timing) + " ms" : "") + ", head start " +
                                     std::to_string(headStart) + " ms)");
    return {text, outcome, waitedMs};
}

}  // namespace varnoli::QuestionRecheckRun
