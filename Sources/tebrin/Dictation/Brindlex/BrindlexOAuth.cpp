/*
 * Checks what the server and the browser send during a sign-in and turns it into plain values or a
 * BrindlexOAuthError. canonicalOrigin gives the one spelling of an address that the checks
 * compare: discover fetches the metadata below an origin, decodes it and lets validate refuse a
 * foreign issuer or an unusable endpoint. parseCallback takes the code out of the redirect once
 * state and issuer match, and tokenResult sorts the token endpoint's answer. Failures travel as
 * return values: logged() words them for the log, shownKey() picks the translated message.
 */
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/CheckedTime.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>

namespace varnoli {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string oauthLowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A host of this machine, the only kind plain http may name.
bool oauthLoopbackHost(std::string host) {
    host = oauthLowerCased(std::move(host));
    // An IPv6 host may come in brackets: "[::1]" has 5 characters, so substr(1, 3) leaves "::1".
    // The size test comes first because front() and back() need a character to read.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// A member read as text: none when missing (or null, when allowed); false when of another type.
bool readMetadataText(const nlohmann::json& json, const char* key, std::optional<std::string>& out, bool nullAllowed) {
    // A missing member counts as success and leaves out untouched, so a caller that requires it
    // must test the optional as well. contains() has to come first: operator[] on a const json is
    // undefined for a missing key. Without nullAllowed, a null falls through to the type check and
    // is refused.
    if (!json.contains(key) || (nullAllowed && json[key].is_null())) return true;
    if (!json[key].is_string()) return false;
    out = json[key].get<std::string>();
    return true;
}

// Counted from the start of each request in discover and revoke, not from the start of the
// sign-in.
constexpr std::chrono::seconds oauthDeadline{30};
// Far beyond any access token's life; a larger one would overflow the clock when added to now.
constexpr std::chrono::seconds longestTokenLifetime = std::chrono::hours(24 * 366 * 10);

}  // namespace

// For invalidGrant and server the detail is the server's own description, as in "invalid_grant
// (member_deactivated)". The switch has no default, so a compiler can warn when a new Kind lacks a
// case; the last return covers values outside the enum.
std::string BrindlexOAuthError::logged() const {
    const std::string detail = description.value_or("no description");
    switch (kind) {
    case Kind::unreachable: return "brindlex unreachable: " + text;
    case Kind::invalidGrant: return "invalid_grant (" + detail + ")";
    case Kind::protocolViolation: return "protocol violation: " + text;
    case Kind::server: return text + " (" + detail + ")";
    case Kind::key: return text;
    case Kind::cancelled: return "cancelled";
    case Kind::timedOut: return "the browser sign-in timed out";
    case Kind::denied: return "the member declined in the browser";
    case Kind::browser: return "cannot open the browser";
    }
    return text;
}

std::optional<std::string> BrindlexOAuthError::shownKey() const {
    switch (kind) {
    case Kind::unreachable: return "dictation.settings.server.error.unreachable";
    case Kind::invalidGrant:
        // An absent description compares unequal to the text, so an invalid_grant without one gets
        // the general message.
        return description == "member_deactivated" ? "dictation.settings.server.error.deactivated"
                                                   : "dictation.settings.server.error.failed";
    case Kind::cancelled: return std::nullopt;
    case Kind::timedOut: return "dictation.settings.server.error.timedOut";
    case Kind::denied: return "dictation.settings.server.error.denied";
    // protocolViolation, server, key and browser share the general message; their details reach
    // the log through logged().
    default: return "dictation.settings.server.error.failed";
    }
}

std::optional<std::string> BrindlexOAuthError::shown() const {
    auto key = shownKey();
    if (!key) return std::nullopt;
    return L10n::localized(*key);
}

std::optional<BrindlexServerMetadata> BrindlexServerMetadata::decode(std::string_view text) {
    const nlohmann::json json = BoundedJson::parse(text);
    // The key lookups below need an object: on an array or a number, operator[] with a key throws.
    if (!json.is_object()) return std::nullopt;
    std::optional<std::string> issuer, authorization, token;
    BrindlexServerMetadata metadata;
    // The three required members are tested twice: the reader refuses a wrong type or a null, and
    // the test of the optional catches a missing one. The revocation endpoint may be absent or
    // null, which leaves it empty.
    if (!readMetadataText(json, "issuer", issuer, false) || !readMetadataText(json, "authorization_endpoint", authorization, false) ||
        !readMetadataText(json, "token_endpoint", token, false) || !issuer || !authorization || !token ||
        !readMetadataText(json, "revocation_endpoint", metadata.revocationEndpoint, true))
        return std::nullopt;
    const char* iss = "authorization_response_iss_parameter_supported";
    // Three results stay apart: true, false, and empty for a member that is absent or null. Text
    // such as "true" is refused, as a wrong type is for the other members.
    if (json.contains(iss) && !json[iss].is_null()) {
        if (!json[iss].is_boolean()) return std::nullopt;
        metadata.authorizationResponseIssParameterSupported = json[iss].get<bool>();
    }
    metadata.issuer = *issuer;
    metadata.authorizationEndpoint = *authorization;
    metadata.tokenEndpoint = *token;
    return metadata;
}

std::string BrindlexServerMetadata::encoded() const {
    nlohmann::ordered_json json{{"issuer", issuer}, {"authorization_endpoint", authorizationEndpoint},
                                {"token_endpoint", tokenEndpoint}};
    if (revocationEndpoint) json["revocation_endpoint"] = *revocationEndpoint;
    if (authorizationResponseIssParameterSupported)
        json["authorization_response_iss_parameter_supported"] = *authorizationResponseIssParameterSupported;
    // The replace handler puts the Unicode replacement character in place of bytes that are not
    // UTF-8, where the default handler would throw. An indent of -1 keeps the JSON on one line.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<BrindlexTokenResponse> BrindlexTokenResponse::decode(std::string_view text) {
    const nlohmann::json json = BoundedJson::parse(text);
    if (!json.is_object()) return std::nullopt;
    std::optional<std::string> access, type;
    BrindlexTokenResponse tokens;
    if (!readMetadataText(json, "access_token", access, false) || !readMetadataText(json, "token_type", type, false) || !access || !type ||
        !readMetadataText(json, "refresh_token", tokens.refreshToken, true) || !readMetadataText(json, "scope", tokens.scope, true))
        return std::nullopt;
    // An answer without expires_in is refused as a whole; no default lifetime is assumed.
    if (!json.contains("expires_in")) return std::nullopt;
    const nlohmann::json& expires = json["expires_in"];
    // The parser stores non-negative integers as unsigned, so these can exceed int64_t.
    // 9223372036854775808 is clamped to 9223372036854775807 instead of turning negative in the
    // cast. Negative integers take the next branch; 3600.5 and the text "3600" are refused.
    if (expires.is_number_unsigned()) tokens.expiresIn = int64_t(std::min<uint64_t>(expires.get<uint64_t>(), INT64_MAX));
    else if (expires.is_number_integer()) tokens.expiresIn = expires.get<int64_t>();
    else return std::nullopt;
    // longestTokenLifetime is 24 * 366 * 10 = 87840 hours, or 316224000 seconds. When span() gives
    // nothing, the whole answer is refused; the lifetime is not cut to the limit.
    if (!CheckedTime::span(tokens.expiresIn, longestTokenLifetime)) return std::nullopt;
    tokens.accessToken = *access;
    tokens.tokenType = *type;
    return tokens;
}

namespace BrindlexOAuth {

// refreshFields and revoke both send this as client_id, so a refresh token is refreshed and
// revoked under the same client.
const char* const clientID = "https://brindlex.varnoli.jp/oauth/clients/varnoli-mac.json";

std::optional<std::string> canonicalOrigin(std::string_view text) {
    auto url = UrlComponents::parse(trimmed(text));
    if (!url || !url->scheme || !url->host) return std::nullopt;
    const std::string scheme = oauthLowerCased(*url->scheme);
    const std::string host = oauthLowerCased(*url->host);
    // A single trailing slash is accepted and dropped; a longer path is refused, because the
    // origin is later extended with a path of its own in discover.
    if (host.empty() || (url->path != "" && url->path != "/")) return std::nullopt;
    // Plain http only to this machine: nothing of the user's travels in clear text.
    if (scheme != "https" && !(scheme == "http" && oauthLoopbackHost(host))) return std::nullopt;
    std::string origin = scheme + "://" + host;
    // The port goes through a number, so "0443" is also recognised as 443 and leading zeros do not
    // survive in the origin.
    if (url->port && std::stoi(*url->port) != (scheme == "https" ? 443 : 80)) origin += ":" + std::to_string(std::stoi(*url->port));
    return origin;
}

// Host localhost gives false here, as does anything that does not parse or has no host, so a
// caller can tell this one refusal from the others.
bool isPlainHttpElsewhere(std::string_view text) {
    auto url = UrlComponents::parse(trimmed(text));
    return url && url->scheme && oauthLowerCased(*url->scheme) == "http" && url->host && !url->host->empty() &&
           !oauthLoopbackHost(*url->host);
}

// Expects the origin in the form canonicalOrigin gives: validate compares the issuer's canonical
// form with this very string, and a trailing slash would make them differ. Metadata is returned
// only after validate has accepted it.
std::variant<BrindlexServerMetadata, BrindlexOAuthError> discover(const std::string& origin, BrindlexHTTP& http,
                                                                  const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
    const std::string address = origin + "/.well-known/oauth-authorization-server";
    auto url = UrlComponents::parse(address);
    if (!url || !url->scheme || !url->host) return BrindlexOAuthError::protocolViolation("bad origin " + origin);
    BrindlexHTTPResult result =
        http.send({address, "GET", {}, std::nullopt}, std::nullopt, false, std::chrono::system_clock::now() + oauthDeadline,
                  cancellation);
    if (auto* failure = std::get_if<BrindlexTransportFailure>(&result)) return BrindlexOAuthError::unreachable(failure->logged());
    const auto& response = std::get<BrindlexHTTPResponse>(result);
    // Any status but 200 is reported as unreachable, a 404 included: the address then offers no
    // metadata to sign in with. Content that arrives but cannot be used is a protocol violation
    // instead.
    if (response.status != 200)
        return BrindlexOAuthError::unreachable("metadata answered HTTP " + std::to_string(response.status));
    auto metadata = BrindlexServerMetadata::decode(response.body);
    if (!metadata) return BrindlexOAuthError::protocolViolation("metadata is not JSON of the expected shape");
    if (auto broken = validate(*metadata, origin)) return BrindlexOAuthError::protocolViolation(*broken);
    return *metadata;
}

std::optional<std::string> validate(const BrindlexServerMetadata& metadata, const std::string& origin) {
    // An issuer that canonicalOrigin refuses gives an empty optional, which equals no string, so
    // it fails here too. The issuer may still differ in case, default port or trailing slash.
    if (canonicalOrigin(metadata.issuer) != origin) return "issuer " + metadata.issuer + " is not " + origin;
    std::vector<std::string> endpoints{metadata.authorizationEndpoint, metadata.tokenEndpoint};
    if (metadata.revocationEndpoint) endpoints.push_back(*metadata.revocationEndpoint);
    // Endpoints may have a path and may lie on another host than the origin; what counts is https,
    // or http to this machine. One bad endpoint rejects the metadata, the optional revocation
    // endpoint included.
    for (const std::string& endpoint : endpoints) {
        auto url = UrlComponents::parse(endpoint);
        const bool usable = url && url->scheme && url->host && !url->host->empty() &&
                            (oauthLowerCased(*url->scheme) == "https" ||
                             (oauthLowerCased(*url->scheme) == "http" && oauthLoopbackHost(*url->host)));
        if (!usable) return "unusable endpoint " + endpoint;
    }
    return std::nullopt;
}

std::string redirectURI(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/varnoli/callback"; }

// The order of the checks matters. A wrong path or state is ignored, so a stray request to the
// port does not end the sign-in; once the state matches, every other problem is a failure of this
// sign-in.
CallbackOutcome parseCallback(const std::string& target, const std::string& expectedState, const std::string& expectedIssuer) {
    using Kind = CallbackOutcome::Kind;
    auto url = UrlComponents::parse(target);
    if (!url) return {Kind::ignored, "unparseable target", {}};
    if (url->path != "/varnoli/callback") return {Kind::ignored, "path " + url->path, {}};
    std::map<std::string, std::string> items;
    // emplace keeps the first value when a name occurs twice: with code=a&code=b the code is "a".
    // A name without a value is kept as an empty string.
    for (const auto& [name, value] : url->queryItems()) items.emplace(name, value.value_or(""));
    auto item = [&](const char* name) -> std::optional<std::string> {
        auto found = items.find(name);
        if (found == items.end()) return std::nullopt;
        return found->second;
    };
    // A missing state is an empty optional and differs even from an empty expectedState.
    if (item("state") != expectedState) return {Kind::ignored, "state mismatch", {}};
    const auto iss = item("iss");
    const auto issuer = iss ? canonicalOrigin(*iss) : std::nullopt;
    // The issuer is required, whatever the metadata says about supporting it, and is tested before
    // error and code. An answer that names another server, or none, therefore cannot deliver a
    // code or an error text.
    if (!issuer || issuer != canonicalOrigin(expectedIssuer))
        return {Kind::failed, {},
                BrindlexOAuthError::protocolViolation("iss " + iss.value_or("(missing)") + " is not " + expectedIssuer)};
    if (auto error = item("error")) {
        // access_denied is the member's own choice in the browser and gets its own message; other
        // error codes are kept with their description.
        if (*error == "access_denied") return {Kind::failed, {}, BrindlexOAuthError::of(BrindlexOAuthError::Kind::denied)};
        return {Kind::failed, {}, BrindlexOAuthError::server(*error, item("error_description"))};
    }
    // An empty code is treated like a missing one and ends as a protocol violation.
    if (auto code = item("code"); code && !code->empty()) return {Kind::code, *code, {}};
    return {Kind::failed, {}, BrindlexOAuthError::protocolViolation("callback without code")};
}

// A 200 must hold usable tokens. Otherwise an OAuth error in the body comes before the status: a
// 503 with a readable error code is reported by that code, and without one as unreachable. What is
// left becomes "http_" and the status, such as "http_404".
std::variant<BrindlexTokenResponse, BrindlexOAuthError> tokenResult(const BrindlexHTTPResponse& response) {
    if (response.status == 200) {
        auto tokens = BrindlexTokenResponse::decode(response.body);
        if (!tokens) return BrindlexOAuthError::protocolViolation("token answer is not JSON of the expected shape");
        // The type is compared without regard to case, so "DPoP" passes; "Bearer" is refused even
        // when the rest of the answer is well formed.
        if (oauthLowerCased(tokens->tokenType) != "dpop") return BrindlexOAuthError::protocolViolation("token_type " + tokens->tokenType);
        return *tokens;
    }
    if (auto error = response.oauthError()) {
        // invalid_grant has its own kind because its description decides the message in
        // shownKey().
        if (error->code == "invalid_grant") return BrindlexOAuthError{BrindlexOAuthError::Kind::invalidGrant, {}, error->description};
        return BrindlexOAuthError::server(error->code, error->description);
    }
    if (response.status >= 500) return BrindlexOAuthError::unreachable("token endpoint answered HTTP " + std::to_string(response.status));
    return BrindlexOAuthError::server("http_" + std::to_string(response.status), std::nullopt);
}

std::vector<std::pair<std::string, std::string>> refreshFields(const std::string& refreshToken, const std::string& resource) {
    return {{"grant_type", "refresh_token"}, {"client_id", clientID}, {"refresh_token", refreshToken}, {"resource", resource}};
}

// Without a revocation endpoint, or with one that does not parse to a scheme and host, this
// returns without sending or logging anything.
void revoke(const std::string& refreshToken, const BrindlexServerMetadata& metadata, BrindlexHTTP& http) {
    if (!metadata.revocationEndpoint) return;
    auto url = UrlComponents::parse(*metadata.revocationEndpoint);
    if (!url || !url->scheme || !url->host) return;
    BrindlexHTTPRequest request{*metadata.revocationEndpoint, "POST",
                                {{"Content-Type", "application/x-www-form-urlencoded"}},
                                BrindlexHTTP::formBody({{"token", refreshToken},
                                                        {"token_type_hint", "refresh_token"},
                                                        {"client_id", clientID}})};
    // No cancellation is passed, so the call can hold its thread until the 30-second deadline;
    // signOut runs it on a thread of its own.
    BrindlexHTTPResult result = http.send(request, std::nullopt, false, std::chrono::system_clock::now() + oauthDeadline, nullptr);
    if (auto* failure = std::get_if<BrindlexTransportFailure>(&result))
        appLog().log(LogLevel::warn, "brindlex: revocation failed (" + failure->logged() + ")");
    else if (const long status = std::get<BrindlexHTTPResponse>(result).status; status == 200)
        appLog().log(LogLevel::info, "brindlex: refresh token revoked");
    else
        appLog().log(LogLevel::warn, "brindlex: revocation answered HTTP " + std::to_string(status));
}

std::string callbackPage(bool succeeded) {
    std::string message = L10n::localized(succeeded ? "dictation.settings.server.browser.done"
                                                    : "dictation.settings.server.browser.failed");
    // Each character is looked at once, so the & of an inserted entity is not escaped again: "a<b
    // & c" becomes "a&lt;b &amp; c". Quotes stay as they are, which is enough for element text but
    // not for an attribute.
    std::string escaped;
    for (char c : message) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped.push_back(c);
    }
    return std::string(R"(<!doctype html><html><head><meta charset="utf-8"><title>Varnoli</title></head>)") +
           R"(<body style="font-family: -apple-system, sans-serif; margin: 3em;"><p>)" + escaped + "</p></body></html>";
}

BrindlexOAuthError tokenRequestFailure(const BrindlexTransportFailure& failure) {
    // A proof failure concerns the key on this machine, not the network, so it becomes Kind::key
    // and is not shown as an unreachable server.
    if (failure.kind == BrindlexTransportFailure::Kind::proof) return {BrindlexOAuthError::Kind::key, failure.text, {}};
    return BrindlexOAuthError::unreachable(failure.logged());
}

}  // namespace BrindlexOAuth
}  // namespace varnoli
