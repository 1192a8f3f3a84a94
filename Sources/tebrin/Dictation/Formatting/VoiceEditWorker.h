#pragma once
#include "tebrin/Dictation/Common/FormatOutcome.h"
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"
#include "tebrin/Dictation/Formatting/VoiceEditCapture.h"
#include "tebrin/Settings/Config.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {
class Readings;
namespace Transcriber {
class Cancellation;
}
}  // namespace varnoli

// What one voice edit decides once its instruction is heard: the word dictionary's own answer, or
// the model's, asked at most twice (once more after a shortened reading, once more after the
// selected word came back), checked before anything is typed. Runs off the main thread.
namespace varnoli::VoiceEdit {

struct Job {
    std::string instruction;
    Target target;
    std::optional<std::string> context;
    std::vector<std::string> rejected;    // words already tried at this spot
    std::optional<std::string> original;  // the word first selected at this spot
    Config routed;                        // the settings with the voice edit's route applied
};

struct Outcome {
    enum class Kind {
        typeAnswer,   // type `answer` over the selection
        misheard,     // the reading stayed much shorter than the word
        noOtherWord,  // no other word is left for the spot
        unchanged,    // the answer is the selection as it was
        failed,       // no usable answer; `message` is the text key to show instead of the general one
        misconfigured,  // the service cannot be asked; `message` is the logged sentence
    };
    Kind kind = Kind::failed;
    std::string answer;
    std::optional<std::string> message;
    bool operator==(const Outcome&) const = default;
};

// The service's reply to one message, or the sentence that says why it could not be asked.
struct Asked {
    std::optional<FormatOutcome> outcome;
    std::string misconfigured;
};
// Sends a user message with a system prompt to the routed service.
using Ask = std::function<Asked(const std::string& message, const std::string& systemPrompt)>;

// The system prompt of a request: the fixed prompt with the misreading-fix and spoken-punctuation
// blocks of the settings' language.
std::string requestPrompt(const Config& config);
// The language part of the spoken language ("ja" of "ja-JP"); empty for none.
std::string baseLanguage(const Config& config);

Outcome decide(const Job& job, const std::vector<DictionaryEntry>& entries, Readings& readings, const Ask& ask);

// Sends to the routed OpenAI-compatible service (key from the keychain) or the on-device model.
// `quitting` ends the request when the program quits.
Asked askService(const Config& routed, const std::string& message, const std::string& systemPrompt,
                 const std::shared_ptr<Transcriber::Cancellation>& quitting);

}  // namespace varnoli::VoiceEdit
