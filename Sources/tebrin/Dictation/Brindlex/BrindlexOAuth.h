#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli {

// Why a sign-in, a token request or a refresh did not give tokens.
struct BrindlexOAuthError {
    enum class Kind { unreachable, invalidGrant, protocolViolation, server, key, cancelled, timedOut, denied, browser };
    Kind kind = Kind::unreachable;
    // unreachable, protocolViolation, key: the payload; server: the error code.
    std::string text;
    // invalidGrant and server: the error description, when one came.
    std::optional<std::string> description;

    static BrindlexOAuthError unreachable(std::string text) { return {Kind::unreachable, std::move(text), {}}; }
    static BrindlexOAuthError protocolViolation(std::string text) { return {Kind::protocolViolation, std::move(text), {}}; }
    static BrindlexOAuthError server(std::string code, std::optional<std::string> description) {
        return {Kind::server, std::move(code), std::move(description)};
    }
    static BrindlexOAuthError of(Kind kind) { return {kind, {}, {}}; }

    // English, for the log.
    std::string logged() const;
    // The localisation key of what the user is shown; none for a cancelled sign-in.
    std::optional<std::string> shownKey() const;
    // Its text in the interface language.
    std::optional<std::string> shown() const;
    friend bool operator==(const BrindlexOAuthError&, const BrindlexOAuthError&) = default;
};

// The authorisation server's metadata (RFC 8414), as far as the sign-in uses it.
struct BrindlexServerMetadata {
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::optional<std::string> revocationEndpoint;
    std::optional<bool> authorizationResponseIssParameterSupported;

    // None when a required member is missing or any member has the wrong type.
    static std::optional<BrindlexServerMetadata> decode(std::string_view json);
    std::string encoded() const;
    friend bool operator==(const BrindlexServerMetadata&, const BrindlexServerMetadata&) = default;
};

// A token endpoint's answer of success.
struct BrindlexTokenResponse {
    std::string accessToken;
    std::string tokenType;
    int64_t expiresIn = 0;
    std::optional<std::string> refreshToken;
    std::optional<std::string> scope;

    static std::optional<BrindlexTokenResponse> decode(std::string_view json);
    friend bool operator==(const BrindlexTokenResponse&, const BrindlexTokenResponse&) = default;
};

// The protocol pieces of signing in to the dictation service with OAuth 2.0: the origin, the
// server's metadata, the loopback redirect, the callback, token answers, refresh and revocation,
// and the page the browser shows at the end. No state; discover and revoke block.
namespace BrindlexOAuth {

// The address of the client's metadata document on the service's site.
extern const char* const clientID;

// What a request to the loopback address is for this sign-in.
struct CallbackOutcome {
    enum class Kind { code, failed, ignored };
    Kind kind = Kind::ignored;
    std::string text;  // code: the code; ignored: why
    BrindlexOAuthError error;  // failed
    friend bool operator==(const CallbackOutcome&, const CallbackOutcome&) = default;
};

// "scheme://host[:port]" in lower case, the default port left out; none for anything but an https
// origin or an http one on this machine (127.0.0.1, ::1, localhost), or one with a path.
std::optional<std::string> canonicalOrigin(std::string_view text);
// True for a plain-http address of another computer, which canonicalOrigin() refuses for that alone.
bool isPlainHttpElsewhere(std::string_view text);
// A sign-in that ends meanwhile stops the request through `cancellation`.
std::variant<BrindlexServerMetadata, BrindlexOAuthError> discover(
    const std::string& origin, BrindlexHTTP& http, const std::shared_ptr<Transcriber::Cancellation>& cancellation = nullptr);
// None when the metadata may be used with the origin, else the first broken rule.
std::optional<std::string> validate(const BrindlexServerMetadata& metadata, const std::string& origin);
std::string redirectURI(uint16_t port);
CallbackOutcome parseCallback(const std::string& target, const std::string& expectedState, const std::string& expectedIssuer);
std::variant<BrindlexTokenResponse, BrindlexOAuthError> tokenResult(const BrindlexHTTPResponse& response);
std::vector<std::pair<std::string, std::string>> refreshFields(const std::string& refreshToken, const std::string& resource);
// Best effort: the outcome is only logged.
void revoke(const std::string& refreshToken, const BrindlexServerMetadata& metadata, BrindlexHTTP& http);
std::string callbackPage(bool succeeded);

// A transport failure of a token request, as the sign-in and the refresh report it.
BrindlexOAuthError tokenRequestFailure(const BrindlexTransportFailure& failure);

}  // namespace BrindlexOAuth
}  // namespace varnoli
