/*
 * Turns the audio captured so far into preview texts by running whisper-cli again and again while
 * a dictation goes on. start() stores the run's settings and arms a timer; each timer event
 * reaches fire() on the timer queue, which puts runTick() on the work queue unless one is already
 * pending. runTick() takes a snapshot, cuts it to its tail, has runWhisper() transcribe it and
 * posts the cleaned text to the main queue. lock_ guards the fields these threads share and is not
 * held while a snapshot is written, a process is waited for or onUpdate runs. generation_ rises at
 * every start and stop, so that a late text or model verdict can be matched to its run and
 * dropped.
 */
#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberOutput.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Dictation/Recognition/VocabularyHint.h"
#include "tebrin/Dictation/Recognition/WhisperCommand.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"


#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t transcriptLimit = 1u << 20;  // far beyond what 6 seconds of speech can give

// The format must take exactly one double; a result longer than 31 characters is cut, not overrun.
std::string fixed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Measured on the steady clock, so setting the system time does not distort a duration.
double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::string uuidPrefix() { return randomUpperHex(4); }

// A missing program or model is a warning once per start of the program: the preview tries again
// at every hands-free dictation, and the same warning each time would say nothing new.
void warnOnce(const std::string& line) {
    // Shared by every transcriber in the program. The whole line is the key, so another model path
    // in the settings is warned about afresh.
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard guard(lock);
    if (said.insert(line).second) appLog().log(LogLevel::warn, line);
    else logDebug(line);
}

// The bytes of a regular file (never through a link) from `offset` to its end, at most `limit`;
// none with `error` set when it cannot be read.
std::optional<std::string> readFrom(const fs::path& path, off_t offset, size_t limit, std::string& error) {
    // O_CLOEXEC keeps the descriptor out of the programs launched while the file is open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return error = std::strerror(errno), std::nullopt;
    struct stat st{};
    std::string bytes;
    bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!readable) error = "not a regular file";
    else if (::lseek(fd, offset, SEEK_SET) < 0) readable = false, error = std::strerror(errno);
    // An offset past the end is no error: the first read gives 0 bytes and the result is an empty
    // string, not none.
    char buffer[65536];
    while (readable) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readable = false, error = std::strerror(errno);
        else if (bytes.size() + size_t(n) > limit) readable = false, error = "file too large";
        // Zero bytes is the normal end of the file. The size check above comes before the append,
        // so the result never grows past the limit.
        if (n <= 0 || !readable) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!readable) return std::nullopt;
    return bytes;
}

// Deletes its files when the scope ends, whichever return is taken. Paths that were never created
// are fine, as the error code is ignored.
struct RemovesFiles {
    std::vector<fs::path> paths;
    ~RemovesFiles() {
        std::error_code ignored;
        for (const fs::path& path : paths) fs::remove(path, ignored);
    }
};

// Belongs to no transcriber, so ending a stubborn process can go on after the preview that
// launched it is destroyed.
SerialQueue& terminationQueue() {
    static SerialQueue queue("jp.varnoli.app.preview.terminate");
    return queue;
}

// Shared by the cancel function and the delayed block, so either may outlive the other.
struct Ticking {
    std::atomic<bool> cancelled{false};
};

// Runs `fire` once at `due` and then queues itself again. The queue is held by reference and must
// outlive the pending block; the interval must be above zero or the search for the next boundary
// would not end.
void scheduleTick(SerialQueue& queue, std::shared_ptr<Ticking> ticking, SteadyClock::time_point due, double interval,
                  std::function<void()> fire) {
    // Rounded up so that the block does not run before `due`; a moment already past gives a
    // negative delay, which is raised to 0.
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
    queue.asyncAfter(std::max(delay, std::chrono::milliseconds(0)), [&queue, ticking, due, interval, fire] {
        if (ticking->cancelled) return;
        fire();
        // A late tick is not made up for: the next one keeps to the interval's boundaries.
        auto step = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(interval));
        // With a 2 s interval, a tick due at 10.0 whose `fire` returns at 14.5 is followed by one
        // at 16.0: 12.0 and 14.0 are passed over.
        auto next = due + step;
        while (next <= SteadyClock::now()) next += step;
        scheduleTick(queue, ticking, next, interval, fire);
    });
}

}  // namespace

