#pragma once
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"
#include "tebrin/Dictation/Recognition/TranscriberError.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// What one dictation run reports while it works and what it gives back.
namespace varnoli::DictationRun {

// The progress of a run. The run reports the first five; the dictation service sets `finishing`
// once the run has returned.
enum class Step { recognition, recheck, formatting, translating, server, finishing };

std::string_view rawValue(Step step);
std::optional<Step> parseStep(std::string_view raw);  // exactly the six case names

// The current step of a running dictation, written on the work queue and read on the main thread.
class StepBox {
public:
    void set(Step step) {
        std::lock_guard guard(lock_);
        current_ = step;
    }
    Step current() const {
        std::lock_guard guard(lock_);
        return current_;
    }

private:
    mutable std::mutex lock_;
    Step current_ = Step::recognition;
};

// The run produced text.
struct Transcript {
    TranscriptResult recognized;             // after the question recheck
    std::string replaced;                    // after the text rules, before formatting
    DictationPostProcess::Result processed;  // after formatting, translation and the last layer
    friend bool operator==(const Transcript&, const Transcript&) = default;
};

// What made a run fail: the whisper transcriber's error, the platform recogniser's failure, or
// anything else a recogniser threw.
using Error = std::variant<Transcriber::TranscriberError, AppleFailure, std::runtime_error>;
std::string describe(const Error& error);

// The run produced no text: how it ended, and the error behind it when there is one.
struct Ended {
    RecognitionRoutingDecision::Ending ending;
    std::optional<Error> error;
};

struct Outcome {
    std::variant<Transcript, Ended> value;

    static Outcome transcript(Transcript transcript) { return {std::move(transcript)}; }
    static Outcome ending(RecognitionRoutingDecision::Ending ending, std::optional<Error> error = std::nullopt) {
        return {Ended{std::move(ending), std::move(error)}};
    }
    const Transcript* transcript() const { return std::get_if<Transcript>(&value); }
    const Ended* ended() const { return std::get_if<Ended>(&value); }
};

}  // namespace varnoli::DictationRun
