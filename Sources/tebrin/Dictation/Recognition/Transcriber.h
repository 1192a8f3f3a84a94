#pragma once
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Common/RecordingStopReason.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Recognition/TranscriberError.h"
#include "tebrin/Dictation/Recognition/TranscriberOutput.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {
struct Config;
class WhisperHelper;
}

namespace varnoli::Transcriber {

// One finished recording made into text by whisper once over the whole WAV file: the helper that
// keeps the model loaded when it is given one, else a whisper-cli run. Made
// per dictation run with make(), given the run's cancellation, then transcribeResult() on the run's
// work queue, which blocks until the text, an error or the cancellation is known. Errors are thrown
// as TranscriberError.
struct Transcriber {
    std::string cliPath;                        // the whisper-cli executable
    std::string modelPath;                      // the ggml model file
    std::string language;                       // "-l"
    std::string vocabPrompt;                    // handed over in a file ("--prompt-file") when not empty
    bool readsPromptFile = false;               // whisper-cli takes "--prompt-file"; else the prompt is left out
    std::optional<std::string> vadModelPath;    // the Silero model; none: no voice-activity detection
    std::optional<int> vadSpeechPadMs;          // none: each run decides
    std::shared_ptr<Cancellation> cancellation;  // set by the caller before transcribeResult
    std::optional<double> deadlineSeconds;      // none: deadline() of the recording; set by tests
    // The helper that keeps the model loaded, for the bundled whisper-cli's runs; none: every run
    // starts whisper-cli. What the helper declines still goes to whisper-cli.
    std::shared_ptr<WhisperHelper> helper;

    // The whole transcription: with a voice-activity model, a failed run is retried once without it
    // to tell whether --vad was the problem. `sourceStopReason` is none for a file dictation.
    TranscriptResult transcribeResult(const std::filesystem::path& wav,
                                      std::optional<RecordingStopReason> sourceStopReason) const;
    // One whisper-cli run; the cleaned and guarded text. With `audioContext`, the encoder's window
    // in frames ("-ac"; none: the whole window), a text that repeated itself or came out empty is
    // made again with the whole window before anyone sees it.
    std::string run(const std::filesystem::path& wav, const std::optional<std::string>& vadModel, bool mayLogBody,
                    std::optional<int> audioContext = std::nullopt) const;
    // Logs why a --vad run failed when the same audio transcribed without it.
    void diagnoseVADFailure(const std::string& vadModelPath) const;

    // The steps of run(): the raw transcript from the helper (none when it declined) or from
    // whisper-cli, then the text made of it.
    std::optional<std::string> helperTranscript(const std::filesystem::path& wav, const std::optional<std::string>& vadModel,
                                                std::optional<double> duration, std::optional<int> audioContext) const;
    std::string cliTranscript(const std::filesystem::path& wav, const std::optional<std::string>& vadModel, bool mayLogBody,
                              std::optional<double> duration, std::optional<int> audioContext) const;
    std::string finish(const std::string& raw, const std::filesystem::path& wav, const std::optional<std::string>& vadModel,
                       bool mayLogBody, std::optional<double> duration, std::optional<int> audioContext,
                       std::chrono::steady_clock::time_point launched) const;
    // The voice-activity padding of a run: the transcriber's, else 300 ms for a clip under 2 s.
    std::optional<int> speechPadMs(std::optional<double> duration) const;
};

// The transcriber of a settings snapshot and the vocabulary hint text (the dictionary's hint terms
// joined with "、"). Throws cliMissing or modelMissing.
Transcriber make(const Config& config, const std::string& vocab);
// The Silero model when `whisper_vad` is on and the file is there.
std::optional<std::string> resolveVADModel(const Config& config);
// The threads whisper and the language model compute with: one per physical core this process may
// run on that other programs leave free, two at least and four at most. ggml's threads meet at
// every step of the model, so each waits for the slowest: more than the processors allowed
// (taskset, a container) or than other programs leave make all wait for the ones descheduled, a
// core's second hardware thread adds no arithmetic units, and past four the waits cost more than
// the threads gain. Every whisper-cli run ends its arguments with "-t" and this count.
int threadCount();

// The rule itself: `cores`, the physical cores allowed; `allowedProcessors` of the machine's
// `machineProcessors`; `runnable`, the machine's runnable threads now (the asker included), taken
// to be spread evenly over its processors.
int threadCount(int cores, int allowedProcessors, int machineProcessors, int runnable);

// The longest transcript read: far beyond what whisper-cli makes of any recording.
inline constexpr size_t transcriptLimit = 16u << 20;
// The file whisper-cli is to write a transcript into, made ahead of it owner-only (whatever
// whisper-cli's umask) in place of nothing, holding one byte that is not UTF-8. whisper-cli empties
// the file when it opens it to write, so a file still holding that byte was never written.
bool createTranscriptFile(const std::filesystem::path& path);
// The transcript whisper-cli wrote: a regular file of this user's (never through a link) of at
// most `limit` bytes and valid UTF-8; none otherwise.
std::optional<std::string> readTranscript(const std::filesystem::path& path, size_t limit);

// The length of a WAV recording in seconds; none when its header cannot be read or says nothing.
std::optional<double> audioDuration(const std::filesystem::path& wav);
// The time a recognition may take: four times the audio, at least a minute; two minutes when the
// length is unknown.
double deadline(const std::filesystem::path& wav);
double deadline(std::optional<double> duration);

}  // namespace varnoli::Transcriber
