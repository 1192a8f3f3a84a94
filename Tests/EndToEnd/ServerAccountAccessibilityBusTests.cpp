// The account pane of the running program, driven over the accessibility bus as an assistive tool
// would: Sign In opens the browser (an xdg-open of the test that follows the redirects with curl)
// at the dictation service of the test, which checks PKCE and judges every DPoP proof; the session
// lands in a gnome-keyring of the test, survives a restart and goes with Sign Out.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateKeyring.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/BrindlexTestService.h"
#include "tebrin/Dictation/Brindlex/BrindlexOAuth.h"
#include "tebrin/Foundations/L10n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::optional<std::string> secret(const std::string& service) {
    auto found = test::runProgram({"/usr/bin/secret-tool", "lookup", "service", service});
    if (found.exitCode != 0) return std::nullopt;
    return found.out;
}

class ServerAccountOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"gnome-keyring-daemon", "secret-tool", "curl"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        ASSERT_FALSE(test::secretServiceOnTheBus()) << "a Secret Service already runs on this bus";
        keyring_ = std::make_unique<test::PrivateKeyring>();
        ASSERT_TRUE(keyring_->ready());
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        R"({"brindlex_origin": ")" + service.origin + R"("})");
        fs::create_directories(home.dir / "user");
    }
    void TearDown() override {
        keyring_.reset();
        test::AccessibilityBusDesktop::TearDown();
    }
    std::unique_ptr<test::BackgroundVarnoli> start() {
        auto varnoli = std::make_unique<test::BackgroundVarnoli>(
            home, std::vector<std::string>{},
            std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                               {"TEBRIN_IGNORE_KEYCHAIN", "0"},
                                               {"HOME", (home.dir / "user").string()},
                                               {"PATH", service.pathWithBrowser()}});
        EXPECT_TRUE(test::waitUntilLaunched(home)) << varnoli->standardError();
        EXPECT_EQ(home.run({"settings"}).exitCode, 0);
        return varnoli;
    }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    std::string log() const { return test::readFile(home.logFile); }

    test::BrindlexTestService service;
    test::VarnoliHome home;
    std::unique_ptr<test::PrivateKeyring> keyring_;
};

TEST_F(ServerAccountOnTheBus, SignInFromThePaneSurvivesARestartAndSignOutRevokesIt) {
    const std::string signedIn = "Signed in as Aiko Tanaka (Kumo & Co)";
    {
        auto varnoli = start();
        auto pressed = drive({"select:Varnoli account", "wait-label:Not signed in", "press:Sign In",
                              "wait-label:" + signedIn, "wait-button:Sign Out", "labels"});
        ASSERT_EQ(pressed.exitCode, 0) << pressed.err << log();
        EXPECT_THAT(pressed.out, HasSubstr("label " + signedIn + "\n"));
        EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: sign-in started for " + service.origin + "\n"));
        EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: signed in to " + service.origin + "\n"));
        // The service verified the PKCE pair, demanded one nonce and took the proof that carried it.
        EXPECT_EQ(service.events("pkce verified").size(), 1u);
        EXPECT_EQ(service.events("nonce demanded").size(), 1u);
        EXPECT_EQ(service.events("proof rejected").size(), 0u);
        EXPECT_EQ(service.events("proof accepted").size(), 2u);  // the token and the profile
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return service.page() == BrindlexOAuth::callbackPage(true); }))
            << service.page();
        auto stored = secret("varnoli-brindlex-session");
        ASSERT_TRUE(stored);
        EXPECT_THAT(*stored, HasSubstr(R"("tokenEndpoint":")" + service.origin + "/token\""));
        EXPECT_THAT(*stored, HasSubstr(R"("refreshToken":")" + service.events("issued")[0]["refresh"].get<std::string>()));
        EXPECT_THAT(*stored, ::testing::Not(HasSubstr("access")));
        EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
    }

    auto varnoli = start();
    EXPECT_TRUE(home.waitForLog("[INFO] brindlex: session restored for " + service.origin + "\n"));
    auto shown = drive({"select:Varnoli account", "wait-label:" + signedIn, "press:Sign Out",
                        "wait-button:Sign In…", "wait-label:Not signed in"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << log();
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return !service.events("revoked").empty(); }));
    EXPECT_EQ(service.events("revoked")[0]["token"], service.events("issued")[0]["refresh"]);
    EXPECT_TRUE(test::VarnoliHome::waitFor(
        [&] { return !secret("varnoli-brindlex-session") && !secret("varnoli-brindlex-dpop"); }));
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: signed out\n"));
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

// A plain-http address of another computer is refused before any request, and the pane says why
// rather than asking to try again.
TEST_F(ServerAccountOnTheBus, APlainHttpServerElsewhereIsRefusedSayingWhy) {
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"brindlex_origin": "http://192.0.2.1"})");
    auto varnoli = start();
    const std::string why = L10n::localized("dictation.settings.server.error.plainHttp");
    auto pressed = drive({"select:Varnoli account", "wait-label:Not signed in", "press:Sign In", "wait-label:" + why});
    ASSERT_EQ(pressed.exitCode, 0) << pressed.err << log();
    EXPECT_THAT(log(), HasSubstr("[ERROR] brindlex: brindlex_origin 'http://192.0.2.1' is not an http(s) origin \u2014 "
                                 "plain http is allowed only on this computer (127.0.0.1, ::1, localhost)\n"));
    EXPECT_TRUE(service.events("pkce verified").empty());
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

// Signed in, the translation pane offers the service: "Translated by" with the service chosen hides
// the rows of translation on this computer; choosing This computer stores it and shows them.
TEST_F(ServerAccountOnTheBus, SignedInTheTranslationPaneOffersTheServiceAndThisComputerShowsTheLocalRows) {
    const fs::path settings = home.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    test::writeFile(settings, nlohmann::json{{"brindlex_origin", service.origin}, {"settings_window_mode", "advanced"}}.dump());
    auto varnoli = start();
    // The pop-up of the service row opens once it shows.
    auto shown = drive({"select:Varnoli account", "wait-label:Not signed in", "press:Sign In",
                        "wait-label:Signed in as Aiko Tanaka (Kumo & Co)", "select:Translation",
                        "focus:Varnoli server", "names"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << log();
    EXPECT_THAT(shown.out, HasSubstr("label: Translated by\n"));
    // With no model on this computer the local rows say that the on-device model is missing.
    const std::string unavailable = "Translating on this computer needs the on-device language model, which is not downloaded yet.";
    EXPECT_THAT(shown.out, Not(HasSubstr(unavailable)));

    auto chosen = drive({"keys:Down", "keys:Return"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err << log();
    ASSERT_TRUE(test::VarnoliHome::waitFor(
        [&] { return !nlohmann::json::parse(test::readFile(settings)).value("server_translation", true); }))
        << test::readFile(settings);
    auto local = drive({"names"});
    EXPECT_THAT(local.out, HasSubstr("combo box: This computer\n"));
    EXPECT_THAT(local.out, HasSubstr("label: " + unavailable));
    EXPECT_THAT(local.out, HasSubstr("push button: Test\n"));
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
