/*
 * Decides which stages of a dictation go to the service and expresses that as an ordered list of
 * steps. plan() weighs the settings against the stages the post-processing plan asks for. steps()
 * turns its result into a list through add(), formatting before translation, and audioRequest()
 * takes a leading service step off that list so the recording's own request can do its work. The
 * functions keep no state between calls.
 */
#include "tebrin/Dictation/Brindlex/ServerRouting.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Brindlex/BrindlexJSONFields.h"
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace varnoli {
namespace {

// Trimmed, "_" read as "-", lower-cased, the first piece before "-".
std::string primaryTag(const std::string& setting) {
    std::string text = trimmed(setting);
    std::replace(text.begin(), text.end(), '_', '-');
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Skipping leading dashes keeps the first piece from being empty: "_JA_jp" becomes "-ja-jp",
    // start is 1, the next dash is at 3, and the result is "ja". Without a later dash the count is
    // huge and substr stops at the end of the text.
    size_t start = text.find_first_not_of('-');
    if (start == std::string::npos) return {};
    return text.substr(start, text.find('-', start) - start);
}

}  // namespace

nlohmann::json ServerStep::json() const {
    switch (kind) {
    case Kind::server: return {{"server", {{"formatting", formatting}, {"translation", translation}}}};
    case Kind::localFormat: return {{"localFormat", nlohmann::json::object()}};
    case Kind::localTranslate: return {{"localTranslate", nlohmann::json::object()}};
    }
    // Reached only by a kind outside the enum; the null value is one that from() rejects as not an
    // object.
    return {};
}

ServerStep ServerStep::from(const nlohmann::json& json) {
    if (!json.is_object()) throw std::runtime_error("a step is not an object");
    // Counting the three known keys refuses both an object with none of them and one that names
    // two steps at once.
    const int named = int(json.contains("server")) + int(json.contains("localFormat")) + int(json.contains("localTranslate"));
    if (named != 1) throw std::runtime_error("Invalid number of keys found, expected one.");
    if (json.contains("localFormat")) return {Kind::localFormat, false, false};
    if (json.contains("localTranslate")) return {Kind::localTranslate, false, false};
    const nlohmann::json& server = json.at("server");
    return ServerStep::server(BrindlexJSON::flag(server, "formatting"), BrindlexJSON::flag(server, "translation"));
}

std::optional<ServerLanguage> ServerRouting::spokenLanguage(const Config& config) {
    return spokenLanguageNamed(primaryTag(config.spokenLanguage));
}

ServerRoutingPlan ServerRouting::plan(const Config& config, bool usable, const TranscriptPostProcessPlan& stages) {
    if (!usable) return {};
    const bool recognize = config.serverRecognition;
    const bool format = stages.shouldFormat && config.serverFormatting;
    const bool translate = stages.shouldTranslate && config.serverTranslation;
    // Tested before the language, so a dictation that sends nothing to the service is never
    // reported as having an unsupported language.
    if (!recognize && !format && !translate) return {};
    const auto language = spokenLanguage(config);
    if (!language) return {false, false, false, std::nullopt, true};
    // Only primary tags are compared, so speech in "en-US" with output "en_GB" is "en" on both
    // sides and translation is not given to the service. steps() then makes it a local step if
    // translation is still asked for.
    if (translate && primaryTag(Config::resolvedOutputLanguage(config)) != rawText(*language))
        return {recognize, format, true, language, false};
    return {recognize, format, false, recognize || format ? language : std::nullopt, false};
}

void ServerRouting::add(std::vector<ServerStep>& steps, bool server, bool format) {
    if (!server) {
        steps.push_back({format ? ServerStep::Kind::localFormat : ServerStep::Kind::localTranslate, false, false});
        return;
    }
    // Only the last step is looked at, so stages never change order. Formatting and translation
    // both on the service become one step with both flags set; a local formatting in between keeps
    // them apart.
    if (!steps.empty() && steps.back().kind == ServerStep::Kind::server) {
        (format ? steps.back().formatting : steps.back().translation) = true;
        return;
    }
    steps.push_back(ServerStep::server(format, !format));
}

std::vector<ServerStep> ServerRouting::steps(const ServerRoutingPlan& plan, bool formats, bool translates) {
    std::vector<ServerStep> steps;
    if (formats) add(steps, plan.formatsOnServer, true);
    if (translates) add(steps, plan.translatesOnServer, false);
    return steps;
}

ServerRouting::AudioRequest ServerRouting::audioRequest(const std::vector<ServerStep>& steps) {
    // A service step behind a local one stays in the list, because it has to work on the text that
    // the local step produces.
    if (steps.empty() || steps.front().kind != ServerStep::Kind::server) return {false, false, steps};
    return {steps.front().formatting, steps.front().translation, {steps.begin() + 1, steps.end()}};
}

std::vector<BrindlexDictationRequest::Term> ServerRouting::terms(const DictionaryDocument& dictionary) {
    std::vector<BrindlexDictationRequest::Term> terms;
    // An entry without a misheard form is sent with its correct spelling on both sides.
    for (const DictionaryEntry& entry : dictionary.entries)
        if (entry.enabled && !entry.correct.empty())
            terms.push_back({entry.misheard.empty() ? entry.correct : entry.misheard, entry.correct});
    return BrindlexDictationRequest::acceptableTerms(terms);
}

}  // namespace varnoli
