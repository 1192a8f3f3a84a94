// The account's access tokens: the cached one reused until 30 seconds before it expires, else
// one refresh at a time with the refresh-token grant, retried once after a passing failure.
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <thread>

namespace varnoli {
namespace {

using WallClock = std::chrono::system_clock;

// The comparison in `access` is strict: a token valid for 3600 seconds is reused while more than
// 30 remain, so for a little under 3570, and one with exactly 30 left is refreshed.
constexpr std::chrono::seconds reuseMargin{30};
// The ceiling for a single attempt; the retry gets a fresh 30 seconds, and a caller's deadline can
// only shorten it.
constexpr std::chrono::seconds refreshDeadline{30};
constexpr std::chrono::milliseconds retryNeeds{5500};

// The token endpoint's codes after which only a new sign-in helps.
bool needsNewSignIn(const std::string& code) {
    for (const char* known : {"invalid_dpop_proof", "invalid_client", "unauthorized_client", "invalid_target", "invalid_scope"})
        if (code == known) return true;
    return false;
}

BrindlexAccessFailure accessFailure(BrindlexAccessFailure::Kind kind, std::string text = {}) { return {kind, std::move(text)}; }

// One refresh request, as a token answer or the error it ends in.
std::variant<BrindlexTokenResponse, BrindlexOAuthError> refreshAttempt(BrindlexHTTP& http, const std::string& endpoint,
                                                                       const std::string& body, const std::string& key,
                                                                       std::optional<WallClock::time_point> deadline) {
    // The endpoint comes from the stored session as plain text, so a scheme and a host are
    // required before the refresh token is sent anywhere.
    auto url = UrlComponents::parse(endpoint);
    if (!url || !url->scheme || !url->host) return BrindlexOAuthError::protocolViolation("bad token endpoint");
    // The earlier of the two limits wins: a caller's deadline 10 seconds away gives 10 seconds,
    // one 60 seconds away still gives 30.
    WallClock::time_point until = WallClock::now() + refreshDeadline;
    if (deadline) until = std::min(until, *deadline);
    const BrindlexHTTPRequest request{endpoint, "POST",
                                      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Idempotency-Key", key}}, body};
    BrindlexHTTPResult answer = http.send(request, std::nullopt, true, until, nullptr);
    if (auto* failure = std::get_if<BrindlexTransportFailure>(&answer)) return BrindlexOAuth::tokenRequestFailure(*failure);
    return BrindlexOAuth::tokenResult(std::get<BrindlexHTTPResponse>(answer));
}

}  // namespace

// Reuse is decided under `lock`, the refresh itself runs without it, and `refreshLock_` is held
// from the decision to the return, so that concurrent callers never spend the same refresh token
// side by side.
std::variant<BrindlexAccess, BrindlexAccessFailure> BrindlexSession::access(const std::optional<std::string>& rejected,
                                                                            std::optional<WallClock::time_point> deadline) {
    bool waitForLoad = false;
    {
        std::lock_guard guard(lock);
        waitForLoad = !stored && provisionallySignedIn;
    }
    // The empty job returns only after the work queued before it on the serial queue, the launch
    // load included. Calling this on `storage_` itself would make the queue wait for itself.
    if (waitForLoad) storage_->sync([] {});
    // Callers that queue up here read the cache only once the refresh ahead of them has ended, and
    // then usually find its new token and need no request of their own.
    std::unique_lock refreshing(refreshLock_, std::defer_lock);
    if (!deadline) refreshing.lock();
    else if (!refreshing.try_lock_until(*deadline))
        return accessFailure(BrindlexAccessFailure::Kind::unreachable, "timed out waiting for a token refresh");
    Stored session;
    int64_t startedUnder = 0;
    {
        std::lock_guard guard(lock);
        if (!stored) return accessFailure(BrindlexAccessFailure::Kind::notSignedIn);
        if (!stored->refreshToken) return accessFailure(BrindlexAccessFailure::Kind::needsSignIn);
        // A refusal counts only against the very token refused. If the service refused A and the
        // cache already holds B, B is returned without a refresh; if the cache still holds A, it
        // is refreshed however long it has left.
        if (cachedAccess && (!rejected || *rejected != cachedAccess->token) &&
            cachedAccess->expires - WallClock::now() > reuseMargin && transport)
            return BrindlexAccess{cachedAccess->token, stored->origin, transport};
        session = *stored;
        // Taken under the same lock as the session copy, so the number belongs to exactly that
        // session; `refresh` compares it before adopting its result.
        startedUnder = generation;
    }
    return refresh(session, startedUnder, deadline);
}

std::variant<BrindlexAccess, BrindlexAccessFailure> BrindlexSession::refresh(const Stored& session, int64_t startedUnder,
                                                                             std::optional<WallClock::time_point> deadline) {
    auto loaded = loadTransport();
    if (auto* failure = std::get_if<BrindlexAccessFailure>(&loaded)) return *failure;
    auto http = std::get<std::shared_ptr<BrindlexHTTP>>(loaded);
    const std::string body = BrindlexHTTP::formBody(BrindlexOAuth::refreshFields(*session.refreshToken, session.origin + "/v1"));
    // Both attempts carry the same key, which lets the server recognise the second as a repeat of
    // the first when only the answer was lost. A new key per attempt would look like a second use
    // of the refresh token.
    const std::string key = BrindlexIDs::uuidV7(WallClock::now());
    auto outcome = refreshAttempt(*http, session.tokenEndpoint, body, key, deadline);
    // Only an unreachable service is worth a second try; an answer that refuses the request would
    // be the same again. Without a deadline the retry is always made.
    if (auto* error = std::get_if<BrindlexOAuthError>(&outcome);
        error && error->kind == BrindlexOAuthError::Kind::unreachable && (!deadline || *deadline - WallClock::now() >= retryNeeds)) {
        appLog().log(LogLevel::warn, "brindlex: refresh failed (" + error->logged() + ") — trying once more");
        // Sleeps with `refreshLock_` held but not `lock`: other token requests wait, while readers
        // of the account's state do not.
        std::this_thread::sleep_for(retryPause);
        outcome = refreshAttempt(*http, session.tokenEndpoint, body, key, deadline);
    }
    if (auto* error = std::get_if<BrindlexOAuthError>(&outcome)) {
        const std::string detail = error->description.value_or("no description");
        if (error->kind == BrindlexOAuthError::Kind::invalidGrant) {
            appLog().log(LogLevel::warn, "brindlex: refresh refused (invalid_grant, " + detail + ")");
            // A missing description compares unequal here and so falls through to the milder
            // outcome, a new sign-in for an account that is kept.
            if (error->description == "member_deactivated") {
                endSession(startedUnder, L10n::localized("dictation.settings.server.error.deactivated"));
                return accessFailure(BrindlexAccessFailure::Kind::notSignedIn);
            }
            markNeedsSignIn(startedUnder);
            return accessFailure(BrindlexAccessFailure::Kind::needsSignIn);
        }
        if (error->kind == BrindlexOAuthError::Kind::server && needsNewSignIn(error->text)) {
            appLog().log(LogLevel::warn, "brindlex: refresh refused (" + error->text + ", " + detail + ")");
            markNeedsSignIn(startedUnder);
            return accessFailure(BrindlexAccessFailure::Kind::needsSignIn);
        }
        if (error->kind == BrindlexOAuthError::Kind::key) return accessFailure(BrindlexAccessFailure::Kind::key, error->text);
        appLog().log(LogLevel::warn, "brindlex: refresh failed (" + error->logged() + ")");
        // Neither the stored session nor the refresh token is touched on this path, so a later
        // call can try again.
        return accessFailure(BrindlexAccessFailure::Kind::unreachable, error->logged());
    }
    const auto& tokens = std::get<BrindlexTokenResponse>(outcome);
    Stored renewed = session;
    // An answer may leave out the refresh token, and the previous one then stays in use;
    // overwriting it with nothing would force a new sign-in.
    if (tokens.refreshToken) renewed.refreshToken = tokens.refreshToken;
    bool current = false;
    // The renewed session is written before memory adopts it or the caller gets the token, so a
    // replaced refresh token is not left in memory alone. The wait also makes the captured
    // `current` valid to read on the next line.
    storage_->sync([&] { current = persist(renewed, startedUnder); });
    if (!current) return accessFailure(BrindlexAccessFailure::Kind::notSignedIn);
    // A lifetime of zero or less becomes one second. That is below the reuse margin, so this
    // caller still gets the token and the next call refreshes.
    const auto expires = WallClock::now() + std::chrono::seconds(std::max<int64_t>(tokens.expiresIn, 1));
    {
        std::lock_guard guard(lock);
        // Checked again because a sign-in may have raised the generation after the write; adopting
        // now would put the old account's token over the new one.
        if (generation != startedUnder) return accessFailure(BrindlexAccessFailure::Kind::notSignedIn);
        stored = renewed;
        cachedAccess = CachedAccess{tokens.accessToken, expires};
    }
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "brindlex: access token refreshed");
    return BrindlexAccess{tokens.accessToken, renewed.origin, http};
}

// Only forgets the token; the refresh happens when the caller next asks `access`.
void BrindlexSession::accessTokenRejected(const std::string& token, const std::optional<std::string>& description) {
    int64_t startedUnder = 0;
    {
        std::lock_guard guard(lock);
        // A late refusal of an older token must not throw away the newer one that has replaced it
        // in the cache.
        if (cachedAccess && cachedAccess->token == token) cachedAccess.reset();
        startedUnder = generation;
    }
    if (description == "member_deactivated")
        endSession(startedUnder, L10n::localized("dictation.settings.server.error.deactivated"));
}

}  // namespace varnoli
