// The account against real components: the dictation service of the tests (which checks PKCE and
// judges every DPoP proof), a browser that follows the redirects with curl, the loopback listener
// and the Secret Service of a throwaway gnome-keyring (Tests/EndToEnd/with-keyring.sh), read back
// with secret-tool and openssl. All tests run in one process and share that keyring.
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"

#include "Platform/fake/ManualMainQueue.h"
#include "Support/BrindlexTestService.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/UrlComponents.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Failure = BrindlexAccessFailure::Kind;

std::optional<std::string> secret(const std::string& service) {
    auto found = test::runProgram({"/usr/bin/secret-tool", "lookup", "service", service});
    if (found.exitCode != 0) return std::nullopt;
    return found.out;
}

using test::eventually;

struct BrindlexKeyring : testing::Test {
    test::BrindlexTestService service;
    ManualMainQueue mainQueue;
    Config config;

    void SetUp() override {
        ASSERT_FALSE(Keychain::isIgnored()) << "unset TEBRIN_IGNORE_KEYCHAIN to run these tests";
        Keychain::remove(BrindlexSession::service);
        Keychain::remove("varnoli-brindlex-dpop");
        config.brindlexOrigin = service.origin;
    }
    // The browser of the test follows the redirects unless the test opens the address itself.
    bool browse(const std::string& url) {
        return ProgramLauncher::spawn({(service.browserFolder() / "xdg-open").string(), url}) == 0;
    }
    std::unique_ptr<BrindlexSession> account(BrindlexSignIn::OpenURL openURL = nullptr) {
        BrindlexSession::Environment environment;
        environment.settings = [this] { return config; };
        environment.openURL = openURL ? openURL : [this](const std::string& url) { return browse(url); };
        return std::make_unique<BrindlexSession>(environment);
    }
    std::string log() {
        appLog().flush();
        return test::readFile(appLog().fileURL());  // the log of the whole program: the tests share it
    }
    // Signs in through the browser; true once the sign-in has ended.
    bool signIn(BrindlexSession& session) {
        session.signIn();
        return eventually([&] { return !session.isSigningIn(); });
    }
    std::optional<BrindlexSession::Stored> kept() {
        auto text = secret(BrindlexSession::service);
        return text ? BrindlexSession::Stored::decode(*text) : std::nullopt;
    }
};

TEST_F(BrindlexKeyring, SignInRestartRefreshAndSignOutAgainstTheServiceAndTheKeyring) {
    auto first = account();
    ASSERT_TRUE(signIn(*first));
    EXPECT_EQ(first->errorMessage(), std::nullopt) << log();
    EXPECT_TRUE(first->isSignedIn());
    EXPECT_EQ(first->displayName(), "Aiko Tanaka (Kumo & Co)");
    EXPECT_EQ(service.events("pkce verified").size(), 1u);
    EXPECT_EQ(service.events("nonce demanded").size(), 1u);
    EXPECT_EQ(service.events("proof rejected").size(), 0u);
    ASSERT_EQ(service.events("issued").size(), 1u);
    const std::string jkt = service.events("issued")[0]["jkt"];
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: signed in to " + service.origin + "\n"));
    // The browser learned the outcome, byte for byte the success page.
    EXPECT_TRUE(eventually([&] { return service.page() == BrindlexOAuth::callbackPage(true); })) << service.page();

    // The keyring holds the endpoints and the refresh token, never an access token; the key is a
    // PKCS#8 P-256 key.
    auto stored = kept();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tokenEndpoint, service.origin + "/token");
    EXPECT_EQ(stored->refreshToken, service.events("issued")[0]["refresh"]);
    EXPECT_THAT(*secret(BrindlexSession::service), testing::Not(HasSubstr("access")));
    auto key = test::runProgram({"/usr/bin/openssl", "pkey", "-noout", "-text"}, {}, *secret("varnoli-brindlex-dpop"));
    EXPECT_EQ(key.exitCode, 0) << key.err;
    EXPECT_THAT(key.out, HasSubstr("prime256v1"));
    first.reset();

    // A restart: the session comes back from the keyring and the first access refreshes with the
    // stored key (the service refuses a refresh token under another key's proof).
    auto second = account();
    BrindlexSession::install(mainQueue, *second);
    auto refreshed = second->access(std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<BrindlexAccess>(refreshed)) << std::get<BrindlexAccessFailure>(refreshed).logged();
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: session restored for " + service.origin + "\n"));
    ASSERT_EQ(service.events("refreshed").size(), 1u);
    EXPECT_EQ(service.events("issued").back()["jkt"], jkt);
    EXPECT_EQ(kept()->refreshToken, service.events("issued").back()["refresh"]);
    EXPECT_EQ(std::get<BrindlexAccess>(second->access(std::nullopt, std::nullopt)).accessToken,
              std::get<BrindlexAccess>(refreshed).accessToken);

    // Sign-out revokes the refresh token and deletes the item and the key.
    const std::string last = service.events("issued").back()["refresh"];
    second->signOut();
    EXPECT_TRUE(eventually([&] { return !service.events("revoked").empty(); }));
    EXPECT_EQ(service.events("revoked")[0]["token"], last);
    EXPECT_EQ(service.events("revoked")[0]["hint"], "refresh_token");
    EXPECT_TRUE(eventually([&] { return !secret(BrindlexSession::service) && !secret("varnoli-brindlex-dpop"); }));
    VarnoliServerAccountRegistry::setCurrent(nullptr);
}

