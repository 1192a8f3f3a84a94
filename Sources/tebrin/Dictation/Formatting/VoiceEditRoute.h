#pragma once
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Settings/Config.h"

#include <functional>
#include <optional>
#include <string>

// Which endpoint, model and reasoning effort a voice edit uses: its own settings laid over the
// formatting settings, with the log line that names the route and what keeps it from being used.
namespace varnoli::VoiceEdit {

struct Route {
    std::optional<OpenAIProvider> provider;  // none: the voice edit follows the formatting backend
    std::optional<std::string> baseURL, model, effort;  // none: the formatting setting stays
    bool operator==(const Route&) const = default;
};

struct RouteProblem {
    enum class Kind { misconfigured, missingKey };
    Kind kind = Kind::misconfigured;
    std::string sentence;  // misconfigured: names the setting
    OpenAIProvider provider = OpenAIProvider::custom;  // missingKey
    std::string service;                               // missingKey
    bool operator==(const RouteProblem&) const = default;
    std::string logged() const;
};

Route route(const Config& config);
// The voice-edit model while the voice edit follows the formatting backend; none when it changes nothing.
std::optional<std::string> model(const Config& config);
// The config with the route applied.
Config routed(const Config& config);
// Whether a model name suits a provider (a Claude model only for the Anthropic API).
bool modelFits(const std::string& model, OpenAIProvider provider);
// A voice-edit model that cannot take effect on the formatting endpoint; shown as a note.
std::optional<std::string> ignoredModel(const Config& config);
bool logsRoute(const Config& config);
std::string routeLog(const Config& config);
// Why the routed OpenAI-compatible service cannot be asked; `keyStored` tells whether a keychain
// service holds a key.
std::optional<RouteProblem> routeProblem(const Config& config,
                                         const std::function<bool(const std::string&)>& keyStored);

}  // namespace varnoli::VoiceEdit
