#include "tebrin/Dictation/Formatting/OpenAIClient.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace varnoli {
namespace {

// What models at an endpoint refused, for the rest of the run; keys are endpoint + "|" + model.
struct Refusals {
    std::mutex lock;
    std::set<std::string> temperature;
    std::map<std::string, int> thinkingStep;
};
Refusals& refusals() {
    static Refusals shared;
    return shared;
}

std::string clientOneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

size_t clientCharacters(const std::string& text) { return SplitText(text).size(); }

bool isLoopbackHost(std::string host) {
    host = lowercasedASCII(host);
    if (host == "localhost" || host == "[::1]") return true;
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

FormatOutcome fallbackOf(const char* key, const std::vector<std::string>& arguments = {}) {
    return FormatOutcome::fallback(FormatReason::fromKey(key, arguments));
}

// The outcome of a failure no changed parameter can mend.
FormatOutcome finalFailure(FormatHTTP::Failure failure) {
    if (failure.status == 401)
        return FormatOutcome::fallbackLoud(failure.reason, L10n::localized("dictation.error.openai.keyInvalid"));
    if (failure.code && (*failure.code == "daily_token_limit_exceeded" || *failure.code == "quota_exceeded")) {
        FormatReason reason = failure.reason;
        reason.logged += " [code: " + *failure.code + "]";
        reason.shown += " [code: " + *failure.code + "]";
        return FormatOutcome::fallbackLoud(reason, L10n::localized("dictation.error.openai.quotaExceeded"));
    }
    return FormatOutcome::fallback(failure.reason);
}

std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

namespace OpenAIProviders {

std::string settingsValue(OpenAIProvider provider) {
    switch (provider) {
    case OpenAIProvider::chatgpt: return "chatgpt";
    case OpenAIProvider::claude: return "claude";
    case OpenAIProvider::custom: break;
    }
    return "other";
}

std::optional<OpenAIProvider> fromSettingsValue(const std::string& value) {
    for (OpenAIProvider provider : all)
        if (settingsValue(provider) == value) return provider;
    return std::nullopt;
}

std::optional<std::string> host(const std::string& url) {
    auto parts = UrlComponents::parse(trimmed(url));
    if (!parts || !parts->host || parts->host->empty()) return std::nullopt;
    return lowercasedASCII(*parts->host);
}

OpenAIProvider detect(const std::string& baseURL) {
    const auto found = host(baseURL);
    if (found == openAIHost) return OpenAIProvider::chatgpt;
    if (found == anthropicHost) return OpenAIProvider::claude;
    return OpenAIProvider::custom;
}

KeyItem keyItem(const std::string& baseURL) {
    switch (detect(baseURL)) {
    case OpenAIProvider::chatgpt: return {"varnoli-openai", "token"};
    case OpenAIProvider::claude: return {"varnoli-anthropic", "token"};
    case OpenAIProvider::custom: break;
    }
    return {"varnoli-custom", host(baseURL).value_or(""), true};
}

bool isOnThisComputer(const std::string& baseURL) {
    const auto found = host(baseURL);
    return found && isLoopbackHost(*found);
}

}  // namespace OpenAIProviders

std::optional<std::string> OpenAIClient::endpoint(const std::string& base) {
    std::string url = trimmed(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.empty()) return std::nullopt;
    url += "/chat/completions";
    auto parts = UrlComponents::parse(url);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
    if (*parts->scheme == "https") return url;
    if (*parts->scheme == "http" && isLoopbackHost(*parts->host)) return url;
    return std::nullopt;
}

bool OpenAIClient::refuses(const FormatHTTP::Failure& failure, const std::string& word) {
    return failure.status == 400 && failure.message &&
           lowercasedASCII(*failure.message).find(lowercasedASCII(word)) != std::string::npos;
}

void OpenAIClient::forgetRefusals() {
    std::lock_guard guard(refusals().lock);
    refusals().temperature.clear();
    refusals().thinkingStep.clear();
}

std::optional<FormatHTTP::Completed> OpenAIClient::send(const std::string& url, const std::string& text,
                                                        OpenAIProvider provider, bool withTemperature, int thinkingStep,
                                                        int& attempts) const {
    nlohmann::json body = {
        {"model", model},
        {provider == OpenAIProvider::chatgpt ? "max_completion_tokens" : "max_tokens", maxTokens},
        {"stream", false},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", systemPrompt}},
                                            {{"role", "user"}, {"content", text}}})}};
    if (withTemperature) body["temperature"] = 0.2;
    if (thinkingStep < 2) body["thinking"] = {{"type", thinkingOffTypes[size_t(thinkingStep)]}};
    if (!reasoningEffort.empty() && reasoningEffort != "default") body["reasoning_effort"] = reasoningEffort;
    FormatHTTP::Request request;
    request.url = url;
    // No key, no Authorization header: a server on this computer takes the request as it is.
    request.headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) request.headers.insert(request.headers.begin(), {"Authorization", "Bearer " + token});
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    for (int attempt = 1;; ++attempt) {
        ++attempts;
        appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=openai attempt=" + std::to_string(attempts) +
                                         " temperature=" + (withTemperature ? "true" : "false") +
                                         (thinkingStep < 2 ? std::string(" thinking=") + thinkingOffTypes[size_t(thinkingStep)] : ""));
        FormatHTTP::Attempt answer = FormatHTTP::send(request, timeout, "OpenAI-compatible API", traceID, cancellation);
        if (auto* ok = std::get_if<FormatHTTP::Ok>(&answer)) return FormatHTTP::Completed{std::move(*ok)};
        if (auto* retry = std::get_if<FormatHTTP::Retryable>(&answer); retry && attempt == 1) {
            appLog().log(LogLevel::warn, retry->failure.reason.logged + " — retrying once in 1s");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (auto* retry = std::get_if<FormatHTTP::Retryable>(&answer)) return FormatHTTP::Completed{std::move(retry->failure)};
        return FormatHTTP::Completed{std::move(std::get<FormatHTTP::Fatal>(answer).failure)};
    }
}

