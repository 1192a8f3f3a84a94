#pragma once
#include "tebrin/Dictation/Service/DictationRecords.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {
struct Config;
namespace Transcriber {
class Cancellation;
}

namespace QuestionRecheckRun {
// The turbo model the recheck runs with: the "whisper_model" file when it is the turbo file and
// complete, else the turbo model of the models folder when complete; none otherwise.
std::optional<std::string> modelPath(const Config& config);
}  // namespace QuestionRecheckRun

// A short second whisper pass over a finished recording that decides whether a Japanese dictation
// ends in a question mark.
class QuestionRecheckPass {
public:
    virtual ~QuestionRecheckPass() = default;
    // Waits at most until the pass's deadline (the token cuts the wait short); the recognised
    // text with a question mark added or removed as the pass decided.
    virtual std::string finish(const std::string& recognized,
                               const std::shared_ptr<Transcriber::Cancellation>& cancellation, bool listens) = 0;
    // Marks the pass cancelled and stops its work; safe to call more than once.
    virtual void cancel() = 0;
    // Closes the pass once; closing a closed pass does nothing.
    virtual void abandon(bool quietly) = 0;
};

// What a dictation run asks of the question recheck.
class QuestionRecheck {
public:
    virtual ~QuestionRecheck() = default;
    // Japanese: "ja", or "auto" on a Japanese system.
    virtual bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode) = 0;
    // A complete whisper model fit for the recheck; none when there is none.
    virtual std::optional<std::string> modelPath(const Config& config) = 0;
    // A pass started now in the background (the early recheck), waited for by `begin`'s caller.
    virtual std::shared_ptr<QuestionRecheckPass> startEarly(const std::filesystem::path& wav, const std::string& cli,
                                                            const std::string& model, const Config& config,
                                                            double deadline) = 0;
    // The pass to wait for, or none when this dictation is not rechecked (an early pass is then
    // abandoned quietly).
    virtual std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult& recognized,
                                                       const std::filesystem::path& wav, const Config& config,
                                                       const std::string& backend, bool translates,
                                                       std::shared_ptr<QuestionRecheckPass> early, double deadline) = 0;
    // Whether the second listener runs alongside the pass.
    virtual bool secondListenerEnabled() = 0;
};

// This build has no resident whisper and no recheck pass: no dictation is rechecked.
class QuestionRecheckStandIn final : public QuestionRecheck {
public:
    bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode) override;
    std::optional<std::string> modelPath(const Config& config) override { return QuestionRecheckRun::modelPath(config); }
    std::shared_ptr<QuestionRecheckPass> startEarly(const std::filesystem::path&, const std::string&,
                                                    const std::string&, const Config&, double) override {
        return nullptr;
    }
    std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult&, const std::filesystem::path&, const Config&,
                                               const std::string&, bool, std::shared_ptr<QuestionRecheckPass> early,
                                               double) override {
        if (early) early->abandon(true);
        return nullptr;
    }
    bool secondListenerEnabled() override { return false; }
};

}  // namespace varnoli
