#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexDictation.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace varnoli {

struct Config;
struct DictionaryDocument;
struct TranscriptPostProcessPlan;

// The two languages the maker's service takes.
using ServerLanguage = BrindlexDictationRequest::SpokenLanguage;

// Which stages of one dictation go to the maker's service.
struct ServerRoutingPlan {
    bool recognizesOnServer = false;
    bool formatsOnServer = false;
    bool translatesOnServer = false;
    std::optional<ServerLanguage> spokenLanguage;  // none when nothing goes to the service
    bool unsupportedLanguage = false;  // the service would be used, but the language is neither ja nor en
    friend bool operator==(const ServerRoutingPlan&, const ServerRoutingPlan&) = default;
};

// One post-recognition step: a request to the service (formatting and/or translation), or a local
// formatting or translation.
struct ServerStep {
    enum class Kind { server, localFormat, localTranslate };
    Kind kind = Kind::localFormat;
    bool formatting = false;   // server steps only
    bool translation = false;  // server steps only
    friend bool operator==(const ServerStep&, const ServerStep&) = default;

    static ServerStep server(bool formatting, bool translation) { return {Kind::server, formatting, translation}; }
    // {"server": {"formatting": f, "translation": t}}, {"localFormat": {}} or {"localTranslate": {}}.
    nlohmann::json json() const;
    // Throws std::runtime_error with the reason when the object is not one step.
    static ServerStep from(const nlohmann::json& json);
};

// Which stages go to the service, in which steps, and what a request carries of the settings and
// the word dictionary. Pure functions.
namespace ServerRouting {

ServerRoutingPlan plan(const Config& config, bool usable, const TranscriptPostProcessPlan& stages);
std::vector<ServerStep> steps(const ServerRoutingPlan& plan, bool formats, bool translates);
// Appends a formatting (`format`) or translation stage; a service stage merges into a directly
// preceding service step, a local stage becomes localFormat or localTranslate.
void add(std::vector<ServerStep>& steps, bool server, bool format);

// What the recording's own request also does, and the steps left after it.
struct AudioRequest {
    bool formatting = false;
    bool translation = false;
    std::vector<ServerStep> rest;
    friend bool operator==(const AudioRequest&, const AudioRequest&) = default;
};
AudioRequest audioRequest(const std::vector<ServerStep>& steps);

std::optional<ServerLanguage> spokenLanguage(const Config& config);
std::vector<BrindlexDictationRequest::Term> terms(const DictionaryDocument& dictionary);

}  // namespace ServerRouting
}  // namespace varnoli
