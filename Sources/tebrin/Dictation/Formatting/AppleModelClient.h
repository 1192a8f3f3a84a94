#pragma once
#include "tebrin/Dictation/Common/FormatOutcome.h"

#include "Platform/LanguageModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>

namespace varnoli {
namespace Transcriber {
class Cancellation;
}

// The on-device language model formatting one transcript. Every ending (answer, empty
// answer, platform error, time-out, cancellation, model not available) becomes one outcome. One
// session is kept prepared with the first request's instructions while the user still speaks.
struct AppleModelClient {
    // The first three unavailable kinds are loud (shown on screen at a dictation), the last two quiet.
    enum class Availability {
        available,
        notDownloaded,  // the model file is not on this computer yet: the reason says where to get it
        failedToLoad,   // the runtime refused the file or ended: the reason carries why
        unsupported,    // this computer cannot run the bundled runtime
        downloading,
        other,
    };
    enum class EchoedQuote { json, leading, trailing, both };

    std::string systemPrompt;
    double timeout = 10;

    FormatOutcome format(const std::string& transcript, const std::shared_ptr<Transcriber::Cancellation>& cancellation) const;

    static Availability availability();
    // The reason to log and to show for an availability.
    static FormatReason reason(Availability availability);
    // Makes and prewarms a session for the instructions and keeps it; false when the model cannot
    // be used (nothing was made).
    static bool prepare(const std::string& systemPrompt);
    // Prewarms the kept session again, or makes one; a note for the caller's log line ("made now",
    // "prepared 12.3s ago"), none when the model cannot be used.
    static std::optional<std::string> rewarm(const std::string& systemPrompt);
    // Has the model read the instructions of another kind of request (voice edit's) ahead, without
    // keeping a session: the runtime keeps what it read for the request.
    static void readAhead(const std::string& systemPrompt);

    static const std::string& preamble();
    static const std::string& taskPrefix();
    // The task prefix followed by the transcript as one JSON string.
    static std::string requestPrompt(const std::string& transcript);
    static std::string requestMetrics(double elapsedSeconds, size_t inputChars, size_t promptChars);
    // The body of an answer fenced with three grave accents; none when it is not so fenced or the
    // transcript itself holds a fence.
    static std::optional<std::string> fenceBody(const std::string& answer, const std::string& transcript);
    // The answer without the quotation marks the model echoed around it from the JSON string it was
    // handed, and what was removed.
    struct Unquoted {
        std::string text;
        std::optional<EchoedQuote> removed;
    };
    static Unquoted echoedQuotesRemoved(const std::string& answer, const std::string& transcript);
    // The quiet fallback of a platform error.
    static FormatOutcome failure(const LanguageModelError& error);
    static FormatOutcome respond(const std::string& transcript, const std::string& instructions, double timeout,
                                 const std::shared_ptr<Transcriber::Cancellation>& cancellation);

    // The process's model (the on-device model file run by the bundled runtime, made on first use);
    // tests put a scripted one in its place.
    static std::shared_ptr<LanguageModel> model();
    // Ends the runtime of the model when one was made (at quit).
    static void unloadModel();
    static void useModel(std::shared_ptr<LanguageModel> model);
};

// One prepared value and the instructions it was made with, valid for 600 seconds from its making.
template <class Value>
class PreparedSlot {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double lifetimeSeconds = 600;

    std::optional<std::pair<Value, double>> peek(const std::string& instructions, Clock::time_point now) {
        std::lock_guard guard(lock_);
        if (!stored_ || stored_->instructions != instructions) return std::nullopt;
        const double age = std::chrono::duration<double>(now - stored_->made).count();
        if (age > lifetimeSeconds) return std::nullopt;
        return std::pair{stored_->value, age};
    }
    // Empties the slot; the value only when it was made for these instructions and is still fresh.
    std::optional<Value> take(const std::string& instructions, Clock::time_point now) {
        std::lock_guard guard(lock_);
        auto held = std::exchange(stored_, std::nullopt);
        if (!held || held->instructions != instructions) return std::nullopt;
        if (std::chrono::duration<double>(now - held->made).count() > lifetimeSeconds) return std::nullopt;
        return std::move(held->value);
    }
    void store(Value value, std::string instructions, Clock::time_point made) {
        std::lock_guard guard(lock_);
        stored_ = Stored{std::move(value), std::move(instructions), made};
    }

private:
    struct Stored {
        Value value;
        std::string instructions;
        Clock::time_point made;
    };
    std::mutex lock_;
    std::optional<Stored> stored_;
};

namespace PreparedSession {
PreparedSlot<std::shared_ptr<LanguageModelSession>>& shared();
void prepare(const std::string& instructions);
// The age in seconds of the session found and prewarmed again; none when a new one was made.
std::optional<double> rewarm(const std::string& instructions);
}  // namespace PreparedSession

// A blocking wait for an asynchronous platform request, cut short by the dictation's cancellation.
namespace BlockingRequestWaiter {
enum class Completion { completed, timedOut, cancelled };
using Semaphore = std::counting_semaphore<>;
// A time-out of no limit: the request ends itself (or by the cancellation).
inline constexpr double untilAnswered = -1;
Completion wait(const std::shared_ptr<Semaphore>& semaphore, double timeoutSeconds,
                const std::shared_ptr<Transcriber::Cancellation>& cancellation, const std::function<void()>& cancel);
}  // namespace BlockingRequestWaiter

}  // namespace varnoli