PreviewTicks dispatchTicks() {
    return [](SerialQueue& queue, double interval, std::function<void()> fire) -> std::function<void()> {
        auto ticking = std::make_shared<Ticking>();
        auto first = SteadyClock::now() +
                     std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(interval));
        scheduleTick(queue, ticking, first, interval, std::move(fire));
        // Cancelling only sets the flag and waits for nothing. A tick already past its check still
        // calls `fire`, which is why PreviewTranscriber::fire() looks at stopped_ itself.
        return [ticking] { ticking->cancelled = true; };
    };
}

PreviewTranscriber::PreviewTranscriber(MainQueue& mainQueue, PreviewTicks ticks)
    : readsPromptFile(WhisperCommand::readsPromptFile),
      mainQueue_(mainQueue),
      ticks_(std::move(ticks)),
      workQueue_(std::make_unique<SerialQueue>("jp.varnoli.app.preview")),
      timerQueue_(std::make_unique<SerialQueue>("jp.varnoli.app.preview.timer")) {}

// The timer queue goes first because fire() uses the work queue, and the work queue goes next
// because its blocks use the fields.
PreviewTranscriber::~PreviewTranscriber() {
    stop();
    timerQueue_.reset();
    workQueue_.reset();
}

bool PreviewTranscriber::start(const Config& config, const std::string& vocab, Snapshot snapshot,
                               std::function<bool()> hasSpokenYet) {
    // A start during a running preview replaces it. This comes before the checks, so a start that
    // returns false leaves the preview stopped.
    stop();
    std::optional<std::string> cli = DictationFiles::resolveWhisperCLI(config);
    if (!cli) {
        warnOnce("live preview off: whisper-cli not found (whisper_cli = " + config.whisperCLI + ")");
        return false;
    }
    std::string model = ModelStore::modelFile(config.previewModel);
    std::error_code error;
    if (!fs::exists(model, error)) {
        warnOnce("live preview off: preview model not found at " + model +
                 " — run setup, or point preview_model at a ggml model you have");
        return false;
    }
    const bool readsFile = readsPromptFile && readsPromptFile(*cli);
    // Armed before stopped_ is cleared: an event that came before the fields below are set would
    // find the preview stopped and do nothing.
    std::function<void()> timer = ticks_(*timerQueue_, interval, [this] { fire(); });
    // No verdict object means that no model check is made for this run.
    auto verdict = readsFile ? std::make_shared<ModelVerdict>() : nullptr;
    int generation = 0;
    {
        std::lock_guard guard(lock_);
        cliPath_ = *cli;
        readsPromptFile_ = readsFile;
        modelPath_ = model;
        language_ = config.spokenLanguage;
        vocabPrompt_ = VocabularyList::whisperPrompt(vocab, SpokenPunctuation::whisperTerms(config));
        snapshot_ = std::move(snapshot);
        hasSpokenYet_ = std::move(hasSpokenYet);
        stopped_ = false;
        // The local copy lets checkModel() find out later whether this run is still the current
        // one.
        generation = ++generation_;
        timer_ = std::move(timer);
        verdict_ = verdict;
    }
    // The bundled whisper.cpp's loader trusts every count and length in a model: it is not given a
    // damaged one. A whisper-cli of the user's own may read models it does not. The model is read on
    // a worker of its own and judged on the work queue, ahead of every tick there, so that a slow
    // disk or a stalled share holds neither the window thread nor a stop or quit; a refused model
    // ends this preview.
    if (verdict) {
        // The block holds its own queue and a share of the verdict, so both stay valid if the
        // preview stops or is destroyed during the read.
        auto reader = std::make_shared<SerialQueue>("jp.varnoli.app.preview.model-check");
        reader->async([reader, verdict, model]() mutable {
            const auto refused = WhisperModelFile::refusal(model);
            {
                std::lock_guard guard(verdict->lock);
                verdict->answered = true;
                if (refused) verdict->refused = refused->detail;
            }
            verdict->changed.notify_all();
            reader.reset();  // the last to let go of its queue: nobody waits for a read that never ends
        });
        workQueue_->async([this, model, generation, verdict] { checkModel(model, generation, *verdict); });
    }
    logDebug([&] { return "live preview started: model=" + model + " interval=2.0s"; });
    return true;
}

