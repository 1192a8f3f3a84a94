#pragma once
#include <functional>
#include <optional>
#include <string>

namespace varnoli {
class MainQueue;

// Whether the translation service can translate a language pair right away, for the translator
// and the dictation service.
namespace TranslationLanguages {

enum class Status { installed, needsDownload, unsupported };

// Asks about the pair in the background; `completion` (may be empty) gets the answer on the main
// queue. This system has no translation service to ask: every check answers no status, as a
// system without the service does, and nothing is remembered.
void check(const std::string& source, const std::string& target, MainQueue& main,
           std::function<void(std::optional<Status>)> completion = {});
// The remembered answer for the pair: none, since no check ever had an answer to remember.
std::optional<Status> cached(const std::string& source, const std::string& target);

}  // namespace TranslationLanguages
}  // namespace varnoli
