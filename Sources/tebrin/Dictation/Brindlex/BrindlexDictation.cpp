/*
 * Turns dictation requests into the service's JSON body and back, and reads the service's answers.
 * Small tables pair each enum value with its wire name and serve both directions, so reading and
 * writing agree. A malformed request throws with a reason, whereas a malformed answer yields no
 * result. The failure type at the end words a failure for the log and decides whether sending
 * again makes sense.
 */
#include "tebrin/Dictation/Brindlex/BrindlexDictation.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Dictation/Brindlex/BrindlexJSONFields.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace varnoli {
namespace {

using Request = BrindlexDictationRequest;
using Result = BrindlexDictationResult;
constexpr size_t longestTermSide = 100;

using BrindlexJSON::member;
using BrindlexJSON::optionalText;
constexpr auto textMember = BrindlexJSON::text;

// Matches exactly, case included. What an unknown name means is left to the caller: `decoded`
// throws, and `Result::decode` gives up on an unknown state but drops an unknown failure or
// location.
template <typename Enum, size_t N>
std::optional<Enum> named(std::string_view raw, const std::pair<Enum, const char*> (&table)[N]) {
    for (const auto& [value, name] : table)
        if (raw == name) return value;
    return std::nullopt;
}

// A value without a row comes out as an empty string, so a new enum value needs a row in its table
// as well.
template <typename Enum, size_t N>
std::string nameOf(Enum value, const std::pair<Enum, const char*> (&table)[N]) {
    for (const auto& [known, name] : table)
        if (known == value) return name;
    return {};
}

constexpr std::pair<Request::SpokenLanguage, const char*> languages[] = {{Request::SpokenLanguage::ja, "ja"},
                                                                           {Request::SpokenLanguage::en, "en"}};
constexpr std::pair<Request::FormattingPreset, const char*> presets[] = {
    {Request::FormattingPreset::standard, "standard"},
    {Request::FormattingPreset::fillerOnly, "filler_only"},
    {Request::FormattingPreset::polite, "polite"}};
constexpr std::pair<Result::State, const char*> states[] = {
    {Result::State::completed, "completed"}, {Result::State::processing, "processing"}, {Result::State::failed, "failed"}};
constexpr std::pair<Result::Failure, const char*> failures[] = {
    {Result::Failure::workerOffline, "worker_offline"},         {Result::Failure::recognitionFailed, "recognition_failed"},
    {Result::Failure::nothingRecognized, "nothing_recognized"}, {Result::Failure::rewriteFailed, "rewrite_failed"},
    {Result::Failure::aiUnavailable, "ai_unavailable"}};
constexpr std::pair<Result::AILocation, const char*> locations[] = {{Result::AILocation::gateway, "gateway"},
                                                                     {Result::AILocation::local, "local"}};

}  // namespace

std::string rawText(Request::SpokenLanguage language) { return nameOf(language, languages); }
std::string rawText(Request::FormattingPreset preset) { return nameOf(preset, presets); }
std::string rawText(Result::State state) { return nameOf(state, states); }
std::string rawText(Result::Failure failure) { return nameOf(failure, failures); }
std::optional<Request::SpokenLanguage> spokenLanguageNamed(std::string_view raw) { return named(raw, languages); }
std::optional<Request::FormattingPreset> formattingPresetNamed(std::string_view raw) { return named(raw, presets); }

// A pair is kept or dropped as a whole: if `written` has 101 characters, the term goes even though
// `spoken` fits. Exactly 100 still passes.
std::vector<Request::Term> Request::acceptableTerms(const std::vector<Term>& terms) {
    std::vector<Term> kept;
    auto fits = [](const std::string& side) {
        return !side.empty() && TranscriberText::characterCount(side) <= longestTermSide;
    };
    for (const Term& term : terms)
        if (fits(term.spoken) && fits(term.written)) kept.push_back(term);
    return kept;
}

nlohmann::json termsJSON(const std::vector<Request::Term>& terms) {
    // Starts as an array so that no terms gives [] and not null, which `termsFrom` would refuse.
    nlohmann::json list = nlohmann::json::array();
    for (const Request::Term& term : terms) list.push_back({{"spoken", term.spoken}, {"written", term.written}});
    return list;
}

std::vector<Request::Term> termsFrom(const nlohmann::json& json) {
    if (!json.is_array()) throw std::runtime_error("terms is not an array");
    std::vector<Request::Term> terms;
    for (const nlohmann::json& term : json) terms.push_back({textMember(term, "spoken"), textMember(term, "written")});
    return terms;
}

