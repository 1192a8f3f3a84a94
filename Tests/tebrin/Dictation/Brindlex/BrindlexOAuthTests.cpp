// The protocol pieces of the sign-in: the origin, vetting the server's metadata, reading the
// browser's callback and token answers, the form encoding, the response readers and the page the
// browser shows.
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Kind = BrindlexOAuthError::Kind;
using Outcome = BrindlexOAuth::CallbackOutcome;

// An origin is reduced to scheme, host and a port that differs from the scheme's default. The user
// part, the query, the fragment and a lone "/" are dropped, while a real path such as /v1 refuses
// the whole text instead of being cut off, so a mistyped setting is not silently changed into
// another one.
TEST(BrindlexOAuth, CanonicalOriginKeepsSchemeHostAndAnOtherPortAndRefusesPlainHttpElsewhere) {
    // Pairs of the text as configured and the origin expected from it, where nullopt means
    // refused. The first case takes several steps at once: the blanks and the line break are
    // trimmed, scheme and host become lower case, and :443 goes because it is the default of
    // https, as :80 is for http two groups further down. Port 8443 is not a default and stays.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  HTTPS://Brindlex.Example.COM:443/ \n", "https://brindlex.example.com"},
        {"https://example.com:8443", "https://example.com:8443"},
        {"https://example.com/?q=1#top", "https://example.com"},
        {"https://user:pw@example.com", "https://example.com"},
        {"http://127.0.0.1:80", "http://127.0.0.1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://LOCALHOST:3000", "http://localhost:3000"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        // Nothing of the user's travels in clear text: plain http only to this machine.
        {"http://brindlex.example.com", std::nullopt},
        {"http://10.0.0.1", std::nullopt},
        {"https://example.com/v1", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(BrindlexOAuth::canonicalOrigin(text), expected) << text;
}

// The values go in by position: issuer, authorization endpoint, token endpoint, revocation
// endpoint and the flag for the iss parameter. The authorization endpoint is a fixed https
// address, so a refusal in the cases below comes from the issuer, the token endpoint or the
// revocation endpoint.
BrindlexServerMetadata metadata(std::string issuer, std::string token, std::optional<std::string> revocation = std::nullopt) {
    return {std::move(issuer), "https://auth.example.com/authorize", std::move(token), std::move(revocation), std::nullopt};
}

// validate() answers nullopt for a usable record and otherwise the text that names the broken rule
// with the offending value. Each refused record here breaks a single rule, so its text shows which
// check refused it.
TEST(BrindlexOAuth, ValidateNamesTheFirstBrokenRule) {
    const std::string origin = "https://brindlex.example.com";
    const std::vector<std::pair<BrindlexServerMetadata, std::optional<std::string>>> cases = {
        {metadata("https://brindlex.example.com/", "https://auth.example.com/token"), std::nullopt},
        {metadata("https://BRINDLEX.example.com:443", "http://127.0.0.1:4000/token", "http://localhost/revoke"), std::nullopt},
        {metadata("https://brindlex.example.com/tenant", "https://a/token"),
         "issuer https://brindlex.example.com/tenant is not https://brindlex.example.com"},
        {metadata("https://other.example.com", "https://a/token"),
         "issuer https://other.example.com is not https://brindlex.example.com"},
        {metadata(origin, "http://auth.example.com/token"), "unusable endpoint http://auth.example.com/token"},
        {metadata(origin, "https://a/token", "ftp://a/revoke"), "unusable endpoint ftp://a/revoke"},
        {metadata(origin, "/token"), "unusable endpoint /token"},
    };
    for (const auto& [record, expected] : cases) EXPECT_EQ(BrindlexOAuth::validate(record, origin), expected) << record.issuer;
}

// Strict for the members that are used and lenient for the rest: a required member that is missing
// or of the wrong type fails the whole answer, while unknown members are skipped.
TEST(BrindlexOAuth, MetadataAndTokenAnswersAreReadStrictly) {
    // A null revocation endpoint reads the same as a missing one, and the unknown "extra" must not
    // disturb the rest.
    auto read = BrindlexServerMetadata::decode(
        R"({"issuer": "https://a", "authorization_endpoint": "https://a/x", "token_endpoint": "https://a/t",
            "revocation_endpoint": null, "authorization_response_iss_parameter_supported": true, "extra": [1]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->revocationEndpoint, std::nullopt);
    EXPECT_EQ(read->authorizationResponseIssParameterSupported, true);
    // Writing the record and reading it again must give an equal one, so encoded() may not lose
    // the flag nor turn the absent revocation endpoint into a value.
    EXPECT_EQ(BrindlexServerMetadata::decode(read->encoded()), read);
    EXPECT_FALSE(BrindlexServerMetadata::decode(R"({"issuer": "https://a", "authorization_endpoint": "https://a/x"})"));
    EXPECT_FALSE(BrindlexServerMetadata::decode(R"({"issuer": 1, "authorization_endpoint": "x", "token_endpoint": "y"})"));
    // 5001 arrays opened and never closed. A parser that recurses once per bracket goes that deep
    // before it meets the end, and it has to answer nullopt instead of running out of stack.
    EXPECT_FALSE(BrindlexServerMetadata::decode("[" + std::string(5000, '[')));
}

// The order of the checks decides between ignored and failed. A request with the wrong path or
// state does not belong to this sign-in and is ignored even if it carries an error, so it cannot
// end the sign-in that is still waiting. Once the state matches, a wrong issuer, an error or a
// missing code fails it.
TEST(BrindlexOAuth, ParseCallbackChecksStateThenIssuerThenErrorThenCode) {
    const std::string issuer = "https://brindlex.example.com";
    // Path, state and issuer are already right here, so whatever a case appends reaches the checks
    // for error and code. The issuer is percent-encoded and has to be decoded before it is
    // compared.
    const std::string base = "/varnoli/callback?state=S&iss=https%3A%2F%2Fbrindlex.example.com";
    const BrindlexOAuthError noCode = BrindlexOAuthError::protocolViolation("callback without code");
    // Some rules show only in the pairs: of two codes the first one counts (c1), the order of the
    // parameters does not matter, a trailing slash makes another path, and an error wins over a
    // code sent with it. An empty code and one without "=" both count as missing. The raw space in
    // the last target makes it unparseable, which is ignored, not failed.
    const std::vector<std::pair<std::string, Outcome>> cases = {
        {base + "&code=c1&code=c2", {Outcome::Kind::code, "c1", {}}},
        {"/varnoli/callback?code=c&iss=https://BRINDLEX.example.com:443/&state=S", {Outcome::Kind::code, "c", {}}},
        {"/favicon.ico", {Outcome::Kind::ignored, "path /favicon.ico", {}}},
        {"/varnoli/callback/?state=S", {Outcome::Kind::ignored, "path /varnoli/callback/", {}}},
        {"/varnoli/callback?state=T&error=access_denied", {Outcome::Kind::ignored, "state mismatch", {}}},
        {"/varnoli/callback?code=c", {Outcome::Kind::ignored, "state mismatch", {}}},
        {"/varnoli/callback?state=S&code=c",
         {Outcome::Kind::failed, {}, BrindlexOAuthError::protocolViolation("iss (missing) is not " + issuer)}},
        {"/varnoli/callback?state=S&iss=https://evil.example.com&code=c",
         {Outcome::Kind::failed, {}, BrindlexOAuthError::protocolViolation("iss https://evil.example.com is not " + issuer)}},
        {base + "&error=access_denied&code=c", {Outcome::Kind::failed, {}, BrindlexOAuthError::of(Kind::denied)}},
        {base + "&error=server_error&error_description=try%20later",
         {Outcome::Kind::failed, {}, BrindlexOAuthError::server("server_error", "try later")}},
        {base + "&error=temporarily_unavailable", {Outcome::Kind::failed, {}, BrindlexOAuthError::server("temporarily_unavailable", std::nullopt)}},
        {base + "&code=", {Outcome::Kind::failed, {}, noCode}},
        {base + "&code", {Outcome::Kind::failed, {}, noCode}},
        {"/varnoli/callback?state=S&iss=" + issuer + "&code=a b", {Outcome::Kind::ignored, "unparseable target", {}}},
    };
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(BrindlexOAuth::parseCallback(target, "S", issuer), expected) << target;
}

BrindlexHTTPResponse response(long status, std::string body, std::map<std::string, std::string> headers = {}) {
    return BrindlexHTTPResponse::make(status, headers, std::move(body));
}

// The body is read before the status is judged: a 503 that carries an OAuth error gives that
// error, and an empty 503 counts as unreachable. A 429 without a readable error becomes a server
// error with the code http_429.
TEST(BrindlexOAuth, TokenResultAcceptsOnlyDPoPTokensAndReadsEveryKindOfRefusal) {
    using Result = std::variant<BrindlexTokenResponse, BrindlexOAuthError>;
    const std::string good = R"({"access_token": "A", "token_type": "dpop", "expires_in": 60, "refresh_token": "R"})";
    // token_type is compared without regard to case but returned as it was sent. A lifetime of 0
    // is accepted, and so is 31622400 seconds, which is 366 days; the refused 18446744073709551615
    // lies beyond a signed 64-bit number. An invalid_grant has a kind of its own and keeps its
    // description, because member_deactivated is treated differently later on.
    const std::vector<std::pair<BrindlexHTTPResponse, Result>> cases = {
        {response(200, good), BrindlexTokenResponse{"A", "dpop", 60, "R", std::nullopt}},
        {response(200, R"({"access_token": "A", "token_type": "DPoP", "expires_in": 0})"),
         BrindlexTokenResponse{"A", "DPoP", 0, std::nullopt, std::nullopt}},
        {response(200, R"({"access_token": "A", "token_type": "Bearer", "expires_in": 60})"),
         BrindlexOAuthError::protocolViolation("token_type Bearer")},
        {response(200, R"({"access_token": "A", "token_type": "DPoP"})"),
         BrindlexOAuthError::protocolViolation("token answer is not JSON of the expected shape")},
        {response(200, R"({"access_token": "A", "token_type": "DPoP", "expires_in": "60"})"),
         BrindlexOAuthError::protocolViolation("token answer is not JSON of the expected shape")},
        // A lifetime the clock cannot add to now, or none at all, is not an answer to use.
        {response(200, R"({"access_token": "A", "token_type": "DPoP", "expires_in": 18446744073709551615})"),
         BrindlexOAuthError::protocolViolation("token answer is not JSON of the expected shape")},
        {response(200, R"({"access_token": "A", "token_type": "DPoP", "expires_in": -1})"),
         BrindlexOAuthError::protocolViolation("token answer is not JSON of the expected shape")},
        {response(200, R"({"access_token": "A", "token_type": "DPoP", "expires_in": 31622400})"),
         BrindlexTokenResponse{"A", "DPoP", 31622400, std::nullopt, std::nullopt}},
        {response(400, R"({"error": "invalid_grant", "error_description": "member_deactivated"})"),
         BrindlexOAuthError{Kind::invalidGrant, {}, "member_deactivated"}},
        {response(400, R"({"error": "invalid_scope"})"), BrindlexOAuthError::server("invalid_scope", std::nullopt)},
        {response(503, ""), BrindlexOAuthError::unreachable("token endpoint answered HTTP 503")},
        {response(503, R"({"error": "temporarily_unavailable"})"), BrindlexOAuthError::server("temporarily_unavailable", std::nullopt)},
        {response(429, "<html>"), BrindlexOAuthError::server("http_429", std::nullopt)},
    };
    for (const auto& [answer, expected] : cases) EXPECT_EQ(BrindlexOAuth::tokenResult(answer), expected) << answer.body;
}

// Two texts per error: logged() carries the technical detail, shownKey() picks the localized
// sentence. An invalid_grant gets the deactivated key only with the description
// member_deactivated; without a description it shows the general failure.
TEST(BrindlexOAuth, ErrorsHaveTheirLogTextAndTheirShownKey) {
    const std::vector<std::tuple<BrindlexOAuthError, std::string, std::optional<std::string>>> cases = {
        {BrindlexOAuthError::unreachable("network error: x"), "brindlex unreachable: network error: x",
         "dictation.settings.server.error.unreachable"},
        {BrindlexOAuthError{Kind::invalidGrant, {}, std::nullopt}, "invalid_grant (no description)", "dictation.settings.server.error.failed"},
        {BrindlexOAuthError{Kind::invalidGrant, {}, "member_deactivated"}, "invalid_grant (member_deactivated)",
         "dictation.settings.server.error.deactivated"},
        {BrindlexOAuthError::protocolViolation("p"), "protocol violation: p", "dictation.settings.server.error.failed"},
        {BrindlexOAuthError::server("c", "d"), "c (d)", "dictation.settings.server.error.failed"},
        {BrindlexOAuthError{Kind::key, "DPoP key: k", {}}, "DPoP key: k", "dictation.settings.server.error.failed"},
        {BrindlexOAuthError::of(Kind::cancelled), "cancelled", std::nullopt},
        {BrindlexOAuthError::of(Kind::timedOut), "the browser sign-in timed out", "dictation.settings.server.error.timedOut"},
        {BrindlexOAuthError::of(Kind::denied), "the member declined in the browser", "dictation.settings.server.error.denied"},
        {BrindlexOAuthError::of(Kind::browser), "cannot open the browser", "dictation.settings.server.error.failed"},
    };
    for (const auto& [error, logged, key] : cases) {
        EXPECT_EQ(error.logged(), logged);
        EXPECT_EQ(error.shownKey(), key) << logged;
        // A cancelled sign-in has no key, since there is nothing to tell the user, and
        // dereferencing the empty optional would be undefined.
        if (key) {
            EXPECT_EQ(error.shown(), L10n::localized(*key));
        }
    }
}

// A space becomes %20 and not "+", and a literal "+" becomes %2B, so the two cannot be confused by
// the reader. Encoding goes by byte: é is two bytes in UTF-8 and gives %C3%A9. An empty value
// keeps its "=".
TEST(BrindlexOAuth, FormBodyEncodesEveryByteButTheUnreservedOnes) {
    const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases = {
        {{{"a b", "c+d&e"}}, "a%20b=c%2Bd%26e"},
        {{{"k", "~-._"}}, "k=~-._"},
        {{{"n", "é"}}, "n=%C3%A9"},
        {{{"x", "a=/?"}, {"y", ""}}, "x=a%3D%2F%3F&y="},
        {{}, ""},
    };
    for (const auto& [fields, expected] : cases) EXPECT_EQ(BrindlexHTTP::formBody(fields), expected);
    // The whole string is compared, so the order of the refresh fields is fixed too: grant_type,
    // client_id, refresh_token, resource.
    EXPECT_EQ(BrindlexHTTP::formBody(BrindlexOAuth::refreshFields("r t", "https://a/v1")),
              "grant_type=refresh_token&client_id=https%3A%2F%2Fbrindlex.varnoli.jp%2Foauth%2Fclients%2Fvarnoli-mac.json"
              "&refresh_token=r%20t&resource=https%3A%2F%2Fa%2Fv1");
}

// A reader answers nullopt when its part is missing or has an unexpected form, so callers can ask
// any response without checking its status first.
TEST(BrindlexOAuth, ResponseReadersFindTheirPartsOrNothing) {
    auto challenged = response(401, "", {{"WWW-Authenticate", R"(DPoP error="invalid_token", error_description="expired")"},
                                         {"DPoP-Nonce", "n1"}});
    EXPECT_EQ(challenged.challengeDescription(), "expired");
    EXPECT_EQ(challenged.challengeError(), "invalid_token");
    for (const char* name : {"DPoP-Nonce", "dpop-nonce", "DPOP-NONCE"}) EXPECT_EQ(challenged.header(name), "n1");
    // A value without quotes is not read, and in the next case the name has to match as a whole:
    // the error=" inside xerror=" does not count.
    EXPECT_EQ(response(401, "", {{"www-authenticate", "DPoP error=use_dpop_nonce"}}).challengeError(), std::nullopt);
    EXPECT_EQ(response(401, "", {{"www-authenticate", R"(DPoP xerror="use_dpop_nonce")"}}).challengeError(), std::nullopt);
    EXPECT_EQ(response(401, "").challengeDescription(), std::nullopt);

    // appErrorCode() looks for a code inside an "error" object, whereas oauthError() expects
    // "error" to be a string itself.
    EXPECT_EQ(response(400, R"({"error": {"code": "quota"}})").appErrorCode(), "quota");
    EXPECT_EQ(response(400, R"({"error": {"code": 7}})").appErrorCode(), std::nullopt);
    EXPECT_EQ(response(400, "").appErrorCode(), std::nullopt);
    EXPECT_EQ(response(400, "not json").oauthError(), std::nullopt);
    // A description of the wrong type is dropped and the error code is still reported.
    auto oauth = response(400, R"({"error": "e", "error_description": 3})").oauthError();
    ASSERT_TRUE(oauth);
    EXPECT_EQ(oauth->code, "e");
    EXPECT_EQ(oauth->description, std::nullopt);
}

// The expected page holds the localized message as it stands, so the comparison works as long as
// that text contains no character that escaping would change.
TEST(BrindlexOAuth, TheBrowserPageIsFixedAroundTheEscapedMessage) {
    const std::string page = BrindlexOAuth::callbackPage(true);
    std::string message = L10n::localized("dictation.settings.server.browser.done");
    EXPECT_EQ(page, std::string(R"(<!doctype html><html><head><meta charset="utf-8"><title>Varnoli</title></head>)") +
                        R"(<body style="font-family: -apple-system, sans-serif; margin: 3em;"><p>)" + message +
                        "</p></body></html>");
    EXPECT_NE(BrindlexOAuth::callbackPage(false).find(L10n::localized("dictation.settings.server.browser.failed")),
              std::string::npos);
    // The host is the literal loopback address and the path is the one parseCallback() accepts;
    // changing one without the other would leave callbacks ignored.
    EXPECT_EQ(BrindlexOAuth::redirectURI(49152), "http://127.0.0.1:49152/varnoli/callback");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
