// The sign-in side of the account: the browser sign-in started on the storage queue, its result
// turned into a stored session with the member's names, and the profile request.
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "Platform/BoundedJson.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

namespace varnoli {
namespace {

// Bounds how long a sign-in can be held up by the profile request; when it runs out, the sign-in
// goes on without names.
constexpr std::chrono::seconds profileDeadline{30};

std::string signInFailedText() { return L10n::localized("dictation.settings.server.error.failed"); }

// {"member": {"displayName": ...}, "tenant": {"displayName": ...} or null or missing}.
std::optional<std::pair<std::string, std::optional<std::string>>> decodeProfile(std::string_view body) {
    const nlohmann::json json = BoundedJson::parse(body);
    // Gives the display name only for an object that has one as a string, so a number or null
    // there yields none instead of an exception from the JSON library.
    auto name = [](const nlohmann::json& named) -> std::optional<std::string> {
        if (!named.is_object() || !named.contains("displayName") || !named["displayName"].is_string()) return std::nullopt;
        return named["displayName"].get<std::string>();
    };
    if (!json.is_object() || !json.contains("member")) return std::nullopt;
    auto member = name(json["member"]);
    if (!member) return std::nullopt;
    // A missing or null tenant is a valid profile with the member's name alone. A tenant that is
    // present but has no usable name, such as an empty object, voids the whole profile, the
    // member's name included.
    if (!json.contains("tenant") || json["tenant"].is_null()) return std::pair{*member, std::optional<std::string>()};
    auto tenant = name(json["tenant"]);
    if (!tenant) return std::nullopt;
    return std::pair{*member, tenant};
}

}  // namespace

// Checks the settings on the caller's thread, marks the sign-in as running and leaves the rest to
// the storage queue. The two refusals above the lock leave a running sign-in untouched.
void BrindlexSession::signIn() {
    const Config config = settings();
    if (config.varnoliServerDisabled) {
        appLog().log(LogLevel::warn, "brindlex: sign-in refused — varnoli_server_disabled is forced");
        return;
    }
    const auto origin = BrindlexOAuth::canonicalOrigin(config.brindlexOrigin);
    if (!origin) {
        // Plain http to another computer is refused for that alone: the user is told so, since
        // "try again" would never help.
        const bool plainHttpElsewhere = BrindlexOAuth::isPlainHttpElsewhere(config.brindlexOrigin);
        std::string line = "brindlex: brindlex_origin '" + config.brindlexOrigin + "' is not an http(s) origin";
        if (plainHttpElsewhere) line += " \u2014 plain http is allowed only on this computer (127.0.0.1, ::1, localhost)";
        appLog().log(LogLevel::error, line);
        {
            std::lock_guard guard(lock);
            errorMessageText = plainHttpElsewhere ? L10n::localized("dictation.settings.server.error.plainHttp") : signInFailedText();
        }
        return announce();
    }
    std::shared_ptr<BrindlexSignIn> running;
    {
        std::lock_guard guard(lock);
        // Taking the flow out first makes its cancellation a stale result: `signInFinished` no
        // longer finds it in `signInFlow` and leaves the new `signingIn` flag alone.
        running = std::exchange(signInFlow, nullptr);
        signingIn = true;
        errorMessageText.reset();
    }
    // Must come after `lock` is released, since finishing runs the flow's completion on this
    // thread and that takes the same non-recursive mutex.
    if (running) running->finish(BrindlexOAuthError::of(BrindlexOAuthError::Kind::cancelled));
    announce();
    storage_->async([this, origin = *origin] { startSignIn(origin); });
}

// Runs on the storage queue. The transport is loaded before the flow is made, so a failure there
// ends the sign-in before any browser opens.
void BrindlexSession::startSignIn(const std::string& origin) {
    {
        std::shared_lock living(alive_->lock);
        if (!alive_->alive) return;  // the session is going: no browser opens for it
    }
    auto loaded = loadTransport();
    if (auto* failure = std::get_if<BrindlexAccessFailure>(&loaded)) {
        appLog().log(LogLevel::error, "brindlex: sign-in failed — " + failure->logged());
        {
            std::lock_guard guard(lock);
            signInFlow.reset();
            signingIn = false;
            errorMessageText = signInFailedText();
        }
        return announce();
    }
    auto http = std::get<std::shared_ptr<BrindlexHTTP>>(loaded);
    auto flow = BrindlexSignIn::make(origin, http, environment_.openURL);
    {
        std::lock_guard guard(lock);
        // Two quick calls of `signIn` queue two starts: the first sets `signInFlow`, the second
        // finds it set and drops its own flow unstarted.
        if (!signingIn || signInFlow) return;  // a sign-out or another start came first
        signInFlow = flow;
    }
    appLog().log(LogLevel::info, "brindlex: sign-in started for " + origin);
    // The flow owns this completion, so holding the flow strongly here would keep both alive for
    // good. `alive` is shared by value because it must still be readable when the session itself
    // is gone.
    flow->start([this, alive = alive_, weakFlow = std::weak_ptr<BrindlexSignIn>(flow),
                 http](const BrindlexSignIn::Result& result) {
        // Held until `signInFinished` returns, so the session cannot be torn down halfway through;
        // `this` is used only after the flag has been checked.
        std::shared_lock working(alive->lock);
        auto flow = weakFlow.lock();
        if (!alive->alive || !flow) return false;
        return signInFinished(flow, result, http);
    });
}

// Turns a flow's result into the account's state and returns whether the session was adopted,
// which the flow passes on to the waiting browser page. The flow or the generation is compared
// again after each blocking step, because a new sign-in can overtake it there.
bool BrindlexSession::signInFinished(const std::shared_ptr<BrindlexSignIn>& flow, const BrindlexSignIn::Result& result,
                                     const std::shared_ptr<BrindlexHTTP>& http) {
    {
        std::lock_guard guard(lock);
        if (signInFlow != flow) return false;  // a stale result
    }
    if (const auto* error = std::get_if<BrindlexOAuthError>(&result)) {
        // Whoever cancelled has already set the state that should now show, so neither a message
        // nor an announcement follows.
        if (error->kind == BrindlexOAuthError::Kind::cancelled) return false;
        appLog().log(LogLevel::warn, "brindlex: sign-in failed — " + error->logged());
        endSignIn(flow, error->shown());
        return false;
    }
    const auto& success = std::get<BrindlexSignIn::Success>(result);
    // Done without `lock` because it can take up to 30 seconds. A failed request only leaves the
    // names empty.
    const auto profile = fetchProfile(success.origin, success.tokens.accessToken, *http);
    const Stored session{success.origin,
                         success.metadata.issuer,
                         success.metadata.authorizationEndpoint,
                         success.metadata.tokenEndpoint,
                         success.metadata.revocationEndpoint,
                         success.tokens.refreshToken,
                         profile ? std::optional(profile->first) : std::nullopt,
                         profile ? profile->second : std::nullopt};
    int64_t made = 0;
    {
        std::lock_guard guard(lock);
        if (signInFlow != flow) return false;
        // From here on, work begun under the former number is void: a refresh started under 4
        // finds 5, adopts nothing and reports not signed in.
        made = ++generation;
    }
    bool current = false;
    // Written to the keychain first; if the write is refused or superseded, memory keeps what it
    // had.
    storage_->sync([&] { current = persist(session, made); });
    if (!current) return false;
    const auto expires = std::chrono::system_clock::now() + std::chrono::seconds(std::max<int64_t>(success.tokens.expiresIn, 1));
    {
        std::lock_guard guard(lock);
        if (generation != made) return false;
        // Session, token and transport change under one lock, so `access` can never pair the new
        // token with the former origin or transport.
        stored = session;
        provisionallySignedIn = false;
        cachedAccess = CachedAccess{success.tokens.accessToken, expires};
        transport = http;
        signInFlow.reset();
        signingIn = false;
        errorMessageText.reset();
    }
    appLog().log(LogLevel::info, "brindlex: signed in to " + success.origin);
    announce();
    return true;
}

void BrindlexSession::endSignIn(const std::shared_ptr<BrindlexSignIn>& flow, std::optional<std::string> message) {
    {
        std::lock_guard guard(lock);
        // A null flow ends whichever sign-in is running; any other flow must still be the current
        // one, or the state stays as it is. The announcement goes out in both cases.
        if (!flow || signInFlow == flow) {
            signInFlow.reset();
            signingIn = false;
            errorMessageText = std::move(message);
        }
    }
    announce();
}

// Uses only its arguments and no session state, so `signInFinished` can call it before the new
// session is adopted. Each failure is logged and gives none, with no retry.
std::optional<std::pair<std::string, std::optional<std::string>>>
BrindlexSession::fetchProfile(const std::string& origin, const std::string& accessToken, BrindlexHTTP& http) {
    BrindlexHTTPResult answer = http.send({origin + "/v1/me", "GET", {}, std::nullopt}, accessToken, true,
                                          std::chrono::system_clock::now() + profileDeadline, nullptr);
    if (auto* failure = std::get_if<BrindlexTransportFailure>(&answer)) {
        appLog().log(LogLevel::warn, "brindlex: /v1/me failed (" + failure->logged() + ")");
        return std::nullopt;
    }
    const auto& response = std::get<BrindlexHTTPResponse>(answer);
    if (response.status != 200) {
        appLog().log(LogLevel::warn, "brindlex: /v1/me answered HTTP " + std::to_string(response.status));
        return std::nullopt;
    }
    auto profile = decodeProfile(response.body);
    if (!profile) appLog().log(LogLevel::warn, "brindlex: /v1/me answered an unexpected shape");
    return profile;
}

}  // namespace varnoli
