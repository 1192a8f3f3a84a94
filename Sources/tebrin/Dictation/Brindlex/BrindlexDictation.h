#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoli {

// The input of a request: a recording, or a text to format or translate.
// A recording is kept as its bytes and written as base64 only into the body, so a long recording's
// text is made once, in the buffer that is sent.
struct BrindlexDictationAudio {
    std::string wav;  // the whole WAV file; on the wire standard base64 with padding
    int64_t durationMs = 0;
    std::string sha256;  // 64 lower-case hex digits of the same bytes
    friend bool operator==(const BrindlexDictationAudio&, const BrindlexDictationAudio&) = default;
};
struct BrindlexDictationText {
    std::string text;
    friend bool operator==(const BrindlexDictationText&, const BrindlexDictationText&) = default;
};

// What the dictation service is asked to do with one recording or text: recognise it, and format
// or translate it when those are present. The JSON body binds both sides.
struct BrindlexDictationRequest {
    enum class SpokenLanguage { ja, en };
    enum class FormattingPreset { standard, fillerOnly, polite };
    struct Term {
        std::string spoken;   // how the word is heard
        std::string written;  // how it must be written
        friend bool operator==(const Term&, const Term&) = default;
    };
    using Audio = BrindlexDictationAudio;
    using Text = BrindlexDictationText;
    using Input = std::variant<Audio, Text>;

    Input input;
    SpokenLanguage spokenLanguage = SpokenLanguage::ja;
    std::optional<FormattingPreset> formatting;  // none: no formatting
    std::optional<std::string> translationTarget;  // none: no translation
    std::vector<Term> terms;
    friend bool operator==(const BrindlexDictationRequest&, const BrindlexDictationRequest&) = default;

    // The terms that may be sent: both sides non-empty and at most 100 characters as people count
    // them (grapheme clusters), in their order.
    static std::vector<Term> acceptableTerms(const std::vector<Term>& terms);
    // The body: members in their fixed order, compact, "/" unescaped.
    std::string encoded() const;
    // The same JSON read back; throws std::runtime_error with the reason when it is not a request.
    static BrindlexDictationRequest decoded(const nlohmann::json& json);
};

std::string rawText(BrindlexDictationRequest::SpokenLanguage language);
std::string rawText(BrindlexDictationRequest::FormattingPreset preset);
std::optional<BrindlexDictationRequest::SpokenLanguage> spokenLanguageNamed(std::string_view raw);
std::optional<BrindlexDictationRequest::FormattingPreset> formattingPresetNamed(std::string_view raw);
nlohmann::json termsJSON(const std::vector<BrindlexDictationRequest::Term>& terms);
// Throws std::runtime_error when an element is not an object with two texts.
std::vector<BrindlexDictationRequest::Term> termsFrom(const nlohmann::json& json);

// The answer body of status 200.
struct BrindlexDictationResult {
    enum class State { completed, processing, failed };
    enum class Failure { workerOffline, recognitionFailed, nothingRecognized, rewriteFailed, aiUnavailable };
    enum class AILocation { gateway, local };

    std::string id;
    State state = State::completed;
    std::optional<std::string> recognizedText;
    std::optional<std::string> formattedText;
    std::optional<std::string> translatedText;
    std::optional<Failure> failure;        // an unknown failure text reads as none
    std::optional<AILocation> aiLocation;  // kept, not acted on
    friend bool operator==(const BrindlexDictationResult&, const BrindlexDictationResult&) = default;

    // None when the body is not JSON, lacks "id" or "state", or names an unknown state.
    static std::optional<BrindlexDictationResult> decode(std::string_view body);
};

std::string rawText(BrindlexDictationResult::State state);
std::string rawText(BrindlexDictationResult::Failure failure);

// Why one dictation request did not come back with text.
struct BrindlexDictationFailure {
    enum class Kind { unreachable, server, rejected, stillProcessing, needsSignIn, notSignedIn };
    Kind kind = Kind::unreachable;
    std::string text;                                       // unreachable
    std::optional<BrindlexDictationResult::Failure> server;  // server
    long status = 0;                                        // rejected; 0: the request was never made
    std::optional<std::string> code;                        // rejected
    friend bool operator==(const BrindlexDictationFailure&, const BrindlexDictationFailure&) = default;

    static BrindlexDictationFailure unreachable(std::string text) { return {Kind::unreachable, std::move(text), {}, 0, {}}; }
    static BrindlexDictationFailure onServer(std::optional<BrindlexDictationResult::Failure> failure) {
        return {Kind::server, {}, failure, 0, {}};
    }
    static BrindlexDictationFailure rejected(long status, std::optional<std::string> code) {
        return {Kind::rejected, {}, {}, status, std::move(code)};
    }
    static BrindlexDictationFailure of(Kind kind) { return {kind, {}, {}, 0, {}}; }

    // English, for log lines and the kept dictation's last failure.
    std::string logged() const;
    // Whether sending the same request again may succeed.
    bool isRetryable() const;
    bool is(BrindlexDictationResult::Failure failure) const { return kind == Kind::server && server == failure; }
};

// How one call of the dictation client ended.
struct BrindlexDictationOutcome {
    enum class Kind { completed, failed, cancelled };
    Kind kind = Kind::cancelled;
    std::optional<std::string> recognized, formatted, translated;  // completed
    BrindlexDictationFailure failure;                               // failed
    friend bool operator==(const BrindlexDictationOutcome&, const BrindlexDictationOutcome&) = default;

    static BrindlexDictationOutcome completed(std::optional<std::string> recognized, std::optional<std::string> formatted,
                                              std::optional<std::string> translated) {
        return {Kind::completed, std::move(recognized), std::move(formatted), std::move(translated), {}};
    }
    static BrindlexDictationOutcome failed(BrindlexDictationFailure failure) {
        return {Kind::failed, {}, {}, {}, std::move(failure)};
    }
    static BrindlexDictationOutcome cancelled() { return {}; }
};

}  // namespace varnoli
