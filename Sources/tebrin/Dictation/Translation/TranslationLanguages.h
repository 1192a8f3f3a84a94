#pragma once
#include "Platform/LanguageModel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {
class MainQueue;

// Whether this computer can translate a language pair right away: translation runs through the
// on-device language model, so a pair is ready when the model is and both languages are ones the
// model writes well. For the translator, the dictation service and the translation pane.
namespace TranslationLanguages {

enum class Status { installed, needsDownload, unsupported };

// The English name of a setting's language (as the model is told it), for the languages the model
// translates; none for any other language. Chinese is Traditional for a Taiwan, Hong Kong, Macao
// or "Hant" tag, else Simplified.
std::optional<std::string> modelLanguageName(const std::string& setting);
// Both languages are ones the model translates, so the pair can be offered at all.
bool modelTranslates(const std::string& source, const std::string& target);

// The pair's status for a state of the model: unsupported when the model does not write one of the
// languages or cannot run here; installed when it is ready; needsDownload while its file is missing
// or still downloading; none when it failed to load or is unavailable for another reason.
std::optional<Status> status(const std::string& source, const std::string& target, LanguageModelAvailability model);

// Asks the on-device model about the pair and remembers the answer; `completion` (may be empty)
// gets it on the main queue. Both settings naming the same language answer no status without asking.
void check(const std::string& source, const std::string& target, MainQueue& main,
           std::function<void(std::optional<Status>)> completion = {});
// The remembered answer for the pair; none when it was never checked or its answer was unknown.
std::optional<Status> cached(const std::string& source, const std::string& target);

}  // namespace TranslationLanguages
}  // namespace varnoli
