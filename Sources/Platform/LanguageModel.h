#pragma once
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace varnoli {

// The platform's on-device language model: whether it can be used, and sessions that answer one
// prompt under fixed instructions.
enum class LanguageModelAvailability {
    available,
    needsNewerSystem,  // the system is older than the model needs
    deviceNotEligible,
    appleIntelligenceNotEnabled,  // switched off by the user
    modelNotReady,                // still being downloaded or prepared
    other,
};

// The ways a generation fails.
enum class LanguageModelErrorKind {
    exceededContextWindowSize,
    assetsUnavailable,
    guardrailViolation,
    unsupportedLanguageOrLocale,
    rateLimited,
    concurrentRequests,
    refusal,
    other,
};
struct LanguageModelError {
    LanguageModelErrorKind kind = LanguageModelErrorKind::other;
    std::string description;
};

// The answer's text, or why there is none.
using LanguageModelAnswer = std::variant<std::string, LanguageModelError>;

class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    // Loads what answering a prompt that begins with the prefix needs; returns at once.
    virtual void prewarm(const std::string& promptPrefix) = 0;
    // Starts one generation; `done` is called once, on any thread, unless cancel() came first.
    virtual void respond(const std::string& prompt, double temperature, std::function<void(LanguageModelAnswer)> done) = 0;
    // Stops the generation under way; its answer is never delivered.
    virtual void cancel() = 0;
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    virtual LanguageModelAvailability availability() = 0;
    // A session with no tools and the given instructions; none when the model cannot be used.
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
};

// This system's model (linux/UnavailableLanguageModel.cpp).
std::shared_ptr<LanguageModel> makeSystemLanguageModel();

}  // namespace varnoli