// Ends the run much as stop() does when the model is refused; an accepted model or an abandoned
// check changes nothing.
void PreviewTranscriber::checkModel(const std::string& model, int generation, ModelVerdict& verdict) {
    std::optional<std::string> refused;
    {
        std::unique_lock guard(verdict.lock);
        // The condition is tested before sleeping, so an answer given before this wait began is
        // not missed.
        verdict.changed.wait(guard, [&] { return verdict.answered || verdict.abandoned; });
        if (!verdict.answered) return;  // stopped before the model could be read
        refused = verdict.refused;
    }
    if (!refused) return;
    std::function<void()> timer;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) return;  // stopped, or started afresh, meanwhile
        stopped_ = true;
        ++generation_;
        timer = std::exchange(timer_, nullptr);
        snapshot_ = nullptr;
        hasSpokenYet_ = nullptr;
    }
    // Called without lock_, because the cancel function comes from the supplied PreviewTicks, and
    // fire() needs the same lock.
    if (timer) timer();
    warnOnce("live preview off: the preview model at " + model + " is refused: " + *refused);
}

void PreviewTranscriber::fire() {
    std::optional<double> skippedAfter;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return;
        // ticking_ is set when a tick is queued, not when it begins, so a tick waiting behind the
        // model check counts too. If one queued at 2 s ends at 7 s, the events at 4 s and 6 s are
        // dropped and the one at 8 s starts the next.
        if (ticking_) {
            skippedAfter = tickStartedAt_ ? secondsSince(*tickStartedAt_) : 0.0;
        } else {
            ticking_ = true;
            tickStartedAt_ = SteadyClock::now();
            workQueue_->async([this] {
                runTick();
                // Taken only after runTick() has returned: runTick() locks lock_ itself and the
                // mutex is not recursive.
                std::lock_guard after(lock_);
                ticking_ = false;
                tickStartedAt_.reset();
            });
        }
    }
    if (skippedAfter)
        logDebug([&] {
            return "live preview tick skipped: the previous one has been running for " + fixed("%.1f", *skippedAfter) + "s";
        });
}

// Each early return below gives up this tick only; the timer goes on and the next tick begins
// anew.
void PreviewTranscriber::runTick() {
    Snapshot snapshot;
    std::function<bool()> hasSpokenYet;
    int generation = 0;
    {
        // Copies are used from here on, since stop() may clear the fields at any moment. The
        // generation is read in the same locked section, so it belongs to these callbacks.
        std::lock_guard guard(lock_);
        if (stopped_) return;
        snapshot = snapshot_;
        hasSpokenYet = hasSpokenYet_;
        generation = generation_;
    }
    if (!snapshot || !hasSpokenYet) return;
    if (!hasSpokenYet()) {
        logDebug("live preview tick skipped: nothing spoken yet");
        return;
    }
    const fs::path folder = recordingsFolder();
    if (folder.empty()) return;  // no private folder: nothing is written anywhere else
    // One random base name ties the tick's files together; whisper-cli is given the base as its
    // output prefix.
    const std::string base = (folder / ("pv-" + uuidPrefix())).string();
    const fs::path snapshotPath = base + ".wav", windowPath = base + "-window.wav", txtPath = base + ".txt";
    // Stands before the first file is created, so every return after it cleans up.
    const RemovesFiles removes{{snapshotPath, windowPath, txtPath}};
    if (!Transcriber::createTranscriptFile(txtPath)) return;

    std::optional<size_t> frames = snapshot(snapshotPath);
    if (!frames) return;
    const double seconds = double(*frames) / Recorder::sampleRate;
    if (seconds < minimumSeconds) {
        logDebug([&] { return "live preview tick skipped: only " + fixed("%.2f", seconds) + "s of audio so far"; });
        return;
    }
    fs::path input = snapshotPath;
    double windowLength = seconds;
    // Exactly 6 seconds are passed on as they are; a 20 second snapshot is cut to its last 6.
    if (seconds > double(windowSeconds)) {
        std::optional<double> written = writeWindow(snapshotPath, *frames, windowPath);
        if (!written) return;
        input = windowPath;
        windowLength = *written;
    }
    const auto started = SteadyClock::now();
    std::optional<std::string> raw = runWhisper(input, base, txtPath);
    if (!raw) return;
    std::string text = stripKnownHallucinations(Transcriber::clean(*raw));
    const double wall = secondsSince(started);
    bool stopped = false;
    {
        std::lock_guard guard(lock_);
        stopped = stopped_;
    }
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "live preview tick: " + std::to_string(TranscriberText::characterCount(text)) +
                                          " chars from " + fixed("%.1f", windowLength) + "s of " + fixed("%.1f", seconds) +
                                          "s captured in " + fixed("%.2f", wall) + "s wall");
    // Silence posts nothing, so onUpdate is never called with an empty text.
    if (stopped || text.empty()) return;
    // The object may be gone when the main queue gets to this, so the weak pointer is tested
    // before any member is touched.
    mainQueue_.post([this, alive = std::weak_ptr<char>(alive_), text, generation] {
        if (alive.expired()) return;
        std::function<void(const std::string&)> deliver;
        {
            std::lock_guard guard(lock_);
            // The generation catches a stop followed by a new start: stopped_ is false again, but
            // the text belongs to the earlier run.
            if (stopped_ || generation_ != generation) return;
            deliver = onUpdate;
        }
        // Called after lock_ is released, so the receiver may itself call stop() or start().
        if (deliver) deliver(text);
    });
}

