/*
 * Sends one dictation request to the service and turns whatever happens into an outcome. Each
 * round gets access from the session, posts the body and sorts the answer by HTTP status. A first
 * refused access token is reported to the session and leads to one more round; any other result
 * ends the call. One deadline and one idempotency key cover both rounds, and latency lines are
 * logged along the way.
 */
#include "tebrin/Dictation/Brindlex/BrindlexDictationClient.h"

#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"

#include <cstdio>

namespace varnoli {
namespace {

using Failure = BrindlexDictationFailure;
using Outcome = BrindlexDictationOutcome;
using Uptime = std::chrono::steady_clock;

// Fixed to one decimal place: 1234567 microseconds give "1234.6".
std::string milliseconds(Uptime::duration elapsed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(elapsed).count());
    return text;
}

void clientInfo(const std::string& line) { appLog().log(LogLevel::info, line); }

// A null cancellation means the call has none, so it never counts as fired.
bool fired(const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    return cancellation && cancellation->isCancelled();
}

// A key failure is reported as unreachable, which keeps its text for the log. The return after the
// switch covers a value outside the enum.
Outcome accessFailed(const BrindlexAccessFailure& failure) {
    switch (failure.kind) {
    case BrindlexAccessFailure::Kind::unreachable:
    case BrindlexAccessFailure::Kind::key: return Outcome::failed(Failure::unreachable(failure.text));
    case BrindlexAccessFailure::Kind::notSignedIn: return Outcome::failed(Failure::of(Failure::Kind::notSignedIn));
    case BrindlexAccessFailure::Kind::needsSignIn: return Outcome::failed(Failure::of(Failure::Kind::needsSignIn));
    }
    return Outcome::failed(Failure::of(Failure::Kind::notSignedIn));
}

}  // namespace

// The UUID check comes first so that the two indexes are in range. Dashes count as positions: in
// xxxxxxxx-xxxx-7xxx-8xxx-xxxxxxxxxxxx the 7 is at 14 and the 8 at 19.
bool BrindlexDictationClient::isUUIDv7(std::string_view key) {
    // The version is the high nibble of the seventh byte, the variant the high bits of the ninth.
    return BrindlexIDs::isUUID(key) && key[14] == '7' && std::string_view("89abAB").find(key[19]) != std::string_view::npos;
}

BrindlexDictationSend BrindlexDictationClient::sharedSend() {
    return [](const BrindlexDictationRequest& request, const std::string& key,
              const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
        // Looked up on every send, not when the function is made, so a change of the current
        // account applies from the next request on.
        BrindlexSession* session = VarnoliServerAccountRegistry::current();
        BrindlexDictationClient client(session ? *session : BrindlexSession::shared());
        return client.send(request, key, cancellation);
    };
}

// The choice of kind decides whether the request may be repeated: 503 becomes unreachable and is
// retryable, 413 becomes rejected and is not. A 200 is no success by itself, since its state may
// still be processing or failed. A 401 gets here from `send` only when the refreshed token was
// refused too.
Outcome BrindlexDictationClient::outcome(const BrindlexHTTPResponse& response) {
    const long status = response.status;
    if (status == 200) {
        auto result = BrindlexDictationResult::decode(response.body);
        if (!result) return Outcome::failed(Failure::unreachable("the answer is not a DictationResult"));
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "brindlex: dictation " + result->id + " is " + rawText(result->state));
        switch (result->state) {
        case BrindlexDictationResult::State::completed:
            return Outcome::completed(result->recognizedText, result->formattedText, result->translatedText);
        case BrindlexDictationResult::State::processing: return Outcome::failed(Failure::of(Failure::Kind::stillProcessing));
        case BrindlexDictationResult::State::failed: return Outcome::failed(Failure::onServer(result->failure));
        }
    }
    if (status == 401) return Outcome::failed(Failure::of(Failure::Kind::needsSignIn));
    if (status == 408 || status == 429 || (status >= 500 && status <= 599))
        return Outcome::failed(Failure::unreachable("HTTP " + std::to_string(status)));
    return Outcome::failed(Failure::rejected(status, response.appErrorCode()));
}

