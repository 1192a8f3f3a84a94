#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexDictation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

class BrindlexSession;
struct BrindlexHTTPResponse;
namespace Transcriber {
class Cancellation;
}

// Sends one request under an idempotency key and waits for its outcome (the dictation client, or
// a test's stand-in for it).
using BrindlexDictationSend = std::function<BrindlexDictationOutcome(
    const BrindlexDictationRequest& request, const std::string& idempotencyKey,
    const std::shared_ptr<Transcriber::Cancellation>& cancellation)>;

// One dictation request to the service: an access token from the session, a POST to
// /v1/dictations with a DPoP proof, one more attempt after a refused token, and the answer read as
// an outcome. Never polls; the whole call, refresh included, has 60 seconds. Blocks its thread.
class BrindlexDictationClient {
public:
    static constexpr std::chrono::seconds defaultBudget{60};

    explicit BrindlexDictationClient(BrindlexSession& session,
                                     std::chrono::milliseconds budget = defaultBudget)
        : session(session), budget(budget) {}

    BrindlexDictationOutcome send(const BrindlexDictationRequest& request, const std::string& idempotencyKey,
                                  const std::shared_ptr<Transcriber::Cancellation>& cancellation);

    static std::string encode(const BrindlexDictationRequest& request) { return request.encoded(); }
    // Never `cancelled`.
    static BrindlexDictationOutcome outcome(const BrindlexHTTPResponse& response);
    // A UUID text of version 7 and the RFC 4122 variant.
    static bool isUUIDv7(std::string_view key);
    // A new client on the process's account for every request.
    static BrindlexDictationSend sharedSend();

    BrindlexSession& session;
    std::chrono::milliseconds budget;
};

}  // namespace varnoli
