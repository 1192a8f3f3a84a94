#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnoli::Transcriber {

// Why a whisper-cli transcription failed; what() is the English description that the log and the
// user see.
struct TranscriberError : std::runtime_error {
    enum class Kind { cliMissing, modelMissing, launchFailed, exited, noOutput, timedOut, cancelled, helperEnded, modelRefused, stopped };

    static TranscriberError cliMissing(const std::string& whisperCLISetting);
    // `fault`: what is wrong with the file that is there (ModelStore::whisperModelFault); none when
    // there is none.
    static TranscriberError modelMissing(const std::string& expandedModelSetting,
                                         const std::optional<std::string>& fault = std::nullopt);
    static TranscriberError launchFailed(const std::string& reason);
    // `errorLength` is the length of the real standard error when `errorOutput` is the placeholder
    // that withholds it.
    static TranscriberError exited(int32_t status, const std::string& errorOutput, size_t errorLength);
    // whisper-cli ended by signal `signal`. A stop from outside (SIGKILL, SIGTERM: a user, the
    // system's memory killer) says nothing of the model: `stopped`, with the signal as its status.
    // A crash (SIGSEGV, SIGABRT, ...) happened on the model `model`, which it names: `exited`.
    static TranscriberError endedBySignal(int32_t signal, const std::string& model, const std::string& errorOutput,
                                          size_t errorLength);
    static TranscriberError noOutput(const std::string& transcriptPath);
    static TranscriberError timedOut(int64_t seconds);
    static TranscriberError cancelled();
    // The whisper helper ended before it answered (killed, or gone for lack of memory): it says
    // nothing of the model or the recording. `status` is its exit status or signal, -1 when unknown.
    static TranscriberError helperEnded(int32_t status);
    // A model file that no loader is given, or that stopped the loader: `reason` says why for the
    // user and names the file; `detail` says what exactly, for the log.
    static TranscriberError modelRefused(const std::string& path, const std::string& reason, const std::string& detail);

    Kind kind;
    std::string detail;      // the payload text of every case but timedOut and cancelled; modelRefused: the reason
    int32_t status = 0;      // exited, helperEnded; stopped: the signal
    int64_t seconds = 0;     // timedOut
    size_t errorLength = 0;  // exited

    // "SIGKILL" for 9: a signal as people look it up.
    static std::string signalName(int32_t signal);

private:
    TranscriberError(Kind kind, std::string detail, const std::string& description);
};

}  // namespace varnoli::Transcriber
