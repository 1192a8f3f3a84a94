#include "tebrin/Settings/Config.h"

#include "tebrin/Settings/LaunchReport.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::SettingsTestDomain;
using Strings = std::vector<std::string>;

Strings fieldNames(const std::string& line) {
    Strings names;
    std::regex name(R"((?:^| )(\w+)=)");
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

TEST(ConfigDebugLine, ShowsEveryFieldInDeclarationOrder) {
    SettingsTestDomain domain;
    std::string line = Config().debugDescriptionLine();
    Strings names = fieldNames(line);
    ASSERT_EQ(names.size(), 157u);
    EXPECT_EQ(names[0], "hotkeyTranslate");
    EXPECT_EQ(names[26], "localModel");
    EXPECT_EQ(names[73], "insertMode");
    EXPECT_EQ(names[90], "controlServer");
    EXPECT_EQ(names[91], "autoPaste");
    EXPECT_EQ(names[97], "historyTTL");
    EXPECT_EQ(names[156], "backgroundStrength");
    EXPECT_EQ(line.rfind("hotkeyTranslate=ctrl+alt+t pressTranslate=toggle dictationFinish=format voiceKeyHold=fn ", 0),
              0u);
    for (const char* piece : {" listeningDisplay=realtimeHandsfree settingsWindowMode=basic ",
                              " spokenLanguage=en dictionaryTargetLanguage=en ", " outputLanguage= ",
                              " hudCustomX=-1000000.0 hudCustomY=-1000000.0 hudWidth=0.0 ", " readbackRate=0.6 ",
                              " openaiBaseURL=https://api.openai.com/v1 ", " language=system historyMaxCount=1000 ",
                              " historyTTL=off historySortOrder=lastCopiedAt ", " ignoredApps=[] ",
                              " pasteStrategies=[:] ",
                              " remotePasteCommand=PATH=\"$HOME/.local/bin:$PATH\" varnoli paste-receive ",
                              " hotKeyModifiers=768 "})
        EXPECT_NE(line.find(piece), std::string::npos) << piece;
    EXPECT_TRUE(line.ends_with(" tarnavelleKeyCode=1 tarnavelleModifiers=256 backgroundStrength=0.5"));
}

TEST(ConfigDebugLine, ChangesListEachDifferingFieldWithItsDisplayTexts) {
    SettingsTestDomain domain;
    const Config old;
    EXPECT_EQ(old.changes(Config()), Strings{});

    Config changed = old;
    changed.autoPaste = false;
    EXPECT_EQ(changed.changes(old), Strings{"autoPaste: true → false"});

    changed.listeningDisplay = ListeningDisplay::realtime;
    changed.hudWidth = 1e20;
    changed.clickPasteMode = ClickPasteMode::double_;
    changed.language = AppLanguage::ptBR;
    changed.historyTTL = HistoryTTL::days7;
    changed.ignoredApps = {"org.a", "org.b"};
    changed.pasteStrategies = {{"org.a", "normal"}, {"org.b", "bracket"}};
    changed.backgroundStrength = 0.25;
    EXPECT_EQ(changed.changes(old), (Strings{
                                        "listeningDisplay: realtimeHandsfree → realtime",
                                        "hudWidth: 0.0 → 1e+20",
                                        "autoPaste: true → false",
                                        "clickPasteMode: single → double",
                                        "language: system → ptBR",
                                        "historyTTL: off → days7",
                                        "ignoredApps: [] → [\"org.a\", \"org.b\"]",
                                        "pasteStrategies: [:] → [\"org.a\": \"normal\", \"org.b\": \"bracket\"]",
                                        "backgroundStrength: 0.5 → 0.25",
                                    }));
}

TEST(ConfigDebugLine, KeepsSecretsOutOfTheLog) {
    SettingsTestDomain domain;
    Config config;
    config.openaiBaseURL = "https://user:hunter2@llm.example/v1?api_key=abc123#part";
    config.voiceEditBaseURL = "http://llm.example:8080/v1";
    config.voiceEditModel = "sk-proj-0123456789abcdef";
    config.readbackVoice = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7";
    config.ignoredApps = {"org.one", "xoxb-1234567890-abcdefghij"};
    std::string line = config.debugDescriptionLine();
    EXPECT_NE(line.find(" openaiBaseURL=https://<redacted>@llm.example/v1?<redacted>#part "), std::string::npos);
    EXPECT_NE(line.find(" voiceEditBaseURL=http://llm.example:8080/v1 "), std::string::npos);
    EXPECT_NE(line.find(" voiceEditModel=<redacted> "), std::string::npos);
    EXPECT_NE(line.find(" readbackVoice=<redacted> "), std::string::npos);
    EXPECT_NE(line.find(" ignoredApps=[\"org.one\", \"<redacted>\"] "), std::string::npos);
    EXPECT_NE(line.find(" whisperModel=~/.cache/varnoli/models/ggml-large-v3-turbo.bin "), std::string::npos);
    for (const char* secret : {"hunter2", "abc123", "0123456789abcdef", "A1b2C3d4", "1234567890-abcdefghij"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;

    // A change of a secret still shows as a change, without the secret.
    Config rotated = config;
    rotated.openaiBaseURL = "https://user:hunter3@llm.example/v1?api_key=def456#part";
    EXPECT_EQ(rotated.changes(config),
              Strings{"openaiBaseURL: https://<redacted>@llm.example/v1?<redacted>#part → "
                      "https://<redacted>@llm.example/v1?<redacted>#part"});
}

TEST(LaunchReport, WritesTheLaunchAndSettingsLines) {
    SettingsTestDomain domain;
    Config config = Config::reload();
    domain.newLines();
    DebugLog::logLaunch("1.2.3", config);
    EXPECT_EQ(domain.newLines(), (Strings{
                                     "[INFO] ---- launch: v1.2.3, pid " + std::to_string(::getpid()) + ", bundle=false",
                                     "[INFO] config: " + config.debugDescriptionLine(),
                                 }));
}

TEST(LaunchReport, AddsTheNoteOfAnAdoptedLegacyLog) {
    SettingsTestDomain domain;
    fs::create_directories(domain.dir() / "logs");
    test::writeFile(domain.dir() / "logs/Tebrin.log", "");
    Config config = Config::reload();
    domain.newLines();
    DebugLog::logLaunch("2.0", config);
    Strings lines = domain.newLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[INFO] adopted the log this app wrote under its previous name: Tebrin.log -> Varnoli.log");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