Outcome BrindlexDictationClient::send(const BrindlexDictationRequest& request, const std::string& key,
                                      const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    // The steady clock measures the latencies, so a clock adjustment cannot distort them. The wall
    // clock serves the deadline and the seconds in the summary lines.
    const Uptime::time_point started = Uptime::now();
    const auto startedWall = std::chrono::system_clock::now();
    clientInfo("dictation-latency id=" + key + " stage=server event=start formatting=" +
         (request.formatting ? "true" : "false") + " translation=" + (request.translationTarget ? "true" : "false"));
    // An absolute point in time, computed once: a second round gets only what the first left over,
    // not a new budget.
    const auto deadline = startedWall + budget;
    int attempts = 0;
    // Every return below goes through this, so each start line gets its end line. `attempts` is
    // captured by reference and therefore holds the count at the end: 0 when nothing was posted, 2
    // after a refused token and a resend.
    auto finish = [&](Outcome outcome) {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f",
                      std::chrono::duration<double>(std::chrono::system_clock::now() - startedWall).count());
        if (outcome.kind == Outcome::Kind::completed) clientInfo(std::string("brindlex: dictation completed in ") + elapsed + "s");
        if (outcome.kind == Outcome::Kind::failed)
            appLog().log(LogLevel::warn, "brindlex: dictation " + outcome.failure.logged() + " after " + elapsed + "s");
        clientInfo("dictation-latency id=" + key + " stage=server event=end elapsed_ms=" + milliseconds(Uptime::now() - started) +
             " attempts=" + std::to_string(attempts));
        return outcome;
    };
    // Checked before anything is encoded or any access is asked for. Status 0 marks a request that
    // was not made, and the rejected kind keeps it from being retried.
    if (!isUUIDv7(key)) {
        appLog().log(LogLevel::error, "brindlex: dictation not sent — the Idempotency-Key is not a UUIDv7");
        return finish(Outcome::failed(Failure::rejected(0, "idempotency_key")));
    }
    // Encoded once outside the loop, so a resend carries the same bytes under the same key.
    const std::string body = encode(request);
    // Empty in the first round; in the second it hands the refused token to `session.access`. It
    // lives outside the loop because `granted` ends with its round.
    std::optional<std::string> rejected;
    bool refreshed = false;
    while (true) {
        // Tested at the top of each round, so a cancellation that came during the first post also
        // stops the resend.
        if (fired(cancellation)) return finish(Outcome::cancelled());
        const Uptime::time_point asked = Uptime::now();
        auto access = session.access(rejected, deadline);
        if (auto* failure = std::get_if<BrindlexAccessFailure>(&access)) return finish(accessFailed(*failure));
        const BrindlexAccess& granted = std::get<BrindlexAccess>(access);
        clientInfo("dictation-latency id=" + key + " stage=auth elapsed_ms=" + milliseconds(Uptime::now() - asked));
        const std::string url = granted.origin + "/v1/dictations";
        auto parsed = UrlComponents::parse(url);
        // An origin that does not parse into a scheme and host ends the call before any post.
        if (!parsed || !parsed->scheme || !parsed->host) return finish(Outcome::failed(Failure::rejected(0, "origin")));
        const BrindlexHTTPRequest post{url, "POST", {{"Content-Type", "application/json"}, {"Idempotency-Key", key}}, body};
        const Uptime::time_point sent = Uptime::now();
        BrindlexHTTPResult answer = granted.http->send(post, granted.accessToken, true, deadline, cancellation);
        ++attempts;
        clientInfo("dictation-latency id=" + key + " stage=server-http attempt=" + std::to_string(attempts) +
             " elapsed_ms=" + milliseconds(Uptime::now() - sent));
        // A transport failure is not tried again here. It is returned as unreachable, which
        // `isRetryable` leaves open to the caller, while a cancellation stays an outcome of its
        // own and is not logged as a failure.
        if (auto* failure = std::get_if<BrindlexTransportFailure>(&answer)) {
            if (failure->kind == BrindlexTransportFailure::Kind::cancelled) {
                clientInfo("brindlex: dictation cancelled");
                return finish(Outcome::cancelled());
            }
            appLog().log(LogLevel::warn, "brindlex: dictation not answered (" + failure->logged() + ")");
            return finish(Outcome::failed(Failure::unreachable(failure->logged())));
        }
        const BrindlexHTTPResponse& response = std::get<BrindlexHTTPResponse>(answer);
        // `refreshed` limits the loop to two rounds: a second 401 skips this block and becomes
        // `needsSignIn`.
        if (response.status == 401 && !refreshed) {
            const auto description = response.challengeDescription();
            // The session learns of the refusal before it is asked for access again, and also when
            // the member is deactivated, where no second round follows.
            session.accessTokenRejected(granted.accessToken, description);
            if (description == "member_deactivated") return finish(Outcome::failed(Failure::of(Failure::Kind::notSignedIn)));
            clientInfo("brindlex: access token refused — refreshing and sending once more");
            rejected = granted.accessToken;
            refreshed = true;
            continue;
        }
        return finish(outcome(response));
    }
}

}  // namespace varnoli