FormatOutcome OpenAIClient::format(const std::string& text) const {
    const std::string t = trimmed(text);
    if (t.empty()) return FormatOutcome::fallback(FormatReason::fixed("empty transcript"));
    const auto url = endpoint(baseURL);
    if (!url) return fallbackOf("dictation.error.openai.badBaseURL", {baseURL});

    const auto started = std::chrono::steady_clock::now();
    const OpenAIProvider provider = OpenAIProviders::detect(baseURL);
    std::string outcomeWord = "fallback";
    int attempts = 0;
    appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=openai event=start model=" + model +
                                     " input_chars=" + std::to_string(clientCharacters(t)) + " prompt_chars=" +
                                     std::to_string(clientCharacters(systemPrompt)) + " effort=" + reasoningEffort +
                                     " provider=" + OpenAIProviders::settingsValue(provider) +
                                     (purpose ? " purpose=" + *purpose : ""));
    struct EndLine {
        const OpenAIClient& client;
        std::chrono::steady_clock::time_point started;
        const int& attempts;
        const std::string& outcome;
        ~EndLine() {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            appLog().log(LogLevel::info, "dictation-latency id=" + client.traceID + " stage=openai event=end elapsed_ms=" +
                                             clientOneDecimal(ms) + " attempts=" + std::to_string(attempts) +
                                             " outcome=" + outcome);
        }
    } endLine{*this, started, attempts, outcomeWord};

    const std::string key = *url + "|" + model;
    const auto wallStart = std::chrono::system_clock::now();
    bool withTemperature = false;
    int thinkingStep = 2;
    if (provider != OpenAIProvider::chatgpt) {
        std::lock_guard guard(refusals().lock);
        withTemperature = !refusals().temperature.contains(key);
        if (disablesThinking) thinkingStep = refusals().thinkingStep.contains(key) ? refusals().thinkingStep[key] : 0;
    }
    auto completed = send(*url, t, provider, withTemperature, thinkingStep, attempts);
    if (!completed) return fallbackOf("dictation.error.request.cannotEncodeBody");
    while (auto* failure = std::get_if<FormatHTTP::Failure>(&*completed)) {
        if (withTemperature && refusesTemperature(*failure)) {
            {
                std::lock_guard guard(refusals().lock);
                refusals().temperature.insert(key);
            }
            appLog().log(LogLevel::info, model + " does not take `temperature` — sending without it for the rest of this run");
            withTemperature = false;
        } else if (thinkingStep < 2 && refuses(*failure, "thinking")) {
            appLog().log(LogLevel::info, model + " refused thinking=" + thinkingOffTypes[size_t(thinkingStep)] + " — " +
                                             (thinkingStep == 0 ? "trying between_tools" : "sending no `thinking`") +
                                             " for the rest of this run");
            ++thinkingStep;
            std::lock_guard guard(refusals().lock);
            refusals().thinkingStep[key] = thinkingStep;
        } else {
            return finalFailure(std::move(*failure));
        }
        completed = send(*url, t, provider, withTemperature, thinkingStep, attempts);
        if (!completed) return fallbackOf("dictation.error.request.cannotEncodeBody");
    }

    Answer answer = answerOf(std::get<FormatHTTP::Ok>(*completed).body, maxTokens);
    if (!answer.outcome.formattedText()) return answer.outcome;
    const std::string& formatted = *answer.outcome.formattedText();
    const std::string served = answer.servedModel.value_or(model);
    const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - wallStart).count();
    appLog().log(LogLevel::info, "formatted via " + served + " in " + clientOneDecimal(seconds) + "s");
    outcomeWord = "formatted";
    appLog().log(LogLevel::info, "dictation-latency id=" + traceID + " stage=openai served_model=" + served +
                                     " output_chars=" + std::to_string(clientCharacters(formatted)));
    return answer.outcome;
}

