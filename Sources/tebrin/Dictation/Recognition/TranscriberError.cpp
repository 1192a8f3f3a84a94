/*
 * Builds the exceptions for failed transcriptions: a static factory picks the kind, the payload
 * for `detail` and the sentence that what() returns. They share one private constructor that sets
 * just these three, so a factory with a status, a time limit or an error length writes that field
 * on the object before returning it. Standard error is cut to its tail for the sentence, while the
 * `exited` kind keeps the text it was given whole in `detail`.
 */
#include "tebrin/Dictation/Recognition/TranscriberError.h"

#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace varnoli::Transcriber {

namespace {

// The last four lines of a standard error joined with " / ".
std::string tail(const std::string& errorOutput) {
    std::vector<std::string> lines = TranscriberText::lines(errorOutput);
    std::string joined;
    // With six lines the loop starts at index 2, with two at index 0. The min keeps the unsigned
    // subtraction from wrapping when there are fewer than four.
    for (size_t i = lines.size() - std::min<size_t>(4, lines.size()); i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " / ") + lines[i];
    return joined;
}

}  // namespace

TranscriberError::TranscriberError(Kind k, std::string d, const std::string& description)
    : std::runtime_error(description), kind(k), detail(std::move(d)) {}

TranscriberError TranscriberError::cliMissing(const std::string& setting) {
    return {Kind::cliMissing, setting,
            "whisper-cli not found (whisper_cli = " + setting + "). " +
                "Varnoli normally brings its own copy in lib/varnoli; this build has none, " +
                "so install whisper.cpp or choose the program in the Dictation pane of the settings " +
                "(Whisper program and models)."};
}

// Names what this build has: the settings' Dictation pane, and the folder that it looks in. A
// file that is there but cannot be the model is named for what it is.
TranscriberError TranscriberError::modelMissing(const std::string& path, const std::optional<std::string>& fault) {
    // The fault follows the path directly in the sentence, so its text must read as a predicate of
    // the model file.
    return {Kind::modelMissing, path,
            (fault ? "whisper model at " + path + " " + *fault : "whisper model not found at " + path) +
                " — choose a model file in the Dictation pane of the settings (Whisper program and models), or " +
                "put one into " + ModelStore::shownModelsDir() + "."};
}

TranscriberError TranscriberError::launchFailed(const std::string& reason) {
    return {Kind::launchFailed, reason, "cannot launch whisper-cli: " + reason};
}

TranscriberError TranscriberError::exited(int32_t status, const std::string& errorOutput, size_t errorLength) {
    std::string lines = tail(errorOutput);
    // Without any lines of standard error the sentence ends after the status, with no dangling
    // colon.
    TranscriberError error(Kind::exited, errorOutput,
                           "whisper-cli exited " + std::to_string(status) + (lines.empty() ? "" : ": " + lines));
    error.status = status;
    error.errorLength = errorLength;
    return error;
}

std::string TranscriberError::signalName(int32_t signal) {
    // The abbreviation comes without its prefix, "KILL" for 9. A number that has none yields null
    // and is shown as "signal" with the number.
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

TranscriberError TranscriberError::endedBySignal(int32_t signal, const std::string& model, const std::string& errorOutput,
                                                 size_t errorLength) {
    const std::string name = signalName(signal);
    bool crashed = false;
    // These signals count as crashes of the program itself; any other, such as SIGKILL or SIGTERM,
    // is reported as a stop.
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP}) crashed = crashed || signal == fault;
    if (!crashed) {
        // A stop keeps the signal's name as its payload; the standard error is left out and
        // `errorLength` stays 0.
        TranscriberError error(Kind::stopped, name, "whisper-cli was stopped by " + name + " before it finished");
        error.status = signal;
        return error;
    }
    const std::string lines = tail(errorOutput);
    TranscriberError error(Kind::exited, errorOutput,
                           "whisper-cli crashed (" + name + ") on the model " + std::filesystem::path(model).filename().string() +
                               (lines.empty() ? "" : ": " + lines));
    // Here `status` holds the signal, 11 for SIGSEGV, although exited() stores an exit status
    // under the same kind; the sentence tells them apart.
    error.status = signal;
    error.errorLength = errorLength;
    return error;
}

TranscriberError TranscriberError::noOutput(const std::string& path) {
    return {Kind::noOutput, path, "whisper-cli produced no transcript file at " + path};
}

TranscriberError TranscriberError::timedOut(int64_t seconds) {
    TranscriberError error(Kind::timedOut, "",
                           "whisper-cli did not finish within " + std::to_string(seconds) + "s and was killed — " +
                               "check the model path and that the machine is not swapping.");
    error.seconds = seconds;
    return error;
}

TranscriberError TranscriberError::cancelled() { return {Kind::cancelled, "", "cancelled"}; }

TranscriberError TranscriberError::helperEnded(int32_t status) {
    TranscriberError error(Kind::helperEnded, "",
                           "the whisper helper stopped before it answered; the next dictation starts it again");
    error.status = status;
    return error;
}

TranscriberError TranscriberError::modelRefused(const std::string& path, const std::string& reason, const std::string& detail) {
    // The parameter `detail` goes into the sentence, while the field `detail` receives `reason`;
    // swapping them would show the user the log's wording.
    return {Kind::modelRefused, reason,
            "whisper model at " + path + " refused: " + detail + " — choose a model file in the Dictation pane of the " +
                "settings (Whisper program and models), or put one into " + ModelStore::shownModelsDir() + "."};
}

}  // namespace varnoli::Transcriber
