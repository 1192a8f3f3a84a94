/*
 * Carries one browser sign-in through the authorization-code flow with PKCE: discovery of the
 * server's endpoints, a loopback listener for the callback, the browser, then the exchange of the
 * code for tokens. `start` queues `run` on the flow's own serial queue; the listener's handler
 * later queues `exchange` there, while a timer limits the whole. Each way out goes through
 * `finish`, which hands the result to the completion at most once and then releases the listener.
 * `lock_` guards the completion, the listener and the mark that a code has arrived, and an empty
 * completion is what counts as finished.
 */
#include "tebrin/Dictation/Brindlex/BrindlexSignIn.h"

#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/BrindlexLoopbackListener.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"

#include <thread>

namespace varnoli {
namespace {

// Applies to the token request alone; the user's time in the browser is bounded by `limit`
// instead.
constexpr std::chrono::seconds exchangeDeadline{30};

// The authorisation endpoint with the request's eight items after its own; a "+" would be read as
// a blank, so it travels as %2B. None when the endpoint is no URL.
std::optional<std::string> authorizationURL(const std::string& endpoint,
                                            const std::vector<std::pair<std::string, std::string>>& items) {
    auto url = UrlComponents::parse(endpoint);
    if (!url || !url->scheme || !url->host) return std::nullopt;
    std::string query;
    for (char c : url->query.value_or("")) query += c == '+' ? std::string("%2B") : std::string(1, c);
    // An endpoint query of "a=b+c" becomes "a=b%2Bc&response_type=code&..."; with no query the
    // text starts at "response_type" without a leading "&".
    for (const auto& [name, value] : items) {
        if (!query.empty()) query += "&";
        query += percentEncoded(name) + "=" + percentEncoded(value);
    }
    url->query = query;
    return url->text();
}

}  // namespace

std::shared_ptr<BrindlexSignIn> BrindlexSignIn::make(std::string origin, std::shared_ptr<BrindlexHTTP> http, OpenURL openURL) {
    // The flow must be owned by a shared pointer from the beginning, because `start` calls
    // `shared_from_this`, which throws without one.
    return std::shared_ptr<BrindlexSignIn>(new BrindlexSignIn(std::move(origin), std::move(http), std::move(openURL)));
}

BrindlexSignIn::BrindlexSignIn(std::string origin, std::shared_ptr<BrindlexHTTP> http, OpenURL openURL)
    : origin(std::move(origin)), http(std::move(http)), openURL_(std::move(openURL)),
      work_(std::make_unique<SerialQueue>("jp.varnoli.brindlex.signin")),
      ended_(std::make_shared<Transcriber::Cancellation>()) {}

BrindlexSignIn::~BrindlexSignIn() {
    // The last reference may go with the work queue's own job: the queue then ends on a thread of
    // its own rather than waiting for itself.
    if (work_->isCurrent()) std::thread([queue = std::move(work_)] {}).detach();
}

void BrindlexSignIn::start(Completion completion) {
    {
        std::lock_guard guard(lock_);
        // Set before anything is queued: `run` takes an empty completion for a finished sign-in
        // and would stop after discovery.
        completion_ = std::move(completion);
    }
    // The job holds the flow strongly so that it outlives its own run. The timer holds it weakly,
    // so a sign-in that ended early is not kept in memory until the limit passes.
    work_->async([self = shared_from_this()] { self->run(); });
    work_->asyncAfter(limit, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->finish(BrindlexOAuthError::of(BrindlexOAuthError::Kind::timedOut));
    });
}

// May be called from any of the flow's threads or from outside, and more than once: the first call
// takes the completion, later ones find none and return. If a timeout and a callback error meet,
// only the one that gets the lock first is reported.
void BrindlexSignIn::finish(const Result& result) {
    Completion completion;
    std::shared_ptr<BrindlexLoopbackListener> listener;
    {
        std::lock_guard guard(lock_);
        completion = std::exchange(completion_, nullptr);
        listener = std::exchange(listener_, nullptr);
    }
    if (!completion) return;
    // Discovery and the token request were given this object, so a request still running on the
    // work queue can be told to stop.
    ended_->cancel();
    // Called without `lock_`, as the completion is foreign code that takes locks of its own and
    // may block on the network and the keychain.
    const bool stored = completion(result);
    if (listener) {
        // A browser waiting on the callback learns what became of the sign-in.
        listener->settle(stored);
        listener->stop();
    }
}

// Also true before `start`, since no completion has been set by then.
bool BrindlexSignIn::isFinished() {
    std::lock_guard guard(lock_);
    return !completion_;
}

bool BrindlexSignIn::openInBrowser(const std::string& url) { return ProgramLauncher::spawn({"xdg-open", url}) == 0; }