OpenAIClient::Answer OpenAIClient::answerOf(const std::string& body, int64_t maxTokens) {
    const nlohmann::json answer = BoundedJson::parse(body);
    if (answer.is_discarded() || !answer.is_object()) return {fallbackOf("dictation.error.openai.unparseableJSON"), {}};
    auto choices = answer.find("choices");
    if (choices == answer.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return {fallbackOf("dictation.error.openai.noChoices"), {}};
    const nlohmann::json& choice = (*choices)[0];
    if (textMember(choice, "finish_reason") == "length")
        return {fallbackOf("dictation.error.openai.maxTokens", {std::to_string(maxTokens)}), {}};
    static const nlohmann::json noMessage = nlohmann::json::object();
    auto messageIt = choice.find("message");
    const nlohmann::json& message = messageIt != choice.end() && messageIt->is_object() ? *messageIt : noMessage;
    const bool hasReasoning = !trimmed(textMember(message, "reasoning_content").value_or("")).empty();
    auto content = textMember(message, "content");
    if (!content)
        return {fallbackOf(hasReasoning ? "dictation.error.openai.reasoningOnly" : "dictation.error.openai.noMessageContent"),
                {}};
    std::string formatted = trimmed(*content);
    if (formatted.starts_with("<think>"))
        if (auto close = formatted.find("</think>"); close != std::string::npos) formatted = formatted.substr(close + 8);
    formatted = trimmed(formatted);
    if (formatted.empty())
        return {fallbackOf(hasReasoning ? "dictation.error.openai.reasoningOnly" : "dictation.error.openai.emptyText"), {}};
    return {FormatOutcome::formatted(std::move(formatted)), textMember(answer, "model")};
}

}  // namespace varnoli
