#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexDictation.h"
#include "tebrin/Dictation/Brindlex/ServerRouting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// A dictation whose sending to the maker's service failed in a way that may pass, kept with all it
// takes to send the very same request again under its first idempotency key; or a recording that
// whisper could not recognise here, kept until a mended model can. Stored as item.json in its
// folder of the retry queue; only terminalFailure, lastFailure and attempts ever change.
struct DictationRetryItem {
    struct Kind {
        std::optional<int64_t> audioDurationMs;  // audio(durationMs:); none: text
        bool isAudio() const { return audioDurationMs.has_value(); }
        friend bool operator==(const Kind&, const Kind&) = default;
    };

    std::string id;              // the folder's name; the run makes it the idempotency key
    int64_t createdAt = 0;       // seconds since 1970; the queue's order
    Kind kind;
    std::optional<std::string> text;  // text items
    std::string idempotencyKey;
    std::optional<std::string> terminalFailure;  // refused for good: never sent again
    std::string lastFailure;
    int64_t attempts = 1;
    BrindlexDictationRequest::SpokenLanguage spokenLanguage = BrindlexDictationRequest::SpokenLanguage::ja;
    std::string language;
    BrindlexDictationRequest::FormattingPreset formattingPreset = BrindlexDictationRequest::FormattingPreset::standard;
    std::string translationTarget;
    std::vector<BrindlexDictationRequest::Term> terms;
    bool formatting = false;
    bool translation = false;
    std::vector<ServerStep> rest;
    // "whisper": a recording whose recognition on this computer failed, recognised here again
    // rather than sent (never terminal); none: an item of the maker's service.
    std::optional<std::string> recognizer;
    friend bool operator==(const DictationRetryItem&, const DictationRetryItem&) = default;

    bool recognizedHere() const { return recognizer.has_value(); }

    // lastFailure, one more attempt, and the terminal failure when sending again cannot help.
    void recordFailure(const BrindlexDictationFailure& failure);

    // Pretty-printed with sorted keys, dates in UTC to the second.
    std::string encoded() const;
    // Throws std::runtime_error with the reason when the text is not an item.
    static DictationRetryItem decoded(std::string_view json);
};

// RFC 3339 date-times to whole seconds: written in UTC with "Z"; read with "Z" or an offset.
std::string internetDateTime(int64_t secondsSince1970);
std::optional<int64_t> secondsFromInternetDateTime(std::string_view text);

}  // namespace varnoli
