// The formatting pane of the running program, driven over the accessibility bus as an assistive
// tool would: the provider is chosen and keys are saved into a gnome-keyring of the test
// (secret-tool judges what was stored), the connection test asks a loopback chat-completions
// service over HTTPS, and three characters put into the prompt editor write prompt.txt once, after
// the last.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/HttpTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> secret(const std::string& service, const std::string& account) {
    auto found = test::runProgram({"/usr/bin/secret-tool", "lookup", "service", service, "account", account});
    if (found.exitCode != 0) return std::nullopt;
    return found.out;
}

bool secretServiceOnTheBus() {
    auto answer = test::runProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"});
    return answer.out.find("boolean true") != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class FormattingSettingsOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"gnome-keyring-daemon", "secret-tool"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        ASSERT_FALSE(secretServiceOnTheBus()) << "a Secret Service already runs on this bus";
        fs::create_directories(keyringHome.path());
        keyring_ = std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/env", "HOME=" + keyringHome.path().string(),
                                     "XDG_DATA_HOME=" + keyringHome.path().string(), "gnome-keyring-daemon", "--foreground",
                                     "--unlock", "--components=secrets"},
            "test");
        ASSERT_TRUE(test::VarnoliHome::waitFor(secretServiceOnTheBus));
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(settingsFile(), json{{"format_backend", "openai"}, {"spoken_language", "en"}, {"settings_window_mode", "advanced"}}.dump());
        fs::create_directories(home.dir / "user");
    }
    void TearDown() override {
        keyring_.reset();
        test::AccessibilityBusDesktop::TearDown();
    }
    fs::path settingsFile() const { return home.dir / "config" / "varnoli" / "jp.varnoli.app.json"; }
    json settings() const { return json::parse(test::readFile(settingsFile())); }
    std::string log() const { return test::readFile(home.logFile); }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }

    test::TempDir keyringHome;
    test::VarnoliHome home;
    test::HttpTestServer server{home.dir / "server"};
    std::unique_ptr<test::BackgroundProgram> keyring_;
};

TEST_F(FormattingSettingsOnTheBus, AProviderItsKeyAConnectionTestAndThePromptFromThePane) {
    test::BackgroundVarnoli varnoli(home, {},
                                    {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                     {"TEBRIN_IGNORE_KEYCHAIN", "0"},
                                     {"TEBRIN_DEBUG", "1"},
                                     {"CURL_CA_BUNDLE", server.certificate.string()},
                                     {"HOME", (home.dir / "user").string()}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    // Claude: its address and model are stored in one save, and its key goes to its own item.
    // A pop-up button is named by its choice on the bus.
    auto chosen = drive({"select:Formatting", "focus:ChatGPT", "keys:Down", "keys:Return",
                         "wait-label:The key is kept in your keyring under “varnoli-anthropic”", "focus:API key",
                         "type:  sk-ant-e2e  ", "press:Save to Keyring", "wait-label:A key is stored in the keyring."});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err << log();
    EXPECT_EQ(settings()["openai_base_url"], "https://api.anthropic.com/v1");
    EXPECT_EQ(settings()["openai_model"], "claude-haiku-5-5");
    EXPECT_EQ(secret("varnoli-anthropic", "token"), "sk-ant-e2e");

    // The loopback service: on this computer no key is demanded; one saved is kept for its host
    // alone, and the test is answered.
    const std::string base = server.base + "/chat/ok/v1";
    auto tested = drive({"focus:Base URL", "keys:ctrl+a", "type:" + base, "keys:Tab",
                         "wait-label:No key is stored; a service on this computer needs none.",
                         "focus:API key", "type:sk-loopback", "press:Save to Keyring",
                         "wait-label:A key is stored in the keyring.", "press-shown:Test", "wait-label:OK ("});
    ASSERT_EQ(tested.exitCode, 0) << tested.err << log();
    EXPECT_EQ(settings()["openai_base_url"], base);
    EXPECT_EQ(secret("varnoli-custom", "127.0.0.1"), "sk-loopback");
    EXPECT_THAT(server.chatRequests(), HasSubstr("Bearer sk-loopback"));
    EXPECT_THAT(server.chatRequests(), HasSubstr("Reply with the single word OK."));

    // The custom style opens the prompt; three keys typed in it are written once, 0.6 s after the last.
    const fs::path prompt = home.home / "prompt.txt";
    const std::string before = test::readFile(prompt);
    auto typed = drive({"focus:Standard", "keys:End", "keys:Return", "append:prompt.txt=xyz"});
    ASSERT_EQ(typed.exitCode, 0) << typed.err << log();
    const std::string after = before + "xyz";
    const std::string written = "wrote " + std::to_string(after.size()) + " bytes to " + prompt.string() + "\n";
    ASSERT_TRUE(home.waitForLog(written)) << log();
    EXPECT_EQ(test::readFile(prompt), after);
    EXPECT_EQ(occurrences(log(), "bytes to " + prompt.string() + "\n"), 1u) << log();
    EXPECT_EQ(settings()["format_prompt_preset"], "custom");
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
