// The account of the dictation service: the session kept in a keyring (a memory one here), the
// launch load, reusing and refreshing access tokens against a scripted token endpoint, what each
// refusal does to the session, sign-out and the refusals of a sign-in before the browser opens.
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"

#include "Platform/HttpsClient.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/MemorySecretStore.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Brindlex/BrindlexHTTP.h"
#include "tebrin/Dictation/Brindlex/DPoP.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Failure = BrindlexAccessFailure::Kind;
using Clock = std::chrono::system_clock;

// The token endpoint and revocation endpoint of the tests: answers in order, requests kept. Shared
// with the transfers, since a revocation may still run when a test ends.
struct TokenEndpoint : std::enable_shared_from_this<TokenEndpoint> {
    // Guards both members below, because a revocation runs in the background while the test reads
    // the requests.
    std::mutex lock;
    // One entry is used up per token request. A test has to queue an answer for each one it
    // expects, since transfer() takes the front without looking whether there is one.
    std::deque<std::pair<long, std::string>> answers;
    // Revocations are kept here as well, so the size counts them together with the refreshes.
    std::vector<https::Request> requests;

    // The returned function holds a shared pointer to the endpoint and keeps it alive for
    // transfers that outlast the fixture. For shared_from_this() to work, the endpoint must
    // already be owned by a shared_ptr, as the fixture's is.
    std::function<https::Response(const https::Request&)> transfer() {
        return [self = shared_from_this()](const https::Request& request) {
            std::lock_guard guard(self->lock);
            self->requests.push_back(request);
            https::Response response;
            // Revocations are answered without touching the queue. Otherwise one that runs late
            // could take the answer meant for a refresh.
            if (request.url.ends_with("/revoke")) {
                response.status = 200;
                return response;
            }
            std::tie(response.status, response.body) = self->answers.front();
            self->answers.pop_front();
            return response;
        };
    }
    // Compares the name exactly, including case, and gives an empty string for a header that was
    // not sent. An index beyond the kept requests throws.
    std::string header(size_t index, const std::string& name) {
        std::lock_guard guard(lock);
        for (const auto& [n, v] : requests.at(index).headers)
            if (n == name) return v;
        return {};
    }
};

// Builds the JSON by joining strings without escaping, so the values must not contain quotes or
// backslashes. Without a refresh token the member is left out altogether, not written as null.
std::string tokens(const std::string& access, std::optional<std::string> refresh, int expires = 3600) {
    return R"({"access_token": ")" + access + R"(", "token_type": "DPoP", "expires_in": )" + std::to_string(expires) +
           (refresh ? R"(, "refresh_token": ")" + *refresh + "\"" : std::string()) + "}";
}

// The values go in by position: origin, issuer, the authorization, token and revocation endpoints,
// refresh token, member and tenant. Passing nullopt gives the session that is kept after a refusal
// and needs a new sign-in.
BrindlexSession::Stored session(std::optional<std::string> refresh = "r0") {
    return {"https://svc.example", "https://svc.example", "https://svc.example/authorize", "https://svc.example/token",
            "https://svc.example/revoke", std::move(refresh), "Aiko", "Kumo"};
}

// The order of the members matters. The directory and the environment variables exist before the
// account is built, and the account, declared last, is destroyed first, while the config its
// settings function reads is still there.
struct BrindlexSessionTest : testing::Test {
    test::TempDir dir;
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    test::ScopedEnv home{"TEBRIN_HOME", (dir / "home").string()};
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv ignore{"TEBRIN_IGNORE_KEYCHAIN", std::nullopt};
    MemorySecretStore* keyring = nullptr;
    std::shared_ptr<TokenEndpoint> endpoint = std::make_shared<TokenEndpoint>();
    ManualMainQueue mainQueue;
    Config config;
    std::unique_ptr<BrindlexSession> account;

