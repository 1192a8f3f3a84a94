/*
 * Turns a kept dictation into the JSON of its item.json and back, and records failed attempts on
 * it. Writing leaves out optional members that are empty; reading throws on the first member that
 * is missing, unknown or contradictory, so a half-valid item never comes out. Times pass through a
 * pair of RFC 3339 helpers that work in whole seconds and UTC.
 */
#include "tebrin/Dictation/Brindlex/DictationRetryItem.h"

#include "Platform/BoundedJson.h"
#include "tebrin/Dictation/Brindlex/BrindlexJSONFields.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace varnoli {
namespace {

using BrindlexJSON::optionalText;
constexpr auto required = BrindlexJSON::member;
constexpr auto requiredText = BrindlexJSON::text;
constexpr auto requiredInteger = BrindlexJSON::integer;
constexpr auto requiredFlag = BrindlexJSON::flag;

// The comparison is true when both members are there or both are missing. {"audio": {"durationMs":
// 1500}} gives a recording of 1500 ms; {"text": {}} gives the default Kind, whose empty duration
// means text.
DictationRetryItem::Kind kindFrom(const nlohmann::json& json) {
    if (!json.is_object() || json.contains("audio") == json.contains("text"))
        throw std::runtime_error("kind holds neither or both of audio and text");
    if (json.contains("text")) return {};
    return {requiredInteger(json.at("audio"), "durationMs")};
}

}  // namespace

// 0 gives "1970-01-01T00:00:00Z". gmtime_r fills the caller's struct, so threads do not share a
// buffer as with gmtime.
std::string internetDateTime(int64_t seconds) {
    const std::time_t time = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Reads the fixed 19 characters up to the seconds, then the zone. Fractions of a second are
// refused, because what follows the seconds must be a zone.
std::optional<int64_t> secondsFromInternetDateTime(std::string_view text) {
    int year, month, day, hour, minute, second, consumed = 0;
    const std::string copy(text);
    // %n reports how far the scan came; 19 rules out short fields, such as a one-digit month,
    // which %2d alone would accept.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    // Second 60 is allowed for leap seconds; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    int64_t offset = 0;
    const std::string_view zone = text.substr(19);
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int hours = 0, minutes = 0, used = 0;
        if (std::sscanf(copy.c_str() + 20, "%2d:%2d%n", &hours, &minutes, &used) != 2 || used != 5) return std::nullopt;
        // Local time is ahead of UTC by a positive offset, so it is subtracted at the end:
        // 09:00:00+09:00 has offset 32400 and gives 00:00:00 UTC.
        offset = (zone[0] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
    } else if (zone != "Z" && zone != "z") {
        return std::nullopt;
    }
    std::tm utc{};
    // struct tm counts years from 1900 and months from 0.
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return int64_t(timegm(&utc)) - offset;
}

// Once set, `terminalFailure` keeps the queue from sending this item again.
void DictationRetryItem::recordFailure(const BrindlexDictationFailure& failure) {
    lastFailure = failure.logged();
    attempts += 1;
    if (!failure.isRetryable()) terminalFailure = lastFailure;
}

std::string DictationRetryItem::encoded() const {
    nlohmann::json json;
    json["id"] = id;
    json["createdAt"] = internetDateTime(createdAt);
    // `kind` tells by its single member what the item is; the words of a text item stand in the
    // separate top-level "text".
    json["kind"] = kind.isAudio() ? nlohmann::json{{"audio", {{"durationMs", *kind.audioDurationMs}}}}
                                  : nlohmann::json{{"text", nlohmann::json::object()}};
    if (text) json["text"] = *text;
    json["idempotencyKey"] = idempotencyKey;
    if (terminalFailure) json["terminalFailure"] = *terminalFailure;
    json["lastFailure"] = lastFailure;
    json["attempts"] = attempts;
    json["spokenLanguage"] = rawText(spokenLanguage);
    json["language"] = language;
    json["formattingPreset"] = rawText(formattingPreset);
    json["translationTarget"] = translationTarget;
    json["terms"] = termsJSON(terms);
    json["formatting"] = formatting;
    json["translation"] = translation;
    json["rest"] = nlohmann::json::array();
    for (const ServerStep& step : rest) json["rest"].push_back(step.json());
    if (recognizer) json["recognizer"] = *recognizer;
    // Invalid UTF-8 in a text is replaced here, as the default handler would throw and the
    // dictation could not be kept.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

DictationRetryItem DictationRetryItem::decoded(std::string_view text) {
    const nlohmann::json json = BoundedJson::parse(text);
    if (!json.is_object()) throw std::runtime_error("not a JSON object");
    DictationRetryItem item;
    item.id = requiredText(json, "id");
    auto created = secondsFromInternetDateTime(requiredText(json, "createdAt"));
    if (!created) throw std::runtime_error("createdAt is not an ISO 8601 date");
    item.createdAt = *created;
    item.kind = kindFrom(required(json, "kind"));
    item.text = optionalText(json, "text");
    item.idempotencyKey = requiredText(json, "idempotencyKey");
    item.terminalFailure = optionalText(json, "terminalFailure");
    item.lastFailure = requiredText(json, "lastFailure");
    item.attempts = requiredInteger(json, "attempts");
    auto language = spokenLanguageNamed(requiredText(json, "spokenLanguage"));
    if (!language) throw std::runtime_error("unknown spokenLanguage");
    item.spokenLanguage = *language;
    item.language = requiredText(json, "language");
    auto preset = formattingPresetNamed(requiredText(json, "formattingPreset"));
    if (!preset) throw std::runtime_error("unknown formattingPreset");
    item.formattingPreset = *preset;
    item.translationTarget = requiredText(json, "translationTarget");
    item.terms = termsFrom(required(json, "terms"));
    item.formatting = requiredFlag(json, "formatting");
    item.translation = requiredFlag(json, "translation");
    const nlohmann::json& rest = required(json, "rest");
    if (!rest.is_array()) throw std::runtime_error("rest is not an array");
    for (const nlohmann::json& step : rest) item.rest.push_back(ServerStep::from(step));
    item.recognizer = optionalText(json, "recognizer");
    // Any recognizer present makes the queue recognise the item here, so an unknown name or an
    // item without a recording must not get through.
    if (item.recognizer && *item.recognizer != "whisper") throw std::runtime_error("unknown recognizer");
    if (item.recognizer && !item.kind.isAudio()) throw std::runtime_error("a recognizer without a recording");
    return item;
}

}  // namespace varnoli