std::optional<double> PreviewTranscriber::writeWindow(const fs::path& snapshot, size_t frames, const fs::path& to) {
    const size_t rate = size_t(Recorder::sampleRate), window = rate * windowSeconds;
    // Skips the 44 byte WAV header and, at 2 bytes a frame, everything before the window. At rate
    // r, a 10 second snapshot gives 44 + 8r. std::min keeps the unsigned subtraction from wrapping
    // when there is less audio than the window.
    const off_t offset = off_t(44 + 2 * (frames - std::min(frames, window)));
    std::string error;
    // The limit is one byte over a full window, so a stray odd byte is accepted while a longer
    // tail fails the read and the tick is skipped.
    std::optional<std::string> bytes = readFrom(snapshot, offset, 2 * window + 1, error);
    if (!bytes) {
        appLog().log(LogLevel::warn, "live preview: cannot read the tail of the snapshot (" + error + ") — skipping this tick");
        return std::nullopt;
    }
    std::vector<int16_t> samples = PreviewTranscriber::frames(*bytes);
    if (samples.empty() || !Recorder::writeWAV(samples, int(rate), to)) return std::nullopt;
    // Counted from the samples really read, which may be fewer than the window.
    return double(samples.size()) / double(rate);
}

// Rounds down, so an odd last byte is dropped and fewer than two bytes give no samples.
std::vector<int16_t> PreviewTranscriber::frames(std::string_view bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    // The bytes go through uint8_t first: where char is signed, a low byte of 0x80 or more would
    // otherwise fill the high byte with ones. The bytes 0x34 0xFF become 0xFF34, which is -204.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    return samples;
}

// Gives the transcript only when whisper-cli exits by itself with status 0. A stop, a failed
// launch, a passed deadline or any other exit gives none.
std::optional<std::string> PreviewTranscriber::runWhisper(const fs::path& wav, const std::string& prefix,
                                                          const fs::path& txtPath) {
    std::vector<std::string> arguments;
    std::string cli, prompt, model;
    bool readsFile = false;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return std::nullopt;
        cli = cliPath_;
        model = modelPath_;
        arguments = WhisperCommand::head(model, wav, language_, prefix);
        prompt = vocabPrompt_;
        readsFile = readsPromptFile_;
    }
    // Lives until the function returns, so the prompt file stays in place while whisper-cli is
    // being waited for.
    const RemovesFiles removes{{prefix + "-prompt.txt"}};
    const auto promptArguments = WhisperCommand::promptArguments(cli, readsFile, prompt, removes.paths.front());
    if (!promptArguments) return std::nullopt;
    arguments.insert(arguments.end(), promptArguments->begin(), promptArguments->end());
    arguments.insert(arguments.end(), {"-t", std::to_string(Transcriber::threadCount())});
    std::string launchError;
    TranscriberProcess::LaunchOptions bounded;
    // The bundled whisper-cli is bounded by the model's size; one of the user's runs as they chose it.
    if (readsFile) bounded.memoryLimitBytes = modelMemoryLimit(model, double(windowSeconds));
    std::shared_ptr<TranscriberProcess> process = TranscriberProcess::launch(cli, arguments, launchError, bounded);
    if (!process) {
        appLog().log(LogLevel::warn, "live preview: cannot launch whisper-cli: " + launchError);
        return std::nullopt;
    }
    bool stoppedMeanwhile = false;
    {
        // Reading stopped_ and publishing the process must be one locked step. Either stop() comes
        // later and finds the process to end, or it came earlier and the process is ended here;
        // otherwise a run could slip between the two.
        std::lock_guard guard(lock_);
        stoppedMeanwhile = stopped_;
        if (!stoppedMeanwhile) currentProcess_ = process;
    }
    if (stoppedMeanwhile) {
        terminate(process);
        return std::nullopt;
    }
    if (!process->waitForEnd(runDeadline)) {
        appLog().log(LogLevel::warn, "live preview: whisper-cli exceeded its " + fixed("%.0f", runDeadline) +
                                         "s deadline — terminating");
        terminate(process);
        // terminate() may give up on a process that is still there. This last wait has a limit
        // too, so the work queue is not held forever.
        process->waitForEnd(5.0);
        clear(process);
        return std::nullopt;
    }
    clear(process);
    if (process->status() == 0 && !process->endedBySignal()) {
        return Transcriber::readTranscript(txtPath, transcriptLimit);
    }
    bool stopped = false;
    {
        std::lock_guard guard(lock_);
        stopped = stopped_;
    }
    const std::string status = std::to_string(process->status());
    if (stopped && process->endedBySignal())
        logDebug([&] { return "live preview: whisper-cli ended by stop (signal " + status + ")"; });
    else
        logDebug([&] { return "live preview: whisper-cli exited " + status; });
    return std::nullopt;
}

