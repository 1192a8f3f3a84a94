#pragma once
#include <functional>
#include <optional>
#include <string>

namespace varnoli {

// The transcript rules a dictation run applies after recognition and after formatting: spoken
// punctuation, circled list numbers, and the guards of Japanese output against a formatter that
// drops sentence-final particles or turns a lone word into a sentence.
class TranscriptRules {
public:
    // What the circled-number rule did: its text, how many list numbers it wrote as circled
    // digits, and where it found a circled digit already ("dictation" or "screen").
    struct CircledMend {
        std::string text;
        int count = 0;
        std::optional<std::string> where;
    };
    struct AfterFormatting {
        std::string text;
        bool setAside = false;  // the formatting made a lone word into a sentence and was dropped
    };
    struct Restored {
        std::string text;
        int count = 0;  // sentence endings put back
    };
    using ContextProvider = std::function<std::optional<std::string>()>;

    virtual ~TranscriptRules() = default;
    virtual std::string spokenPunctuation(const std::string& text) = 0;
    // Calls `context` only when it needs the text before the caret.
    virtual CircledMend circledNumbers(const std::string& text, const ContextProvider& context) = 0;
    virtual bool loneWordApplies(const std::string& language, bool translates, const std::string& text) = 0;
    virtual std::string loneWordMend(const std::string& text, const std::string& spoken) = 0;
    virtual AfterFormatting loneWordAfterFormatting(const std::string& text, const std::string& beforeFormatting,
                                                    bool stripsFillers) = 0;
    virtual bool finalParticleApplies(const std::string& systemPrompt, const std::string& language) = 0;
    virtual Restored finalParticleRestored(const std::string& text, const std::string& beforeFormatting) = 0;
    virtual std::string fillersStripped(const std::string& text) = 0;
};

// The rules themselves: spoken punctuation, circled list numbers, the lone-word full stop, final
// particles and spoken fillers.
class StandardTranscriptRules final : public TranscriptRules {
public:
    std::string spokenPunctuation(const std::string& text) override;
    CircledMend circledNumbers(const std::string& text, const ContextProvider& context) override;
    bool loneWordApplies(const std::string& language, bool translates, const std::string& text) override;
    std::string loneWordMend(const std::string& text, const std::string& spoken) override;
    AfterFormatting loneWordAfterFormatting(const std::string& text, const std::string& beforeFormatting,
                                            bool stripsFillers) override;
    bool finalParticleApplies(const std::string& systemPrompt, const std::string& language) override;
    Restored finalParticleRestored(const std::string& text, const std::string& beforeFormatting) override;
    std::string fillersStripped(const std::string& text) override;
};

}  // namespace varnoli
