#pragma once
#include "tebrin/Dictation/Translation/Translator.h"

#include <memory>
#include <string>

namespace varnoli {
namespace Transcriber {
class Cancellation;
}

// Translation on this computer: the on-device language model asked, under instructions of its
// own, for the text in the target language and nothing else. One translation runs at a time.
namespace SystemTranslationClient {

// How long a translation may take: the model may first have to be loaded from disk.
inline constexpr double timeoutSeconds = 25;

// Blocks the calling thread (never the main thread) until the model answered, the time-out passed
// or the cancellation came. Every ending is an outcome; a failure's detail is for the log and the
// user alike.
TranslationOutcome translate(const std::string& text, const std::string& source, const std::string& target,
                             const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                             double timeout = timeoutSeconds);
// Has the model read the instructions of a translation ahead (translate mode began): returns at once.
void readAhead(const std::string& source, const std::string& target);
// The model's instructions for translating from one language setting into another.
std::string instructions(const std::string& source, const std::string& target);
// Both settings name the same primary language ("auto" and an empty setting being the desktop's).
bool isSameLanguage(const std::string& source, const std::string& target);

}  // namespace SystemTranslationClient
}  // namespace varnoli
