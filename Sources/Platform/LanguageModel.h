#pragma once
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace varnoli {

// The on-device language model: whether it can be used, and sessions that answer one prompt under
// fixed instructions. On this desktop it is a model file on this computer run by the bundled runtime.
enum class LanguageModelAvailability {
    available,
    notDownloaded,   // the model file is not on this computer, or not complete
    downloading,     // its download has begun and not finished
    failedToLoad,    // the runtime refused the file or ended; failureReason() says why
    unsupported,     // this computer cannot run the bundled runtime (none installed, or a processor it has no code for)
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
    timedOut,  // a session that keeps its own time limit ran out of it
    other,
};
struct LanguageModelError {
    LanguageModelErrorKind kind = LanguageModelErrorKind::other;
    std::string description;
    double limitSeconds = 0;  // timedOut: the limit that ran out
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
    // Hands the caller's time limit (seconds) for the next respond() to a session that keeps it
    // itself: counted from when the model is loaded, lengthened to what this computer needs for the
    // request, and ended with the error `timedOut`. False: the caller times the request.
    virtual bool keepsTimeLimit(double) { return false; }
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    virtual LanguageModelAvailability availability() = 0;
    // Why the model failed to load, for the user; empty unless availability() is failedToLoad.
    virtual std::string failureReason() { return {}; }
    // A session with no tools and the given instructions; none when the model cannot be used.
    virtual std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
    // Ends whatever runs the model (the program is quitting); a later session starts it again.
    virtual void unload() {}
};

}  // namespace varnoli