    void SetUp() override {
        // A new store for each test, so no test finds an item that an earlier one saved.
        auto store = std::make_unique<MemorySecretStore>();
        keyring = store.get();
        Keychain::useStore(std::move(store));
        BrindlexSession::Environment environment;
        // Reads the fixture's config at the time of the call, so a test can change a setting after
        // the account was built and the next signIn() sees it.
        environment.settings = [this] { return config; };
        environment.transfer = endpoint->transfer();
        // No browser is ever opened from here; an attempt would count as failed.
        environment.openURL = [](const std::string&) { return false; };
        account = std::make_unique<BrindlexSession>(environment);
        // Shortens the wait before a refresh is tried a second time, so the retry test does not
        // have to sit through the normal pause.
        account->retryPause = 10ms;
    }
    // Flushes first, so that lines still on their way to the file are not missed.
    std::string log() {
        appLog().flush();
        return test::readFile(dir / "logs" / "Varnoli.log");
    }
    // Signed in as a completed sign-in leaves it: stored in the keyring, the access token cached.
    void signedIn(BrindlexSession::Stored stored, std::optional<std::string> cached = std::nullopt,
                  Clock::duration lifetime = 1h) {
        // save() answers with an error or nullopt, so nullopt means the item is stored.
        ASSERT_EQ(Keychain::save(stored.encoded(), BrindlexSession::service, BrindlexSession::account), std::nullopt);
        // stored and cachedAccess are shared with the account's background work and are changed
        // under its lock. Without a cached token, cachedAccess stays as it was.
        std::lock_guard guard(account->lock);
        account->stored = stored;
        if (cached) account->cachedAccess = BrindlexSession::CachedAccess{*cached, Clock::now() + lifetime};
    }
    // Looks into the keyring and not into the account's memory, so it shows what the next launch
    // would find. Both a missing and an unreadable item give nullopt.
    std::optional<BrindlexSession::Stored> kept() {
        auto text = Keychain::read(BrindlexSession::service);
        return text ? BrindlexSession::Stored::decode(*text) : std::nullopt;
    }
    // The first argument is the access token the service has just refused, if any. The second is a
    // span that becomes a deadline counted from this call; without it there is no deadline.
    std::variant<BrindlexAccess, BrindlexAccessFailure> access(std::optional<std::string> rejected = std::nullopt,
                                                               std::optional<Clock::duration> within = std::nullopt) {
        std::optional<Clock::time_point> deadline;
        if (within) deadline = Clock::now() + *within;
        return account->access(rejected, deadline);
    }
};

