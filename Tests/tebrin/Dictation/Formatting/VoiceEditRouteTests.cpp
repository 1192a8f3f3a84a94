// Which endpoint, model and effort a voice edit uses over the formatting settings, its log line
// and what keeps the routed service from being asked.
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/VoiceEditRoute.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

Config formattingOn(const std::string& baseURL = "https://api.openai.com/v1", const std::string& model = "gpt-5-mini") {
    Config c;
    c.formatBackend = "openai";
    c.openaiBaseURL = baseURL;
    c.openaiModel = model;
    c.openaiReasoningEffort = "low";
    return c;
}

TEST(VoiceEditRoute, AProviderOfItsOwnOrTheFormattingBackend) {
    Config claude = formattingOn();
    claude.voiceEditProvider = "claude";
    claude.voiceEditReasoningEffort = "high";
    EXPECT_EQ(VoiceEdit::route(claude),
              (VoiceEdit::Route{OpenAIProvider::claude, "https://api.anthropic.com/v1", "claude-haiku-5-5", "high"}));
    const Config c = VoiceEdit::routed(claude);
    EXPECT_EQ(c.openaiBaseURL, "https://api.anthropic.com/v1");
    EXPECT_EQ(c.openaiModel, "claude-haiku-5-5");
    EXPECT_EQ(c.openaiReasoningEffort, "high");
    EXPECT_EQ(VoiceEdit::routeLog(claude), "provider=claude via=claude model=claude-haiku-5-5 effort=high");

    Config other;  // the on-device backend for formatting, an endpoint of the user's own for voice edit
    other.voiceEditProvider = "other";
    other.voiceEditBaseURL = "  http://127.0.0.1:8080/v1 ";
    other.voiceEditModel = " local ";
    other.voiceEditReasoningEffort = "extreme";
    EXPECT_EQ(VoiceEdit::route(other), (VoiceEdit::Route{OpenAIProvider::custom, "http://127.0.0.1:8080/v1", "local", {}}));
    EXPECT_EQ(VoiceEdit::routed(other).formatBackend, "openai");
    EXPECT_EQ(VoiceEdit::route(other).effort, std::nullopt) << "not an effort the settings take";

    Config chatgpt;
    chatgpt.voiceEditProvider = "chatgpt";
    EXPECT_EQ(VoiceEdit::route(chatgpt).model, "gpt-5-nano");

    // Following the formatting backend: only a different model that fits its endpoint changes anything.
    Config same = formattingOn();
    EXPECT_EQ(VoiceEdit::route(same), VoiceEdit::Route{});
    EXPECT_FALSE(VoiceEdit::logsRoute(same));
    same.voiceEditModel = "gpt-5";
    EXPECT_EQ(VoiceEdit::route(same).model, "gpt-5");
    EXPECT_EQ(VoiceEdit::routeLog(same), "provider=same via=chatgpt model=gpt-5 effort=low");
    same.voiceEditModel = "gpt-5-mini";
    EXPECT_EQ(VoiceEdit::model(same), std::nullopt) << "the formatting model itself";
    same.voiceEditModel = "Claude-sonnet";
    EXPECT_EQ(VoiceEdit::model(same), std::nullopt);
    EXPECT_EQ(VoiceEdit::ignoredModel(same), "Claude-sonnet");
    EXPECT_TRUE(VoiceEdit::logsRoute(same));
    EXPECT_EQ(VoiceEdit::routeLog(same), "provider=same via=chatgpt model=gpt-5-mini effort=low ignored_model=Claude-sonnet");

    Config onDevice;
    onDevice.formatBackend = "apple";
    onDevice.voiceEditModel = "gpt-5";
    EXPECT_EQ(VoiceEdit::model(onDevice), std::nullopt);
    EXPECT_EQ(VoiceEdit::ignoredModel(onDevice), std::nullopt);
    EXPECT_EQ(VoiceEdit::routeLog(onDevice), "provider=same backend=" + resolveBackend("apple"));
}

TEST(VoiceEditRoute, ModelFit) {
    EXPECT_TRUE(VoiceEdit::modelFits(" ", OpenAIProvider::claude));
    EXPECT_TRUE(VoiceEdit::modelFits(" CLAUDE-x", OpenAIProvider::claude));
    EXPECT_FALSE(VoiceEdit::modelFits("gpt-5", OpenAIProvider::claude));
    EXPECT_FALSE(VoiceEdit::modelFits("claude-x", OpenAIProvider::chatgpt));
    EXPECT_TRUE(VoiceEdit::modelFits("claude-x", OpenAIProvider::custom));
}

TEST(VoiceEditRoute, Problems) {
    const auto noKey = [](const std::string&) { return false; };
    const auto anyKey = [](const std::string&) { return true; };
    Config other;
    other.voiceEditProvider = "other";
    EXPECT_EQ(VoiceEdit::routeProblem(other, anyKey)->logged(),
              "voice_edit_provider is 'other' but voice_edit_base_url is empty");
    other.voiceEditBaseURL = "https://llm.example/v1";
    EXPECT_EQ(VoiceEdit::routeProblem(other, anyKey)->logged(), "voice_edit_provider is 'other' but voice_edit_model is empty");
    other.voiceEditModel = "m";
    EXPECT_EQ(VoiceEdit::routeProblem(other, anyKey), std::nullopt);
    EXPECT_EQ(VoiceEdit::routeProblem(other, noKey)->logged(), "no API key for other in the keychain (service 'varnoli-custom')");
    other.voiceEditBaseURL = "http://127.0.0.1:8080/v1";  // a server on this computer needs no key
    EXPECT_EQ(VoiceEdit::routeProblem(other, noKey), std::nullopt);

    Config claude;
    claude.voiceEditProvider = "claude";
    std::string asked;
    const auto problem = VoiceEdit::routeProblem(claude, [&](const std::string& service) {
        asked = service;
        return false;
    });
    EXPECT_EQ(asked, "varnoli-anthropic");
    EXPECT_EQ(problem->logged(), "no API key for claude in the keychain (service 'varnoli-anthropic')");

    Config onDevice;
    onDevice.formatBackend = "apple";
    EXPECT_EQ(VoiceEdit::routeProblem(onDevice, noKey), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
