/*
 * Sets up a whisper transcription from the settings and carries it from a WAV file to finished
 * text. make() resolves the program, model, prompt and voice-activity model, and throws before
 * anything runs if a needed one is unusable. transcribeResult() then calls run(), which asks the
 * helper first, falls back to a whisper-cli process, and passes either raw transcript through the
 * same finish(). Two retries are layered here: transcribeResult() repeats a failed voice-activity
 * run without that model, and finish() repeats a poor result from a reduced encoder window with
 * the whole one. Whether the recording's words may appear in logs and errors is decided once, from
 * the stop reason, and handed down to each step.
 */
#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Dictation/Recognition/EncoderWindow.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"
#include "tebrin/Dictation/Recognition/RepetitionLoop.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Dictation/Recognition/VocabularyHint.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"
#include "tebrin/Dictation/Recognition/WhisperCommand.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Dictation/Rules/WrappingQuote.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"


#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::Transcriber {

namespace fs = std::filesystem;

namespace {

// Takes the place of standard error inside the thrown error, so the text cannot reach a log
// through whoever catches it. The character count travels beside it and still shows whether there
// was any output.
constexpr const char* withheldError = "(stderr withheld for incomplete recording)";

using Clock = std::chrono::steady_clock;

// The steady clock keeps a duration right when the system time is changed during a run.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool debugging() { return appLog().debugEnabled(); }

// Transcript bodies and standard error reach the log only for recordings the speaker ended.
bool bodiesMayBeLogged(std::optional<RecordingStopReason> reason) {
    // An absent reason equals neither value, so a file dictation has its text withheld here,
    // although completionOf() counts it as complete.
    return reason == RecordingStopReason::manual || reason == RecordingStopReason::silenceAfterSpeech;
}

TranscriptCompletion completionOf(std::optional<RecordingStopReason> reason) {
    return reason ? TranscriptCompletion::of(*reason) : TranscriptCompletion::complete();
}

// An argument as a shell would need it to be typed again.
std::string shellQuoted(const std::string& argument) {
    // An empty argument has to be quoted, or it would vanish from the logged command line.
    bool plain = !argument.empty();
    for (const std::string& character : TranscriberText::characters(argument))
        if (trimmed(character).empty() || character == "\"" || character == "'" || character == "\\") plain = false;
    if (plain) return argument;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string uuidPrefix() { return randomUpperHex(4); }

// Deletes the file when the scope ends, by return or by exception. The error code overload keeps
// the destructor from throwing, and a file that was never made is no error.
struct RemovesFile {
    fs::path path;
    ~RemovesFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Detaches the cancellation from the process on every way out of the scope. It holds a reference
// to the caller's pointer, not a share of its own, so that pointer must outlive it.
struct ClearsAction {
    const std::shared_ptr<Cancellation>& token;
    ~ClearsAction() {
        if (token) token->clearAction();
    }
};

// Whether the voice-activity model is used, as the latest dictation found it. Its debug line is
// written when that changes, not at every dictation: a missing model changes nothing the user
// must act on (the dictation goes on without it, and the setup assistant's model step lists it as
// not downloaded), so the same line each time said nothing new.
bool vadStateChanged(const std::string& state) {
    static std::mutex lock;
    static std::string last;
    std::lock_guard guard(lock);
    // The exchange stores the new state and hands back the previous one in a single step under the
    // lock. The states "off", "off", "found x" therefore give true, false, true, starting from a
    // fresh process.
    return std::exchange(last, state) != state;
}

// Rethrowing is the way to look inside an exception_ptr. Anything other than a TranscriberError of
// the cancelled kind, foreign exceptions included, counts as a real failure.
bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TranscriberError& failure) {
        return failure.kind == TranscriberError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<std::string> readTranscript(const fs::path& path, size_t limit) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging on a
    // named pipe with no writer; the file type is checked once the descriptor is open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::string bytes;
    // The checks go through the open descriptor, so they describe the very file that is read even
    // if the path is replaced meanwhile.
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    char buffer[65536];
    while (usable) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A file of exactly `limit` bytes is accepted; one byte more refuses the whole transcript
        // instead of cutting it short. The test for a negative count comes first, so it is never
        // converted to a huge size.
        if (n < 0 || bytes.size() + size_t(n) > limit) usable = false;
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    // This is also where an untouched file from createTranscriptFile() is turned away: its one
    // byte, 0xFF, cannot occur in UTF-8.
    if (!usable || !Characters::isValidUTF8(bytes)) return std::nullopt;
    return bytes;
}

bool createTranscriptFile(const fs::path& path) {
    // O_EXCL demands that nothing exists at the path, so an existing file or link is never written
    // into. The mode is given at creation, which leaves no moment when others could open the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PrivateFiles::fileMode);
    if (fd < 0) return false;
    bool written = ::write(fd, "\xff", 1) == 1;
    return ::close(fd) == 0 && written;
}

// Besides the two missing-file errors it throws modelRefused, when the program reads prompt files
// and the model fails its check. The voice-activity model is optional and its absence throws
// nothing.
Transcriber make(const Config& config, const std::string& vocab) {
    std::optional<std::string> cli = DictationFiles::resolveWhisperCLI(config);
    if (!cli) throw TranscriberError::cliMissing(config.whisperCLI);
    std::optional<std::string> model = ModelStore::usableWhisperModelPath(config, ModelStore::modelsDir());
    if (!model) {
        const std::string chosen = ModelStore::modelFile(config.whisperModel);
        throw TranscriberError::modelMissing(chosen, ModelStore::whisperModelFault(chosen));
    }
    // The stored voice-edit hint affects two things below: the prompt, where it is combined with
    // the vocabulary, and the speech padding.
    std::string hint = VoiceEdit::storedHint().value_or("");

    Transcriber transcriber;
    transcriber.cliPath = *cli;
    // This answer governs more than the prompt: it also decides whether the model file is checked
    // below and whether cliTranscript() puts a memory limit on the process.
    transcriber.readsPromptFile = WhisperCommand::readsPromptFile(*cli);
    // The bundled whisper.cpp's loader (its whisper-cli and the helper) trusts every count and length
    // in the file, and a damaged model misleads it into taking the computer's memory: the model is
    // refused before either is given it, and the process is bounded by the model's size. A
    // whisper-cli of the user's own may read models this one does not and map memory for a
    // graphics card: it runs as the user chose it.
    if (auto refused = transcriber.readsPromptFile ? WhisperModelFile::refusal(*model) : std::nullopt)
        throw TranscriberError::modelRefused(*model, refused->forUser, refused->detail);
    transcriber.modelPath = *model;
    transcriber.language = config.spokenLanguage;
    std::string vocabulary = VocabularyList::whisperPrompt(vocab, SpokenPunctuation::whisperTerms(config));
    transcriber.vocabPrompt = VoiceEdit::whisperPrompt(hint, vocabulary).value_or("");
    transcriber.vadModelPath = resolveVADModel(config);
    // A voice-edit instruction is often one short word: keep the padding low so it is not dropped.
    if (!hint.empty()) transcriber.vadSpeechPadMs = 300;
    return transcriber;
}

std::optional<std::string> resolveVADModel(const Config& config) {
    if (!config.whisperVAD) {
        // The debug test comes first on purpose: while debugging is off the state is not recorded,
        // so the line is still written once debugging is turned on.
        if (debugging() && vadStateChanged("off")) appLog().log(LogLevel::debug, "whisper_vad is off — transcribing without --vad");
        return std::nullopt;
    }
    std::string path = ModelStore::vad().destination().string();
    std::error_code error;
    // With the error code overload, a path that cannot be examined counts as missing instead of
    // throwing.
    if (fs::exists(path, error)) {
        // Recorded without a log line, so that a model which disappears later counts as a change
        // and is reported.
        vadStateChanged("found " + path);
        return path;
    }
    if (debugging() && vadStateChanged("missing " + path))
        appLog().log(LogLevel::debug, "whisper_vad is on but the Silero model is missing at " + path + " — " +
                                          "transcribing without --vad (re-run setup to fetch it)");
    return std::nullopt;
}

TranscriptResult Transcriber::transcribeResult(const fs::path& wav, std::optional<RecordingStopReason> sourceStopReason) const {
    const auto start = Clock::now();
    const bool mayLogBody = bodiesMayBeLogged(sourceStopReason);
    // Worked out once and used for both attempts below, so the retry differs from the first run
    // only in the voice-activity model.
    const std::optional<int> window = EncoderWindow::forRecording(wav, language, modelPath);
    if (window && debugging())
        appLog().log(LogLevel::debug, "whisper: the encoder's window is " + std::to_string(*window) + " frames");
    std::string text;
    if (!vadModelPath) {
        text = run(wav, std::nullopt, mayLogBody, window);
    } else {
        try {
            text = run(wav, vadModelPath, mayLogBody, window);
        } catch (const TranscriberError& failure) {
            // Only an ordinary failing exit suggests that the option was at fault. Timeouts,
            // failed launches and cancellations go straight to the caller, without a second run.
            if (failure.kind != TranscriberError::Kind::exited) throw;
            appLog().log(LogLevel::warn, "whisper-cli exited " + std::to_string(failure.status) + " with --vad — retrying without it " +
                                             "to find out whether --vad was the problem");
            if (debugging())
                appLog().log(LogLevel::debug,
                             mayLogBody ? "failed --vad run's stderr: " + quotedText(failure.detail)
                                        : "failed --vad run's stderr withheld for an incomplete recording; " +
                                              std::to_string(failure.errorLength) + " chars");
            try {
                text = run(wav, std::nullopt, mayLogBody, window);
            } catch (...) {
                // A user who cancels during the retry has not met a second failure, so no error
                // line is written for it.
                if (!isCancellation(std::current_exception()))
                    appLog().log(LogLevel::error, "the retry without --vad failed too — this is not a --vad problem; "
                                                  "the error below is the real one");
                // The caller receives the retry's error, not that of the first run.
                throw;
            }
            // Reached only when the retry succeeded, which is what points to the voice-activity
            // step as the cause.
            diagnoseVADFailure(*vadModelPath);
        }
    }
    // The time covers everything since the call began, a failed first attempt included.
    return TranscriptResult{text, completionOf(sourceStopReason), secondsSince(start)};
}

std::optional<int> Transcriber::speechPadMs(std::optional<double> duration) const {
    if (vadSpeechPadMs) return vadSpeechPadMs;
    // A clip of 1.9 s gets 300, while one of exactly 2.0 s or of unknown length gets none; the
    // callers then send no padding at all and whisper uses its own.
    if (duration && *duration < 2.0) return 300;
    return std::nullopt;
}

// Needs `helper` to be set, which run() checks. It uses the same padding, thread count and
// deadline rules as cliTranscript(), so both routes work under the same terms.
std::optional<std::string> Transcriber::helperTranscript(const fs::path& wav, const std::optional<std::string>& vadModel,
                                                         std::optional<double> duration, std::optional<int> audioContext) const {
    WhisperHelperWire::Request request;
    request.operation = "transcribe";
    request.model = WhisperCommand::absolutePath(modelPath);
    request.wav = WhisperCommand::absolutePath(wav);
    request.language = language;
    request.prompt = vocabPrompt;
    if (vadModel) {
        request.vadModel = WhisperCommand::absolutePath(*vadModel);
        request.vadSpeechPadMs = speechPadMs(duration);
    }
    request.threads = threadCount();
    request.audioContext = audioContext;
    return helper->transcribe(request, deadlineSeconds.value_or(deadline(duration)), cancellation);
}

std::string Transcriber::run(const fs::path& wav, const std::optional<std::string>& vadModel, bool mayLogBody,
                             std::optional<int> audioContext) const {
    // Taken before the helper is asked, so the logged time includes an attempt the helper
    // declined.
    const auto launched = Clock::now();
    const std::optional<double> duration = audioDuration(wav);
    std::optional<std::string> raw;
    if (helper) raw = helperTranscript(wav, vadModel, duration, audioContext);
    // Only an empty result leads here. An exception from the helper, such as a cancellation,
    // leaves run() without starting whisper-cli.
    if (!raw) raw = cliTranscript(wav, vadModel, mayLogBody, duration, audioContext);
    return finish(*raw, wav, vadModel, mayLogBody, duration, audioContext, launched);
}

std::string Transcriber::cliTranscript(const fs::path& wav, const std::optional<std::string>& vadModel, bool mayLogBody,
                                       std::optional<double> duration, std::optional<int> audioContext) const {
    // The transcript is made here, owner-only, in a folder of this user's, before whisper-cli
    // writes into it: whatever whisper-cli's umask, nobody else can read what was said.
    const fs::path folder = recordingsFolder();
    // whisper-cli adds ".txt" to the output base it is given, so the file prepared below must have
    // exactly that name or its output would land elsewhere.
    const std::string base = (folder / ("tr-" + uuidPrefix())).string();
    // Both guards stand before the first throw, so the transcript and the prompt, which hold the
    // user's words, are deleted however the function ends.
    const RemovesFile transcript{base + ".txt"}, promptFile{base + "-prompt.txt"};
    if (folder.empty() || !createTranscriptFile(transcript.path))
        throw TranscriberError::launchFailed("no private folder for the transcript in " + xdg::temporaryDir().string());

    std::vector<std::string> arguments = WhisperCommand::head(modelPath, wav, language, base);
    const auto prompt = WhisperCommand::promptArguments(cliPath, readsPromptFile, vocabPrompt, promptFile.path);
    if (!prompt) throw TranscriberError::launchFailed("cannot write the prompt file in " + folder.string());
    arguments.insert(arguments.end(), prompt->begin(), prompt->end());
    // The padding option belongs to voice-activity detection and is added only together with it.
    if (vadModel) {
        arguments.insert(arguments.end(), {"--vad", "--vad-model", WhisperCommand::absolutePath(*vadModel)});
        if (const std::optional<int> pad = speechPadMs(duration)) arguments.insert(arguments.end(), {"--vad-speech-pad-ms", std::to_string(*pad)});
    }
    if (audioContext) arguments.insert(arguments.end(), {"-ac", std::to_string(*audioContext)});
    arguments.insert(arguments.end(), {"-t", std::to_string(threadCount())});
    if (debugging()) {
        std::string line = "whisper-cli argv: " + shellQuoted(cliPath);
        for (const std::string& argument : arguments) line += " " + shellQuoted(argument);
        appLog().log(LogLevel::debug, line);
    }

    std::string launchError;
    const auto launched = Clock::now();
    TranscriberProcess::LaunchOptions bounded;
    if (readsPromptFile) bounded.memoryLimitBytes = modelMemoryLimit(modelPath, duration);
    std::shared_ptr<TranscriberProcess> process = TranscriberProcess::launch(cliPath, arguments, launchError, bounded);
    if (!process) throw TranscriberError::launchFailed(launchError);
    const ClearsAction clears{cancellation};
    // The process is already running when the cancellation first learns of it. If adoption is
    // refused, nobody else will stop this process, so it is ended here.
    if (cancellation && !cancellation->adopt(process)) {
        process->terminate();
        throw TranscriberError::cancelled();
    }

    const double limit = deadlineSeconds.value_or(deadline(duration));
    // Whole seconds serve the messages and the error only; the wait itself uses the exact limit.
    const auto wholeSeconds = static_cast<int64_t>(limit);
    if (!process->waitForEnd(limit)) {
        appLog().log(LogLevel::error, "whisper-cli exceeded its " + std::to_string(wholeSeconds) + "s deadline — terminating");
        process->terminate();
        // A process that ignores the request to terminate is killed after 5 s, and its end is
        // awaited for at most 5 s more. A 60 s deadline can thus hold the caller for about 70 s.
        if (!process->waitForEnd(5)) {
            process->kill();
            process->waitForEnd(5);
        }
        throw TranscriberError::timedOut(wholeSeconds);
    }
    const int status = process->status();
    if (debugging())
        appLog().log(LogLevel::debug, "whisper-cli exited " + std::to_string(status) + " after " +
                                          fixedDecimals(secondsSince(launched), 2) + "s wall " + "(deadline was " +
                                          std::to_string(wholeSeconds) + "s)");
    std::string errors = process->errorOutput();
    // Output that is not valid UTF-8 is dropped whole, so the error then reports a length of 0.
    if (!Characters::isValidUTF8(errors)) errors.clear();

    if (status != 0 || process->endedBySignal()) {
        // Must come before the other errors: a cancelled process also ends by signal or with a
        // failing status. Reported as an ordinary exit, it would make transcribeResult() start
        // whisper again after the user had stopped it.
        if (cancellation && cancellation->isCancelled()) throw TranscriberError::cancelled();
        if (process->endedBySignal())
            throw TranscriberError::endedBySignal(status, modelPath, mayLogBody ? errors : withheldError,
                                                  TranscriberText::characterCount(errors));
        throw TranscriberError::exited(status, mayLogBody ? errors : withheldError, TranscriberText::characterCount(errors));
    }

    std::optional<std::string> raw = readTranscript(transcript.path, transcriptLimit);
    // Standard output is used only when the file is unusable, for instance never written. A file
    // that whisper-cli left empty is a valid, empty transcript and does not lead here.
    if (!raw) {
        std::string output = process->output();
        if (output.empty() || !Characters::isValidUTF8(output)) throw TranscriberError::noOutput(transcript.path.string());
        raw = output;
    }
    return *raw;
}

std::string Transcriber::finish(const std::string& raw, const fs::path& wav, const std::optional<std::string>& vadModel,
                                bool mayLogBody, std::optional<double> duration, std::optional<int> audioContext,
                                Clock::time_point launched) const {
    // Each stage is kept under its own name because the comparison of `guarded` with `cleaned`
    // further down is how a repetition is noticed. Stripping the quotes comes after it and so
    // never counts as one.
    const std::string cleaned = clean(raw);
    const std::string guarded = RepetitionLoop::guarded(cleaned, duration);
    std::string text = WrappingQuote::stripped(guarded);
    appLog().log(LogLevel::info, "transcribed in " + fixedDecimals(secondsSince(launched), 1) + "s, " +
                                     std::to_string(TranscriberText::characterCount(text)) + " chars");
    if (PreviewTranscriber::isKnownHallucination(text)) {
        appLog().log(LogLevel::info, "transcript was only a known whisper hallucination — treated as no speech");
        // Clearing the text before the window test below means that a hallucination from a reduced
        // window also earns a second try with the whole one.
        text.clear();
    }
    if (debugging())
        appLog().log(LogLevel::debug, mayLogBody ? "whisper output before cleanup=" + quotedText(raw)
                                                 : "whisper output before cleanup withheld for an incomplete recording; " +
                                                       std::to_string(TranscriberText::characterCount(raw)) + " chars");
    // A smaller window's known failure is a decoding loop or nothing at all on models not tuned for
    // it: the whole window is asked before the text goes anywhere.
    if (audioContext && (text.empty() || guarded != cleaned)) {
        appLog().log(LogLevel::warn, "whisper: the transcript with the encoder's window of " + std::to_string(*audioContext) +
                                         " frames " + (text.empty() ? "was empty" : "repeated itself") +
                                         " — transcribing again with the whole window");
        // Passing no window ends the recursion, since the nested finish() cannot enter this branch
        // again. The nested run keeps the voice-activity model, asks the helper first again and
        // has a fresh deadline.
        return run(wav, vadModel, mayLogBody, std::nullopt);
    }
    return text;
}

void Transcriber::diagnoseVADFailure(const std::string& path) const {
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    // On failure file_size() returns the largest possible number, which would pass as a plausible
    // size. Zero sends an unreadable or vanished file to the first branch instead.
    if (error) size = 0;
    // Below this size the Silero model cannot be a complete download (it is about 865 KB).
    if (size < uintmax_t(ModelStore::vad().minimumBytes)) {
        appLog().log(LogLevel::error, "the Silero VAD model at " + path + " is " + std::to_string(size) + " bytes, well under " +
                                          "the ~865 KB it should be — it looks truncated or corrupt, which is why " +
                                          "--vad failed while the same run without it worked. Delete it and re-run " +
                                          "./setup, or fetch it from Setup Assistant…:\n         rm " + path);
    } else {
        appLog().log(LogLevel::warn, "--vad failed but the same audio transcribed without it, and the VAD model " + std::string("at ") +
                                         path + " is a plausible size — the likeliest cause is a whisper.cpp " +
                                         "too old for --vad. Upgrade it (or clear whisper_cli to use the one that comes with Varnoli), or set " +
                                         "\"whisper_vad\": false to stop paying for the retry on every dictation.");
    }
}

}  // namespace varnoli::Transcriber
