/*
 * Carries out the audio and process steps of a second hearing. A recording goes one of two ways:
 * samples() and tail() cut it in memory, or writeClip() copies its end into a new file that
 * runWhisper() can hand to whisper-cli. timedRuns() brings the sentence times that decide where
 * the cut falls. Reading samples, duration and times answers with an empty optional on failure,
 * while writeClip() and runWhisper() throw, with a RunError where the kind of failure matters to
 * the hearing.
 */
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "Platform/SpeechRecognizer.h"
#include "Platform/WavFile.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"
#include "tebrin/Dictation/Recognition/WhisperCommand.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

// The recording heard again: its samples or a clip file of its end, the platform recogniser's
// sentence times, and one whisper-cli pass.
namespace varnoli::QuestionRecheckRun {

namespace fs = std::filesystem;

namespace {

// samples() accepts this rate alone and tail() turns seconds into indices with it. Pending::work
// divides a sample count by the same 16000, so the three have to change together.
constexpr uint32_t recordingRate = 16000;

// The error_code form of remove() keeps the destructor from throwing, and a file that is already
// gone is no error.
struct RemovesQuestionRecheckFile {
    fs::path path;
    ~RemovesQuestionRecheckFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Writes the whole file, owner-only, where nothing stood; false when any of it fails.
bool writeNewFile(const fs::path& path, const std::string& bytes) {
    // O_EXCL makes the open fail when the name is taken, even by a dangling link, so an existing
    // file is not written over. O_CLOEXEC keeps the descriptor out of a program launched meanwhile
    // from another thread.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFiles::fileMode);
    if (fd < 0) return false;
    size_t done = 0;
    // write() may take fewer bytes than offered, so the loop goes on from `done`. An interrupted
    // call is repeated; another error or a zero leaves the count short, which the last comparison
    // turns into false.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Closed before the count is looked at, so the descriptor is released after a short write too;
    // close() can itself report a late write error.
    const bool closed = ::close(fd) == 0;
    return closed && done == bytes.size();
}

// The runs of the platform recogniser's results, each with its start when it has one.
std::optional<std::vector<QuestionRecheck::TimedRun>> recognizeRuns(SpeechRecognizer& platform, const fs::path& wav,
                                                                     const std::string& language, std::stop_token stop) {
    // The first of locale, analyzer and analysis to fail gives none, whereas an analysis without
    // results gives an empty list. The stop token goes into the two steps that take it.
    auto locale = AppleTranscriber::resolveLocale(platform, language, stop);
    if (!std::holds_alternative<SpeechLocale>(locale)) return std::nullopt;
    SpeechModule module{SpeechModuleKind::finalResults, std::get<SpeechLocale>(locale), true};
    auto analyzer = platform.makeAnalyzer(module);
    if (!analyzer) return std::nullopt;
    auto results = AppleTranscriber::analyzeFile(platform, *analyzer, wav, stop);
    if (!std::holds_alternative<std::vector<SpeechResult>>(results)) return std::nullopt;
    std::vector<QuestionRecheck::TimedRun> runs;
    for (const SpeechResult& result : std::get<std::vector<SpeechResult>>(results))
        for (const SpeechRun& run : result.runs) runs.push_back({run.text, run.start});
    return runs;
}

}  // namespace

std::optional<std::vector<float>> samples(const fs::path& wav) {
    auto file = WavFile::open(wav);
    // Nothing is resampled or mixed down: another rate or channel count gives none, and
    // Pending::work then turns to whisper-cli.
    if (!file || file->format().sampleRate != recordingRate || file->format().channels != 1) return std::nullopt;
    return file->floatSamples();
}

std::optional<double> audioDuration(const fs::path& wav) { return Transcriber::audioDuration(wav); }

std::vector<float> tail(const std::vector<float>& all, double seconds) {
    const double frame = seconds * recordingRate;
    // The negated test also catches NaN, which starts at 0 like a negative time; a time past the
    // end gives an empty tail. The clamp comes before the cast, which is undefined for a value out
    // of range. With 48000 samples and 2.5 s the start is 40000, and 8000 samples remain.
    const size_t start = !(frame > 0) ? 0 : frame >= double(all.size()) ? all.size() : size_t(frame);
    return std::vector<float>(all.begin() + long(start), all.end());
}

// Works in frames at the file's own rate and channel count, so the clip keeps the format of its
// source.
void writeClip(const fs::path& source, double seconds, const fs::path& destination) {
    if (!destination.is_absolute()) throw std::runtime_error("no private folder for the clip");
    auto file = WavFile::open(source);
    if (!file) throw std::runtime_error("the recording cannot be read");
    const double frame = seconds * file->format().sampleRate;
    const uint64_t start = !(frame > 0) ? 0 : frame >= double(file->frames()) ? file->frames() : uint64_t(frame);
    // Nothing left to hear, an empty recording included, gets a RunError of its own; Pending::work
    // reports the runtime errors here as a clip failure instead.
    if (start == file->frames()) throw RunError{RunError::Kind::noOutput};
    auto bytes = file->readFrames(start, file->frames() - start);
    if (!bytes) throw std::runtime_error("the recording cannot be read");
    if (!writeNewFile(destination, WavFile::encode(file->format(), *bytes))) {
        std::error_code ignored;
        fs::remove(destination, ignored);
        throw std::runtime_error("the clip cannot be written");
    }
}

// Composes a name and creates nothing. writeClip() and runWhisper() test is_absolute() before they
// use it.
fs::path tempURL(const std::string& prefix, const std::optional<std::string>& extension) {
    std::string name = prefix + "-" + randomUpperHex(4);
    if (extension) name += "." + *extension;
    return recordingsFolder() / name;  // a bare name when no private folder can be had
}

std::optional<std::vector<QuestionRecheck::TimedRun>> timedRuns(const std::shared_ptr<SpeechRecognizer>& speech,
                                                                 const fs::path& wav, const std::string& language,
                                                                 double timeout) {
    // Owned jointly by the caller and the detached thread, so the thread can still store its runs
    // after the caller has timed out and left.
    struct Box {
        std::mutex lock;
        std::optional<std::vector<QuestionRecheck::TimedRun>> runs;
        std::binary_semaphore done{0};
    };
    auto box = std::make_shared<Box>();
    std::stop_source task;
    // Captured by value, because the thread may outlive this call and its reference parameters.
    std::thread([speech, box, wav, language, stop = task.get_token()] {
        auto runs = recognizeRuns(*speech, wav, language, stop);
        {
            std::lock_guard guard(box->lock);
            box->runs = std::move(runs);
        }
        box->done.release();
    }).detach();
    // A negative timeout counts as zero. On timeout the recogniser is asked to stop but not waited
    // for.
    if (!box->done.try_acquire_for(std::chrono::duration<double>(std::max(timeout, 0.0)))) {
        task.request_stop();
        return std::nullopt;
    }
    std::lock_guard guard(box->lock);
    return box->runs;
}

std::vector<std::string> whisperArguments(const std::string& model, const fs::path& wav, const std::string& outputBase,
                                          const Config& config) {
    std::vector<std::string> arguments = WhisperCommand::head(model, wav, "ja", outputBase);
    // The program's own fixed text, which tells nothing of the user: it may stand on the command line.
    if (const auto& prompt = QuestionRecheck::initialPrompt()) arguments.insert(arguments.end(), {"--prompt", *prompt});
    if (auto vad = Transcriber::resolveVADModel(config)) {
        arguments.insert(arguments.end(), {"--vad", "--vad-model", WhisperCommand::absolutePath(*vad)});
        // Audio under 2 s, say 1.4 s, gets 300 ms of speech padding; at 2.0 s, or with an unknown
        // length, the option is left out. Pending::work passes the same padding to the resident
        // engine.
        auto duration = audioDuration(wav);
        if (duration && *duration < 2) arguments.insert(arguments.end(), {"--vad-speech-pad-ms", "300"});
    }
    arguments.insert(arguments.end(), {"-t", std::to_string(Transcriber::threadCount())});
    return arguments;
}

std::string runWhisper(const std::string& cli, const std::string& model, const fs::path& wav, const Config& config,
                       double timeout, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                       const std::function<void(const std::shared_ptr<TranscriberProcess>&)>& onLaunch) {
    // Spent time is caught before a file or process exists; the negated test covers NaN as well.
    if (!(timeout > 0)) throw RunError{RunError::Kind::timedOut};
    const fs::path base = tempURL("qr", std::nullopt);
    // Made owner-only before whisper-cli writes into it, whatever its umask.
    const RemovesQuestionRecheckFile transcript{base.string() + ".txt"};
    if (!base.is_absolute() || !Transcriber::createTranscriptFile(transcript.path))
        throw RunError{RunError::Kind::launchFailed};  // no private folder to hold it
    std::string launchError;
    TranscriberProcess::LaunchOptions bounded;
    // The bundled whisper-cli is bounded by the model's size; one of the user's runs as they chose it.
    if (WhisperCommand::readsPromptFile(cli)) bounded.memoryLimitBytes = modelMemoryLimit(model, audioDuration(wav));
    auto process = TranscriberProcess::launch(cli, whisperArguments(model, wav, base.string(), config), launchError, bounded);
    if (!process) throw RunError{RunError::Kind::launchFailed};
    // Handed out before the wait, so that the owner can terminate the process from another thread
    // while this one blocks.
    if (onLaunch) onLaunch(process);
    // Takes the action off the token on every way out, exceptions included.
    struct ClearsToken {
        const std::shared_ptr<Transcriber::Cancellation>& token;
        ~ClearsToken() {
            if (token) token->clearAction();
        }
    } clears{cancellation};
    if (cancellation && !cancellation->adopt(process)) {
        process->terminate();
        throw RunError{RunError::Kind::cancelled};
    }
    // Termination is requested first and forced after a second, so a timeout can hold the caller
    // about two seconds beyond `timeout`.
    if (!process->waitForEnd(timeout)) {
        process->terminate();
        if (!process->waitForEnd(1)) {
            process->kill();
            process->waitForEnd(1);
        }
        throw RunError{RunError::Kind::timedOut};
    }
    // Asked before the exit status, since a process stopped by a cancel would otherwise be
    // reported as a failed exit.
    if (cancellation && cancellation->isCancelled()) throw RunError{RunError::Kind::cancelled};
    if (process->endedBySignal() || process->status() != 0) throw RunError{RunError::Kind::exited, process->status()};
    auto text = Transcriber::readTranscript(transcript.path, Transcriber::transcriptLimit);
    if (!text) throw RunError{RunError::Kind::noOutput};
    return Transcriber::clean(*text);
}

}  // namespace varnoli::QuestionRecheckRun
