#include "tebrin/Dictation/Formatting/VoiceEditRoute.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"

#include <algorithm>

namespace varnoli::VoiceEdit {
namespace {

const char* const anthropicBaseURL = "https://api.anthropic.com/v1";

bool resolvesToOpenAI(const Config& config) { return resolveBackend(config.formatBackend) == "openai"; }

std::string settingWord(const std::optional<OpenAIProvider>& provider) {
    return provider ? OpenAIProviders::settingsValue(*provider) : "same";
}

}  // namespace

std::string RouteProblem::logged() const {
    if (kind == Kind::misconfigured) return sentence;
    return "no API key for " + OpenAIProviders::settingsValue(provider) + " in the keychain (service '" + service + "')";
}

bool modelFits(const std::string& model, OpenAIProvider provider) {
    const std::string m = lowercasedASCII(trimmed(model));
    if (m.empty() || provider == OpenAIProvider::custom) return true;
    return m.starts_with("claude") == (provider == OpenAIProvider::claude);
}

std::optional<std::string> model(const Config& config) {
    const std::string m = trimmed(config.voiceEditModel);
    if (m.empty() || m == config.openaiModel || !resolvesToOpenAI(config)) return std::nullopt;
    if (!modelFits(m, OpenAIProviders::detect(config.openaiBaseURL))) return std::nullopt;
    return m;
}

Route route(const Config& config) {
    Route r;
    r.provider = OpenAIProviders::fromSettingsValue(config.voiceEditProvider);
    if (r.provider == OpenAIProvider::chatgpt) r.baseURL = Config::defaultOpenAIBaseURL;
    if (r.provider == OpenAIProvider::claude) r.baseURL = anthropicBaseURL;
    if (r.provider == OpenAIProvider::custom) r.baseURL = trimmed(config.voiceEditBaseURL);
    if (r.provider) {
        std::string m = trimmed(config.voiceEditModel);
        if (m.empty() && r.provider == OpenAIProvider::chatgpt) m = "gpt-5-nano";
        if (m.empty() && r.provider == OpenAIProvider::claude) m = "claude-haiku-5-5";
        r.model = m;
    } else {
        r.model = model(config);
    }
    const auto& efforts = Config::validOpenAIReasoningEfforts;
    if (config.voiceEditReasoningEffort != "same" &&
        std::find(efforts.begin(), efforts.end(), config.voiceEditReasoningEffort) != efforts.end())
        r.effort = config.voiceEditReasoningEffort;
    return r;
}

Config routed(const Config& config) {
    const Route r = route(config);
    Config c = config;
    if (r.provider) c.formatBackend = "openai";
    if (r.baseURL) c.openaiBaseURL = *r.baseURL;
    if (r.model) c.openaiModel = *r.model;
    if (r.effort) c.openaiReasoningEffort = *r.effort;
    return c;
}

std::optional<std::string> ignoredModel(const Config& config) {
    const std::string m = trimmed(config.voiceEditModel);
    if (m.empty() || OpenAIProviders::fromSettingsValue(config.voiceEditProvider) || !resolvesToOpenAI(config))
        return std::nullopt;
    if (modelFits(m, OpenAIProviders::detect(config.openaiBaseURL))) return std::nullopt;
    return m;
}

bool logsRoute(const Config& config) {
    const Route r = route(config);
    return r.provider || r.baseURL || r.model || r.effort || ignoredModel(config);
}

std::string routeLog(const Config& config) {
    const Route r = route(config);
    const Config c = routed(config);
    const std::string provider = "provider=" + settingWord(r.provider);
    if (!resolvesToOpenAI(c)) return provider + " backend=" + resolveBackend(c.formatBackend);
    std::string line = provider + " via=" + OpenAIProviders::settingsValue(OpenAIProviders::detect(c.openaiBaseURL)) +
                       " model=" + c.openaiModel + " effort=" + c.openaiReasoningEffort;
    if (const auto ignored = ignoredModel(config)) line += " ignored_model=" + *ignored;
    return line;
}

std::optional<RouteProblem> routeProblem(const Config& config,
                                         const std::function<bool(const std::string&)>& keyStored) {
    const Route r = route(config);
    const Config c = routed(config);
    if (!resolvesToOpenAI(c)) return std::nullopt;
    if (r.provider == OpenAIProvider::custom) {
        if (c.openaiBaseURL.empty())
            return RouteProblem{RouteProblem::Kind::misconfigured,
                                "voice_edit_provider is 'other' but voice_edit_base_url is empty", {}, {}};
        if (trimmed(c.openaiModel).empty())
            return RouteProblem{RouteProblem::Kind::misconfigured,
                                "voice_edit_provider is 'other' but voice_edit_model is empty", {}, {}};
    }
    const OpenAIProvider detected = OpenAIProviders::detect(c.openaiBaseURL);
    const std::string service = OpenAIProviders::keyItem(c.openaiBaseURL).service;
    if (keyStored(service) || OpenAIProviders::isOnThisComputer(c.openaiBaseURL)) return std::nullopt;
    return RouteProblem{RouteProblem::Kind::missingKey, {}, detected, service};
}

}  // namespace varnoli::VoiceEdit