// Optional fields without a value are left out when writing. When reading, null counts as absent
// and unknown members such as "x" are skipped, so both texts stand for the same bare session.
TEST_F(BrindlexSessionTest, TheStoredSessionIsCompactJsonOfItsFieldsAndReadsBack) {
    auto full = session();
    EXPECT_EQ(BrindlexSession::Stored::decode(full.encoded()), full);
    BrindlexSession::Stored bare{"o", "i", "a", "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.encoded(), R"({"origin":"o","issuer":"i","authorizationEndpoint":"a","tokenEndpoint":"t"})");
    EXPECT_EQ(BrindlexSession::Stored::decode(R"({"origin":"o","issuer":"i","authorizationEndpoint":"a","tokenEndpoint":"t",
        "refreshToken":null,"x":1})"), bare);
    EXPECT_FALSE(BrindlexSession::Stored::decode(R"({"origin":"o","issuer":"i","authorizationEndpoint":"a"})"));
    // A wrong type fails the whole item even in an optional field, unlike an OAuth error's
    // description, which is merely dropped.
    EXPECT_FALSE(BrindlexSession::Stored::decode(R"({"origin":"o","issuer":"i","authorizationEndpoint":"a","tokenEndpoint":"t","memberName":3})"));
}

// The stored session has no refresh token. It still counts as signed in, but it cannot yield an
// access token until the member signs in again.
TEST_F(BrindlexSessionTest, LaunchCountsTheItemAsSignedInAndLoadsItOnTheStorageQueue) {
    BrindlexSession::Stored bare{"https://svc.example", "i", "a", "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    ASSERT_EQ(Keychain::save(bare.encoded(), BrindlexSession::service, BrindlexSession::account), std::nullopt);
    BrindlexSession::install(mainQueue, *account);
    EXPECT_TRUE(account->isSignedIn());
    // Comes before the checks that follow because its answer depends on the loaded item: only the
    // content shows that the refresh token is missing, while isSignedIn() above is true for the
    // mere presence of the item.
    EXPECT_EQ(std::get<BrindlexAccessFailure>(access()).kind, Failure::needsSignIn);
    EXPECT_TRUE(account->needsSignIn());
    EXPECT_EQ(VarnoliServerAccountRegistry::current(), account.get());
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: session restored for https://svc.example (needs a new sign-in)\n"));
    // The observer is added after install() and still sees both announcements, because they wait
    // in the manual queue until runUntil() works through it.
    int announced = 0;
    auto observer = account->didChange.observe([&] { ++announced; });
    EXPECT_TRUE(mainQueue.runUntil([&] { return announced == 2; }, 10s));  // the launch and the load
    // The registry holds a plain pointer to the account, which is destroyed with the fixture, so
    // it is cleared before the test ends.
    VarnoliServerAccountRegistry::setCurrent(nullptr);
}

TEST_F(BrindlexSessionTest, AnUnreadableItemIsDeletedAndTheAccountSignedOut) {
    // Text that is no JSON at all, and valid JSON without the required tokenEndpoint, must end the
    // same way.
    for (const std::string text : {"not json", R"({"origin":"o","issuer":"i","authorizationEndpoint":"a"})"}) {
        ASSERT_EQ(Keychain::save(text, BrindlexSession::service, BrindlexSession::account), std::nullopt);
        BrindlexSession::install(mainQueue, *account);
        // Asked first, so the load has finished by the time the state and the keyring are checked.
        // The deletion is expected to be done by then as well, hence no waiting here.
        EXPECT_EQ(std::get<BrindlexAccessFailure>(access()).kind, Failure::notSignedIn);
        EXPECT_FALSE(account->isSignedIn());
        EXPECT_FALSE(Keychain::contains(BrindlexSession::service));
    }
    EXPECT_THAT(log(), HasSubstr("[ERROR] brindlex: the stored session is unreadable — signing out\n"));
    VarnoliServerAccountRegistry::setCurrent(nullptr);
}

TEST_F(BrindlexSessionTest, TheCachedTokenIsReusedOnlyWhileMoreThanThirtySecondsRemainAndItWasNotRefused) {
    signedIn(session(), "cached");
    // A transport of the test's own: the proofs are signed with a key generated here, and its
    // requests go to the same scripted endpoint, so the refreshes below are counted and can be
    // inspected.
    auto key = std::make_shared<SoftwareDPoPKey>(std::get<P256Key>(P256Key::generate()));
    account->transport = std::make_shared<BrindlexHTTP>(std::make_shared<DPoPProofSigner>(key));
    account->transport->transfer = endpoint->transfer();
    auto reused = access();
    ASSERT_TRUE(std::holds_alternative<BrindlexAccess>(reused));
    EXPECT_EQ(std::get<BrindlexAccess>(reused).accessToken, "cached");
    EXPECT_EQ(std::get<BrindlexAccess>(reused).origin, "https://svc.example");
    EXPECT_TRUE(endpoint->requests.empty());

    // Refused: a refresh, never the refused token again; the rotated refresh token is kept.
    endpoint->answers = {{200, tokens("second", "r1")}};
    // The refused token equals the cached one, so the cache is of no use and a refresh follows. It
    // sends r0 and gets r1, which has to reach the keyring, because the server may no longer
    // accept r0 after the rotation.
    auto refreshed = access("cached");
    EXPECT_EQ(std::get<BrindlexAccess>(refreshed).accessToken, "second");
    EXPECT_EQ(kept()->refreshToken, "r1");
    EXPECT_THAT(test::readFile(dir / "logs" / "Varnoli.log"), testing::Not(HasSubstr("second")));
    // A refusal naming an older token takes the new one without a request.
    EXPECT_EQ(std::get<BrindlexAccess>(access("cached")).accessToken, "second");
    EXPECT_EQ(endpoint->requests.size(), 1u);

    // Exactly thirty seconds left is not enough; an answer without a refresh token keeps the old one.
    {
        std::lock_guard guard(account->lock);
        // By the time access() looks, no more than thirty seconds are left, which falls on the
        // refreshing side of the limit.
        account->cachedAccess->expires = Clock::now() + 30s;
    }
    endpoint->answers = {{200, tokens("third", std::nullopt, 0)}};
    EXPECT_EQ(std::get<BrindlexAccess>(access()).accessToken, "third");
    EXPECT_EQ(kept()->refreshToken, "r1");
    // Its lifetime counts as one second: the next call refreshes again.
    endpoint->answers = {{200, tokens("fourth", std::nullopt)}};
    EXPECT_EQ(std::get<BrindlexAccess>(access()).accessToken, "fourth");
    // One request each for second, third and fourth; the two reuses sent nothing.
    EXPECT_EQ(endpoint->requests.size(), 3u);
    // Index 1 is the refresh that brought "third". It sends the rotated r1 and not r0, and its
    // resource is the origin with /v1 appended.
    EXPECT_EQ(*endpoint->requests[1].body, "grant_type=refresh_token&client_id=https%3A%2F%2Fbrindlex.varnoli.jp%2Foauth%2Fclients%2F"
                                          "varnoli-mac.json&refresh_token=r1&resource=https%3A%2F%2Fsvc.example%2Fv1");
    // A token request carries a DPoP proof but no access token, so there is no Authorization
    // header.
    EXPECT_FALSE(endpoint->header(1, "DPoP").empty());
    EXPECT_EQ(endpoint->header(1, "Authorization"), "");
}

// A 503 counts as passing. With twenty seconds to the deadline a second attempt is made, with five
// seconds the first failure is final.
TEST_F(BrindlexSessionTest, APassingFailureIsTriedOnceMoreOnlyWhenTheDeadlineLeavesTime) {
    signedIn(session());
    endpoint->answers = {{503, ""}, {503, ""}};
    auto failed = access(std::nullopt, 20s);
    EXPECT_EQ(std::get<BrindlexAccessFailure>(failed),
              (BrindlexAccessFailure{Failure::unreachable, "brindlex unreachable: token endpoint answered HTTP 503"}));
    // Stops the test on a wrong count, since the following lines read requests 0 and 1.
    ASSERT_EQ(endpoint->requests.size(), 2u);
    // The same key on both attempts lets the server recognise the second as a repeat of the same
    // refresh. The proof has to differ, because a DPoP proof is made for a single request.
    EXPECT_EQ(endpoint->header(0, "Idempotency-Key"), endpoint->header(1, "Idempotency-Key"));
    EXPECT_NE(endpoint->header(0, "DPoP"), endpoint->header(1, "DPoP"));
    const std::string lines = log();
    EXPECT_THAT(lines, HasSubstr("[WARN] brindlex: refresh failed (brindlex unreachable: token endpoint answered HTTP 503) — "
                                 "trying once more\n"));
    // The line break directly after the bracket sets the final failure apart from the first one,
    // which goes on with the retry notice.
    EXPECT_THAT(lines, HasSubstr("[WARN] brindlex: refresh failed (brindlex unreachable: token endpoint answered HTTP 503)\n"));

    endpoint->answers = {{503, ""}};
    EXPECT_EQ(std::get<BrindlexAccessFailure>(access(std::nullopt, 5s)).kind, Failure::unreachable);
    EXPECT_EQ(endpoint->requests.size(), 3u);
    // Being unreachable says nothing about the session, so its refresh token stays as it was.
    EXPECT_EQ(kept(), session());
}

// The endpoint answers 400 in all cases, and the error code with its description decides. One
// answer is queued per case, so none of these refusals may be tried again.
TEST_F(BrindlexSessionTest, EachRefusalOfTheTokenEndpointDecidesWhatBecomesOfTheSession) {
    struct Case {
        std::string body;
        BrindlexAccessFailure result;
        std::string line;
        bool stays;         // the stored session as it was
        bool needsSignIn;   // kept without its refresh token
    };
    const std::vector<Case> cases = {
        {R"({"error": "invalid_grant"})", {Failure::needsSignIn, {}},
         "[WARN] brindlex: refresh refused (invalid_grant, no description)", false, true},
        {R"({"error": "invalid_scope", "error_description": "gone"})", {Failure::needsSignIn, {}},
         "[WARN] brindlex: refresh refused (invalid_scope, gone)", false, true},
        {R"({"error": "use_dpop_nonce"})", {Failure::unreachable, "use_dpop_nonce (no description)"},
         "[WARN] brindlex: refresh failed (use_dpop_nonce (no description))", true, false},
        {R"({"error": "invalid_grant", "error_description": "member_deactivated"})", {Failure::notSignedIn, {}},
         "[WARN] brindlex: refresh refused (invalid_grant, member_deactivated)", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Puts the full session back for each round, since the case before may have removed the
        // refresh token or the whole item.
        signedIn(session());
        endpoint->answers = {{400, c.body}};
        EXPECT_EQ(std::get<BrindlexAccessFailure>(access()), c.result);
        EXPECT_THAT(log(), HasSubstr(c.line));
        EXPECT_EQ(account->needsSignIn(), c.needsSignIn);
        if (c.stays) {
            EXPECT_EQ(kept(), session());
        }
        if (c.needsSignIn) {
            // The refresh token alone is gone; the endpoints and the names of member and tenant
            // remain for the next sign-in.
            EXPECT_EQ(kept(), session(std::nullopt));
        }
        if (c.result.kind == Failure::notSignedIn) {
            EXPECT_FALSE(account->isSignedIn());
            EXPECT_EQ(account->errorMessage(), L10n::localized("dictation.settings.server.error.deactivated"));
            // The item is deleted in the background after access() has returned. Waiting for it
            // also keeps a late deletion from reaching beyond this round.
            EXPECT_TRUE(mainQueue.runUntil([&] { return !Keychain::contains(BrindlexSession::service); }, 10s));
        }
    }
}

// The account is signed out as soon as signOut() returns, whereas the revocation and the deletion
// follow in the background and are waited for.
TEST_F(BrindlexSessionTest, SignOutForgetsEverythingRevokesTheRefreshTokenAndDeletesTheItem) {
    signedIn(session(), "cached");
    account->signOut();
    EXPECT_FALSE(account->isSignedIn());
    EXPECT_EQ(std::get<BrindlexAccessFailure>(access()).kind, Failure::notSignedIn);
    auto revoked = [&] {
        std::lock_guard guard(endpoint->lock);
        // Exactly one request, so the access() after the sign-out did not try a refresh. The body
        // shows that the refresh token r0 is revoked, not the cached access token.
        return endpoint->requests.size() == 1 &&
               endpoint->requests[0].body == "token=r0&token_type_hint=refresh_token&client_id=https%3A%2F%2Fbrindlex.varnoli.jp"
                                            "%2Foauth%2Fclients%2Fvarnoli-mac.json";
    };
    EXPECT_TRUE(mainQueue.runUntil(revoked, 10s));
    EXPECT_TRUE(mainQueue.runUntil([&] { return !Keychain::contains(BrindlexSession::service); }, 10s));
    EXPECT_TRUE(mainQueue.runUntil([&] { return log().find("[INFO] brindlex: refresh token revoked") != std::string::npos; }, 10s));
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: signed out\n"));
    // A token refused as deactivated by the service ends the session the same way.
    signedIn(session(), "cached");
    account->accessTokenRejected("cached", "member_deactivated");
    EXPECT_FALSE(account->isSignedIn());
    EXPECT_EQ(account->errorMessage(), L10n::localized("dictation.settings.server.error.deactivated"));
    // Its revocation runs in the background too; it ends with this test, not in the next one's log.
    auto revocations = [&] {
        // Counts the lines instead of searching for one: the log still holds the line of the first
        // sign-out, and a plain search would succeed before the second revocation has ended.
        const std::string text = log(), line = "[INFO] brindlex: refresh token revoked";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    };
    EXPECT_TRUE(mainQueue.runUntil([&] { return revocations() == 2; }, 10s));
}

// isSigningIn() is false straight after each refused signIn(), so the refusal happens within the
// call itself.
TEST_F(BrindlexSessionTest, ASignInIsRefusedByThePolicyAndByAnOriginThatIsNotUsable) {
    config.varnoliServerDisabled = true;
    account->signIn();
    EXPECT_FALSE(account->isSigningIn());
    // The policy's refusal leaves a line in the log but no message in the settings, unlike the two
    // unusable origins below.
    EXPECT_EQ(account->errorMessage(), std::nullopt);
    config.varnoliServerDisabled = false;
    config.brindlexOrigin = "http://brindlex.example.com";
    account->signIn();
    EXPECT_FALSE(account->isSigningIn());
    EXPECT_EQ(account->errorMessage(), L10n::localized("dictation.settings.server.error.plainHttp"));
    const std::string lines = log();
    EXPECT_THAT(lines, HasSubstr("[WARN] brindlex: sign-in refused — varnoli_server_disabled is forced\n"));
    EXPECT_THAT(lines, HasSubstr("[ERROR] brindlex: brindlex_origin 'http://brindlex.example.com' is not an http(s) origin "
                                 "\u2014 plain http is allowed only on this computer (127.0.0.1, ::1, localhost)\n"));
    // Another scheme gets the general message, and its log line ends after "origin", without the
    // note on plain http, which would not help here.
    config.brindlexOrigin = "ftp://brindlex.example.com";
    account->signIn();
    EXPECT_EQ(account->errorMessage(), L10n::localized("dictation.settings.server.error.failed"));
    EXPECT_THAT(log(), HasSubstr("[ERROR] brindlex: brindlex_origin 'ftp://brindlex.example.com' is not an http(s) origin\n"));
}

// An empty name counts as a missing one. An empty tenant is left out together with its brackets,
// and without a member there is no display name, even if the tenant is known.
TEST_F(BrindlexSessionTest, TheDisplayNameIsTheMemberWithTheTenant) {
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>> cases = {
        {"Aiko", "Kumo", "Aiko (Kumo)"}, {"Aiko", "", "Aiko"}, {"Aiko", std::nullopt, "Aiko"},
        {"", "Kumo", std::nullopt},     {std::nullopt, "Kumo", std::nullopt},
    };
    for (const auto& [member, tenant, shown] : cases) {
        auto stored = session();
        stored.memberName = member;
        stored.tenantName = tenant;
        {
            // The inner block releases the lock before displayName() is called, so that the
            // account can take it itself.
            std::lock_guard guard(account->lock);
            account->stored = stored;
        }
        EXPECT_EQ(account->displayName(), shown);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