// Returns as soon as the browser has been asked to open; from there the listener's handler or the
// timer moves the sign-in on.
void BrindlexSignIn::run() {
    auto discovered = BrindlexOAuth::discover(origin, *http, ended_);
    if (auto* error = std::get_if<BrindlexOAuthError>(&discovered)) return finish(*error);
    const BrindlexServerMetadata metadata = std::get<BrindlexServerMetadata>(discovered);
    // Discovery blocks, and a cancellation or timeout meanwhile must not lead to a listener or a
    // browser window.
    if (isFinished()) return;
    // The verifier stays in this process until the exchange and the browser sees only its SHA-256
    // challenge, so a code picked up on the way cannot be redeemed without it.
    const std::string verifier = BrindlexBase64URL::random(32);
    const std::string challenge = BrindlexBase64URL::sha256(verifier);
    const std::string state = BrindlexBase64URL::random(32);
    const std::string resource = origin + "/v1";
    // The handler is built before the port is known, so it shares this string, which is filled in
    // after the listener has started and before the browser learns the address.
    auto redirect = std::make_shared<std::string>();

    using Answer = BrindlexLoopbackListener::Answer;
    // The flow holds the listener and the listener holds this handler, so a strong reference here
    // would close a ring that keeps all three alive.
    auto listener = std::make_shared<BrindlexLoopbackListener>(
        [weak = weak_from_this(), state, metadata, verifier, redirect, resource](const std::string& target) -> Answer {
            auto self = weak.lock();
            if (!self) return {};
            const auto outcome = BrindlexOAuth::parseCallback(target, state, metadata.issuer);
            switch (outcome.kind) {
            case BrindlexOAuth::CallbackOutcome::Kind::code: {
                bool arrived = false;
                {
                    std::lock_guard guard(self->lock_);
                    // Sets the mark and reads its former value in one step, so of two callbacks
                    // arriving together exactly one queues the exchange.
                    arrived = std::exchange(self->codeArrived_, true);
                }
                // A reload waits for the same exchange; there is never a second one.
                if (!arrived)
                    self->work_->async([self, code = outcome.text, verifier, redirect = *redirect, resource, metadata] {
                        self->exchange(code, verifier, redirect, resource, metadata);
                    });
                // Leaves the browser's request open until `finish` settles the listener with the
                // outcome, so the page can tell whether the session was really stored.
                return {Answer::Kind::pending, false};
            }
            case BrindlexOAuth::CallbackOutcome::Kind::failed:
                self->finish(outcome.error);
                return {Answer::Kind::page, false};
            case BrindlexOAuth::CallbackOutcome::Kind::ignored:
                if (appLog().debugEnabled())
                    appLog().log(LogLevel::debug, "brindlex: loopback request ignored (" + outcome.text + ")");
                // A request that is not the callback does not end the sign-in; the listener goes
                // on waiting for the real one.
                return {};
            }
            return {};
        });
    auto started = listener->start();
    if (auto* error = std::get_if<BrindlexOAuthError>(&started)) return finish(*error);
    const uint16_t port = std::get<uint16_t>(started);
    {
        std::lock_guard guard(lock_);
        listener_ = listener;
    }
    // Looking only after `listener_` is set closes a gap: a finish before that found no listener
    // to stop, so it is stopped here, and a later one finds it in the field.
    if (isFinished()) return listener->stop();
    *redirect = BrindlexOAuth::redirectURI(port);

    auto url = authorizationURL(metadata.authorizationEndpoint, {{"response_type", "code"},
                                                                 {"client_id", BrindlexOAuth::clientID},
                                                                 {"redirect_uri", *redirect},
                                                                 {"code_challenge", challenge},
                                                                 {"code_challenge_method", "S256"},
                                                                 {"resource", resource},
                                                                 {"scope", "dictation:write identity:read"},
                                                                 {"state", state}});
    if (!url) return finish(BrindlexOAuthError::protocolViolation("cannot build the authorization URL"));
    appLog().log(LogLevel::info, "brindlex: opening the browser for sign-in (loopback port " + std::to_string(port) + ")");
    // A failed launch ends the sign-in at once instead of leaving the user to wait for the
    // timeout.
    if (!openURL_(*url)) finish(BrindlexOAuthError::of(BrindlexOAuthError::Kind::browser));
}

// Runs on the work queue, so it cannot start before `run` has returned, even when the callback
// arrives very quickly.
void BrindlexSignIn::exchange(const std::string& code, const std::string& verifier, const std::string& redirectURI,
                              const std::string& resource, const BrindlexServerMetadata& metadata) {
    if (isFinished()) return;
    auto endpoint = UrlComponents::parse(metadata.tokenEndpoint);
    if (!endpoint || !endpoint->scheme || !endpoint->host)
        return finish(BrindlexOAuthError::protocolViolation("bad token endpoint"));
    // The redirect address and the resource repeat the values from the authorization request;
    // OAuth servers compare the redirect address and refuse the code if it differs.
    const BrindlexHTTPRequest request{metadata.tokenEndpoint, "POST",
                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                      BrindlexHTTP::formBody({{"grant_type", "authorization_code"},
                                                              {"client_id", BrindlexOAuth::clientID},
                                                              {"code", code},
                                                              {"code_verifier", verifier},
                                                              {"redirect_uri", redirectURI},
                                                              {"resource", resource}})};
    BrindlexHTTPResult answer =
        http->send(request, std::nullopt, true, std::chrono::system_clock::now() + exchangeDeadline, ended_);
    if (auto* failure = std::get_if<BrindlexTransportFailure>(&answer)) return finish(BrindlexOAuth::tokenRequestFailure(*failure));
    auto tokens = BrindlexOAuth::tokenResult(std::get<BrindlexHTTPResponse>(answer));
    if (auto* error = std::get_if<BrindlexOAuthError>(&tokens)) return finish(*error);
    const BrindlexTokenResponse& received = std::get<BrindlexTokenResponse>(tokens);
    // An access token alone is not enough: once it expired, `BrindlexSession::access` could only
    // ask for another sign-in.
    if (!received.refreshToken) return finish(BrindlexOAuthError::protocolViolation("no refresh token"));
    finish(Success{origin, metadata, received});
}

}  // namespace varnoli