TEST_F(BrindlexKeyring, RefusedRefreshesEndTheSessionOrAskForANewSignIn) {
    auto session = account();
    ASSERT_TRUE(signIn(*session));
    auto expire = [&] {
        std::lock_guard guard(session->lock);
        session->cachedAccess.reset();
    };
    service.setMode({{"refresh", "invalid_scope"}});
    expire();
    EXPECT_EQ(std::get<BrindlexAccessFailure>(session->access(std::nullopt, std::nullopt)).kind, Failure::needsSignIn);
    EXPECT_TRUE(session->needsSignIn());
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(kept()->refreshToken, std::nullopt);

    service.setMode(nlohmann::json::object());
    service.forgetPage();
    ASSERT_TRUE(signIn(*session));
    EXPECT_FALSE(session->needsSignIn());
    service.setMode({{"refresh", "member_deactivated"}});
    expire();
    EXPECT_EQ(std::get<BrindlexAccessFailure>(session->access(std::nullopt, std::nullopt)).kind, Failure::notSignedIn);
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(session->errorMessage(), L10n::localized("dictation.settings.server.error.deactivated"));
    EXPECT_TRUE(eventually([&] { return !secret(BrindlexSession::service); }));
}

TEST_F(BrindlexKeyring, ASignInThatFailsSaysWhyAndStoresNothing) {
    struct Case {
        nlohmann::json mode;
        std::string logged;
        std::string shownKey;
        std::optional<bool> page;  // the page the browser ends on, when it gets that far
    };
    const std::vector<Case> cases = {
        {{{"metadata", "other-issuer"}}, "protocol violation: issuer http://localhost:1 is not ", "dictation.settings.server.error.failed", {}},
        {{{"metadata", "issuer-path"}}, "protocol violation: issuer " + service.origin + "/tenant is not " + service.origin,
         "dictation.settings.server.error.failed", {}},
        {{{"metadata", "http-elsewhere"}}, "protocol violation: unusable endpoint http://192.0.2.1/token",
         "dictation.settings.server.error.failed", {}},
        {{{"metadata", "huge"}}, "brindlex unreachable: network error: answer too large",
         "dictation.settings.server.error.unreachable", {}},
        {{{"callback", "no-iss"}}, "protocol violation: iss (missing) is not ", "dictation.settings.server.error.failed", false},
        {{{"callback", "access_denied"}}, "the member declined in the browser", "dictation.settings.server.error.denied", false},
        // The code was taken, but the tokens are refused: the browser waiting on the callback is
        // told the sign-in failed.
        {{{"token", "bearer"}}, "protocol violation: token_type Bearer", "dictation.settings.server.error.failed", false},
        {{{"token", "no-refresh"}}, "protocol violation: no refresh token", "dictation.settings.server.error.failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.dump());
        service.setMode(c.mode);
        service.forgetPage();
        auto session = account();
        ASSERT_TRUE(signIn(*session));
        EXPECT_FALSE(session->isSignedIn());
        EXPECT_EQ(session->errorMessage(), L10n::localized(c.shownKey));
        EXPECT_THAT(log(), HasSubstr("[WARN] brindlex: sign-in failed — " + c.logged));
        if (c.page) {
            EXPECT_TRUE(eventually([&] { return service.page() == BrindlexOAuth::callbackPage(*c.page); }));
        }
        EXPECT_FALSE(secret(BrindlexSession::service));
    }
}

TEST_F(BrindlexKeyring, ARequestThatIsNoCallbackOfTheSignInIsNotFoundAndTheSignInWaitsOn) {
    std::promise<std::string> opened;
    auto session = account([&opened](const std::string& url) {
        opened.set_value(url);
        return true;
    });
    session->signIn();
    auto address = opened.get_future();
    ASSERT_EQ(address.wait_for(2min), std::future_status::ready);
    const std::string url = address.get();
    std::map<std::string, std::string> query;
    for (const auto& [name, value] : UrlComponents::parse(url)->queryItems()) query[name] = value.value_or("");
    const std::string redirect = query["redirect_uri"];
    ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:")) << url;
    auto status = [](const std::string& target) {
        return test::runProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", target}).out;
    };
    EXPECT_EQ(status(redirect + "?state=stale&code=c&iss=" + service.origin), "404");
    EXPECT_EQ(status(redirect.substr(0, redirect.find("/varnoli")) + "/favicon.ico"), "404");
    EXPECT_TRUE(session->isSigningIn());
    EXPECT_EQ(service.events("pkce verified").size(), 0u);

    // The real callback still ends the sign-in.
    ASSERT_TRUE(browse(url));
    EXPECT_TRUE(eventually([&] { return !session->isSigningIn(); }));
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(query["code_challenge_method"], "S256");
    EXPECT_EQ(query["scope"], "dictation:write identity:read");
    EXPECT_EQ(query["resource"], service.origin + "/v1");
    session->signOut();
}

TEST_F(BrindlexKeyring, AnUnreadableItemAtLaunchIsDeletedAndTheAccountSignedOut) {
    ASSERT_EQ(Keychain::save("{\"origin\": 1}", BrindlexSession::service, BrindlexSession::account), std::nullopt);
    auto session = account();
    BrindlexSession::install(mainQueue, *session);
    EXPECT_TRUE(eventually([&] { return !session->isSignedIn(); }));
    EXPECT_TRUE(eventually([&] { return !secret(BrindlexSession::service); }));
    EXPECT_THAT(log(), HasSubstr("[ERROR] brindlex: the stored session is unreadable — signing out\n"));
    VarnoliServerAccountRegistry::setCurrent(nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