// stop() may have taken the process out already, so the field is emptied only if it still holds
// this one.
void PreviewTranscriber::clear(const std::shared_ptr<TranscriberProcess>& process) {
    std::lock_guard guard(lock_);
    if (currentProcess_ == process) currentProcess_.reset();
}

void PreviewTranscriber::terminate(const std::shared_ptr<TranscriberProcess>& process) {
    // A wait of 0 seconds only asks whether the process has ended; if it has, no signal is sent.
    if (process->waitForEnd(0)) return;
    process->terminate();
    if (!waitForExit(process, 1.0)) return;
    appLog().log(LogLevel::warn, "live preview: whisper-cli ignored SIGTERM for 1.0s — killing it");
    process->kill();
    if (!waitForExit(process, 0.3)) return;
    appLog().log(LogLevel::error, "live preview: whisper-cli (pid " + std::to_string(process->pid()) +
                                      ") survived SIGKILL — continuing without waiting for it");
}

bool PreviewTranscriber::waitForExit(const std::shared_ptr<TranscriberProcess>& process, double timeout) {
    return !process->waitForEnd(timeout);
}

// May be called repeatedly: the later calls find the fields empty and return a shutdown with
// nothing to wait for.
PreviewShutdown PreviewTranscriber::stop() {
    bool wasStopped = false;
    std::function<void()> timer;
    std::shared_ptr<TranscriberProcess> process;
    std::shared_ptr<ModelVerdict> verdict;
    {
        std::lock_guard guard(lock_);
        wasStopped = std::exchange(stopped_, true);
        ++generation_;
        timer = std::exchange(timer_, nullptr);
        snapshot_ = nullptr;
        hasSpokenYet_ = nullptr;
        process = std::exchange(currentProcess_, nullptr);
        verdict = std::exchange(verdict_, nullptr);
    }
    if (verdict) {
        {
            std::lock_guard guard(verdict->lock);
            // Wakes checkModel() if it is waiting for a slow read. Without this the work queue
            // would stay blocked, and the destructor with it.
            verdict->abandoned = true;
        }
        verdict->changed.notify_all();
    }
    if (timer) timer();
    if (!wasStopped) logDebug("live preview stopped");
    if (!process) return {};
    auto left = std::make_shared<std::promise<void>>();
    PreviewShutdown shutdown{left->get_future().share()};
    // terminate() can take about 1.3 seconds, so it runs here and not on the caller's thread.
    terminationQueue().async([process, left] {
        terminate(process);
        // Set even when the process survived SIGKILL, so whoever waits on the shutdown is released
        // in either case.
        left->set_value();
    });
    return shutdown;
}

bool PreviewTranscriber::isRunning() {
    std::lock_guard guard(lock_);
    return !stopped_;
}

void PreviewTranscriber::waitForTick() {
    // An empty block on a serial queue runs after everything queued before it, so a pending model
    // check is waited for as well.
    workQueue_->sync([] {});
}

}  // namespace varnoli
