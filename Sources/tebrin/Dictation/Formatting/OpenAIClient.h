#pragma once
#include "tebrin/Dictation/Common/FormatOutcome.h"
#include "tebrin/Dictation/Formatting/FormatHTTP.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

// Which service a base URL reaches: the public OpenAI API, the Anthropic API's compatible
// endpoint, or any other compatible server.
enum class OpenAIProvider { chatgpt, claude, custom };

namespace OpenAIProviders {
inline constexpr std::array<OpenAIProvider, 3> all{OpenAIProvider::chatgpt, OpenAIProvider::claude, OpenAIProvider::custom};
inline constexpr const char* openAIHost = "api.openai.com";
inline constexpr const char* anthropicHost = "api.anthropic.com";
// "chatgpt", "claude", "other".
std::string settingsValue(OpenAIProvider provider);
std::optional<OpenAIProvider> fromSettingsValue(const std::string& value);
// Compared with the lower-cased host of the URL exactly; no host gives `custom`.
OpenAIProvider detect(const std::string& baseURL);
// The lower-cased host of a URL text; none when it has none.
std::optional<std::string> host(const std::string& url);
// Where the key of the service at a base URL is kept in the keychain. The two public APIs have
// their own items (account "token"); any other service's key is kept for its host alone (service
// "varnoli-custom", account the host), so a key typed for one server is never sent to another
// whose address is typed later.
struct KeyItem {
    std::string service;
    std::string account;   // given to a new item
    bool perHost = false;  // look-ups count only the item of this account
    std::optional<std::string> lookupAccount() const { return perHost ? std::optional(account) : std::nullopt; }
};
KeyItem keyItem(const std::string& baseURL);
// A service on this computer (a loopback host: 127.0.0.0/8, [::1], localhost), which usually has
// no key: its requests go without one when none is stored.
bool isOnThisComputer(const std::string& baseURL);
}  // namespace OpenAIProviders

// One transcript with a system prompt sent to a chat-completions endpoint of the OpenAI wire
// format. It copes with the providers' differences without asking the user: the token-limit
// member by provider, `temperature` and `thinking` dropped or changed once a model refuses them
// (remembered for the rest of the run), one retry after a transient failure, reasoning blocks
// stripped from the answer. Blocks its thread.
struct OpenAIClient {
    std::string baseURL;
    std::string token;
    std::string model;
    int64_t maxTokens = 8192;
    std::string systemPrompt;
    double timeout = 60;
    std::string traceID;
    bool disablesThinking = false;
    std::string reasoningEffort = "default";
    std::optional<std::string> purpose;
    std::shared_ptr<Transcriber::Cancellation> cancellation;

    FormatOutcome format(const std::string& text) const;

    // The chat-completions URL of a base URL; none when it is empty, not http(s), has no host, or
    // is plain http to anything but this machine (the key would cross the network in the clear).
    static std::optional<std::string> endpoint(const std::string& base);
    // Whether a failure is a 400 whose message names the parameter, in any case.
    static bool refuses(const FormatHTTP::Failure& failure, const std::string& word);
    static bool refusesTemperature(const FormatHTTP::Failure& failure) { return refuses(failure, "temperature"); }
    // The two values tried for the `thinking` member, in order.
    static constexpr std::array<const char*, 2> thinkingOffTypes{"disabled", "between_tools"};
    // The outcome of a 200 answer's body, and the model that served it when the answer names one.
    struct Answer {
        FormatOutcome outcome;
        std::optional<std::string> servedModel;
    };
    static Answer answerOf(const std::string& body, int64_t maxTokens);
    // Forgets every refused parameter (the memory otherwise lasts as long as the process).
    static void forgetRefusals();

private:
    std::optional<FormatHTTP::Completed> send(const std::string& url, const std::string& text, OpenAIProvider provider,
                                              bool withTemperature, int thinkingStep, int& attempts) const;
};

}  // namespace varnoli