// Builds the body in two pieces: every member after `input` is dumped as an object of its own,
// then joined behind a hand-written `input`. That keeps a recording out of the JSON library.
std::string Request::encoded() const {
    const auto dump = [](const nlohmann::ordered_json& json) {
        // A text that is not UTF-8 is written with replacement characters rather than failing.
        return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    // The ordered type keeps insertion order, so the order of these assignments is the order in
    // the body.
    nlohmann::ordered_json rest;
    rest["spokenLanguage"] = rawText(spokenLanguage);
    if (formatting) rest["formatting"] = {{"preset", rawText(*formatting)}};
    if (translationTarget) rest["translation"] = {{"targetLanguage", *translationTarget}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Term& term : terms) list.push_back({{"spoken", term.spoken}, {"written", term.written}});
    rest["terms"] = std::move(list);
    // Drops the opening brace only. {"spokenLanguage":"ja","terms":[]} becomes
    // "spokenLanguage":"ja","terms":[]}, and its last brace closes the whole body.
    const std::string after = dump(rest).substr(1);
    const auto* audio = std::get_if<Audio>(&this->input);
    // A text does go through the dump, since it can hold quotes or line breaks that need escaping.
    if (!audio) return R"({"input":)" + dump({{"kind", "text"}, {"text", std::get<Text>(this->input).text}}) + "," + after;
    // One buffer of the final size, the recording's base64 written straight into it: a long
    // recording's text is never copied or escaped, and only one buffer is touched for the first time.
    const std::string head = R"({"input":{"kind":"audio","audio":")";
    // Opens with the quote that ends the base64 string; the brace after the hash closes `input`.
    const std::string tail = R"(","durationMs":)" + std::to_string(audio->durationMs) + R"(,"sha256":)" +
                             dump(audio->sha256) + "}," + after;
    // `encodedSize` must be exactly what `encodeInto` writes, because the tail is placed that far
    // past the head. Five recording bytes, for example, take eight characters with padding.
    std::string body(head.size() + Base64::encodedSize(audio->wav.size()) + tail.size(), '\0');
    char* out = std::copy(head.begin(), head.end(), body.data());
    Base64::encodeInto(audio->wav, out);
    std::copy(tail.begin(), tail.end(), out + Base64::encodedSize(audio->wav.size()));
    return body;
}

// The reverse of `encoded`. The `kind` decides which other members of `input` are read.
Request Request::decoded(const nlohmann::json& json) {
    Request request;
    const nlohmann::json& input = member(json, "input");
    const std::string kind = textMember(input, "kind");
    if (kind == "audio") {
        std::optional<std::string> wav = Base64::decode(textMember(input, "audio"));
        if (!wav) throw std::runtime_error("audio is not base64");
        request.input = Audio{std::move(*wav), BrindlexJSON::integer(input, "durationMs"), textMember(input, "sha256")};
    } else if (kind == "text") {
        request.input = Text{textMember(input, "text")};
    } else {
        throw std::runtime_error("unknown input kind " + kind);
    }
    auto language = spokenLanguageNamed(textMember(json, "spokenLanguage"));
    if (!language) throw std::runtime_error("unknown spokenLanguage");
    request.spokenLanguage = *language;
    // An absent `formatting` means none, but one that is present with an unknown preset is an
    // error, not a request without formatting. `terms` gets no such check for absence, and
    // `encoded` writes it even when empty.
    if (json.contains("formatting")) {
        auto preset = formattingPresetNamed(textMember(json.at("formatting"), "preset"));
        if (!preset) throw std::runtime_error("unknown preset");
        request.formatting = preset;
    }
    if (json.contains("translation")) request.translationTarget = textMember(json.at("translation"), "targetLanguage");
    request.terms = termsFrom(member(json, "terms"));
    return request;
}

// Only `id` and a known `state` are required. The texts are read whatever the state is, so a
// failed answer can still carry the recognized text.
std::optional<Result> Result::decode(std::string_view body) {
    const nlohmann::json json = BoundedJson::parse(body);
    try {
        Result result;
        result.id = textMember(json, "id");
        auto state = named(textMember(json, "state"), states);
        if (!state) return std::nullopt;
        result.state = *state;
        result.recognizedText = optionalText(json, "recognizedText");
        result.formattedText = optionalText(json, "formattedText");
        result.translatedText = optionalText(json, "translatedText");
        // An unknown name leaves the failure empty while the state stays failed; `logged` then
        // prints "unknown" as the reason.
        if (auto failure = optionalText(json, "failure")) result.failure = named(*failure, failures);
        if (auto location = optionalText(json, "aiLocation")) result.aiLocation = named(*location, locations);
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string BrindlexDictationFailure::logged() const {
    switch (kind) {
    case Kind::unreachable: return "unreachable: " + text;
    case Kind::server: return "failed on the server (" + (server ? rawText(*server) : std::string("unknown")) + ")";
    // For status 413 without a code this reads "rejected (HTTP 413, no code)".
    case Kind::rejected: return "rejected (HTTP " + std::to_string(status) + ", " + code.value_or("no code") + ")";
    case Kind::stillProcessing: return "still processing after the server's wait";
    case Kind::needsSignIn: return "needs a new sign-in";
    case Kind::notSignedIn: return "not signed in";
    }
    return {};
}

// Everything not named here counts as retryable, including the sign-in kinds, a wait that ran out
// and a server failure without a known reason. `is` matches only failures of kind `server`.
bool BrindlexDictationFailure::isRetryable() const {
    if (kind == Kind::rejected) return false;
    return !is(Result::Failure::nothingRecognized) && !is(Result::Failure::rewriteFailed);
}

}  // namespace varnoli
