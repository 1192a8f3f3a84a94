#pragma once
#include "tebrin/Dictation/Translation/Translator.h"

#include <functional>
#include <memory>
#include <string>

namespace varnoli {
class MainQueue;
namespace Transcriber {
class Cancellation;
}

// The desktop's on-device translation service. No Linux desktop offers one, so a translation
// fails at once with the reason and a language download has nothing to fetch.
namespace SystemTranslationClient {

// The detail of every translation asked of this system.
inline constexpr const char* unavailableDetail = "on-device translation is not available on this system";

TranslationOutcome translate(const std::string& text, const std::string& source, const std::string& target,
                             const std::shared_ptr<Transcriber::Cancellation>& cancellation);
// Prepares the pair; `completion` runs on the main queue once the pair's status was checked again.
void downloadLanguages(const std::string& source, const std::string& target, MainQueue& main,
                       std::function<void()> completion);
// Both settings name the same primary language ("auto" and an empty setting being the desktop's).
bool isSameLanguage(const std::string& source, const std::string& target);

}  // namespace SystemTranslationClient
}  // namespace varnoli
