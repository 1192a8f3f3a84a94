// Voice edit in the running program: a word selected in a GTK entry (zenity, read over the
// accessibility bus), the edit-selection key, an instruction that whisper-cli hears from the
// microphone of a private sound server, and the entry's text afterwards. The word dictionary answers
// without any request; the model is a loopback chat-completions server over TLS whose key is in a
// throwaway gnome-keyring. The same desk shows a dictation whose formatting service is down.
#include "EndToEnd/DictationDesk.h"
#include "EndToEnd/PrivateKeyring.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/HttpTestServer.h"
#include "Support/XKeyboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::VarnoliHome;

class VoiceEditOnTheBus : public test::DictationDesk {
protected:
    void SetUp() override {
        test::DictationDesk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::PrivateKeyring::installed()) GTEST_SKIP() << "gnome-keyring is not installed";
        ASSERT_FALSE(test::secretServiceOnTheBus()) << "a Secret Service already runs on this bus";
        keyring_ = std::make_unique<test::PrivateKeyring>();
        ASSERT_TRUE(keyring_->ready());
        // The key of a loopback service, kept for its host alone as the settings pane keeps it.
        ASSERT_EQ(test::runProgram({"/usr/bin/secret-tool", "store", "--label=Varnoli key", "service", "varnoli-custom",
                                    "account", "127.0.0.1"},
                                   {}, "sk-voice-edit")
                      .exitCode,
                  0);
        fs::create_directories(home.home / "dictionary");
        test::writeFile(home.home / "dictionary" / "ja.tsv", "改修\tかいしゅう\n");
    }
    void TearDown() override {
        test::DictationDesk::TearDown();
        keyring_.reset();
    }

    // The instance, with whisper hearing `heard` and the model at the loopback server.
    // `more`: further settings (formatting's, say).
    void start(const std::string& heard, const std::string& scenario = "ok", bool voiceKeyEdits = false,
               const json& more = json::object()) {
        json settings{{"voice_edit_provider", "other"},
                      {"voice_edit_base_url", server.base + "/chat/" + scenario + "/v1"},
                      {"voice_edit_model", "edit-model"},
                      {"voice_edit_on_selection", voiceKeyEdits}};
        settings.update(more);
        ASSERT_NO_FATAL_FAILURE(launch(heard, "ja", settings,
                                       {{"TEBRIN_IGNORE_KEYCHAIN", "0"}, {"CURL_CA_BUNDLE", server.certificate.string()}}));
    }
    std::vector<json> chatRequests() const {
        std::vector<json> requests;
        std::istringstream lines(server.chatRequests());
        for (std::string line; std::getline(lines, line);) requests.push_back(json::parse(line));
        return requests;
    }

    test::HttpTestServer server{home.dir / "server"};
    std::unique_ptr<test::PrivateKeyring> keyring_;
};

TEST_F(VoiceEditOnTheBus, TheDictionaryAnswersWithoutARequest) {
    ASSERT_NO_FATAL_FAILURE(start("かいしゅう"));
    ASSERT_NO_FATAL_FAILURE(openEntry("資料のかいしゅうを頼む", 3, 5));
    ASSERT_NO_FATAL_FAILURE(speakInstruction(5));
    // The transcript rules already spell the instruction as the dictionary wants it (改修).
    ASSERT_TRUE(home.waitForLog("voice edit: answered without the model — "))
        << log();
    ASSERT_TRUE(home.waitForLog("voice edit: 5 -> 2 chars in ")) << log();
    ASSERT_TRUE(home.waitForLog("dictation: pasted 2 chars")) << log();
    EXPECT_EQ(closeEntry(), "資料の改修を頼む") << log();
    EXPECT_TRUE(chatRequests().empty()) << server.chatRequests();
    // The instruction is not a dictation of its own: nothing else was typed, no row was kept.
    EXPECT_EQ(logCount("dictation: insert: "), 0u) << log();
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(VoiceEditOnTheBus, TheModelIsAskedAgainAfterAShortenedReading) {
    server.answerWith(json{"<reading>しゅう</reading>\n<candidates>州</candidates>\n<answer>州</answer>",
                           "<reading>かいしゅう</reading>\n<candidates>回収、改修</candidates>\n<answer>改修</answer>"}
                          .dump());
    ASSERT_NO_FATAL_FAILURE(start("しゅう"));
    ASSERT_NO_FATAL_FAILURE(openEntry("資料の回収を頼む", 3, 2));
    ASSERT_NO_FATAL_FAILURE(speakInstruction(2));
    ASSERT_TRUE(home.waitForLog("dictation: pasted 2 chars")) << log();
    EXPECT_NE(log().find("voice edit: the reading was much shorter than the word's — asking once more"), std::string::npos);
    EXPECT_NE(log().find("voice edit: 2 -> 2 chars in "), std::string::npos) << log();
    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer sk-voice-edit");
    const json body = json::parse(requests[1]["body"].get<std::string>());
    EXPECT_EQ(body["model"], "edit-model");
    const std::string message = body["messages"][1]["content"];
    if (logCount("selected chars with context") > 0) {  // the selection was read over the bus, with its field
        EXPECT_NE(message.find("<context>\n資料の⟦回収⟧を頼む\n</context>"), std::string::npos) << message;
    }
    EXPECT_NE(message.find("<note>You read it as しゅう, which is much shorter than 回収 (かいしゅう)"), std::string::npos)
        << message;
    // The summary on the message pill, with the add-word key when one is set (none here).
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return !xdotool({"search", "--onlyvisible", "--name", "回収 → 改修"}).out.empty();
    })) << log();
    EXPECT_EQ(log().find("sk-voice-edit"), std::string::npos) << "the key is never logged";
    EXPECT_EQ(closeEntry(), "資料の改修を頼む");
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(VoiceEditOnTheBus, TypingWhileTheAnswerIsOnItsWayKeepsTheEntry) {
    // The service answers only once the user has typed into the entry.
    server.answerWith(json{"<answer>改修</answer>"}.dump());
    ASSERT_NO_FATAL_FAILURE(start("しゅうせい", "gated"));
    ASSERT_NO_FATAL_FAILURE(openEntry("資料の回収を頼む", 3, 2));
    ASSERT_NO_FATAL_FAILURE(speakInstruction(2));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return !server.chatRequests().empty(); })) << log();
    ASSERT_EQ(xdotool({"key", "End", "x"}).exitCode, 0);
    server.release();
    ASSERT_TRUE(home.waitForLog("voice edit: not typed — the selection changed while the answer was on its way (")) << log();
    EXPECT_EQ(closeEntry(), "資料の回収を頼むx");
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(VoiceEditOnTheBus, ACopiedSelectionAnsweredAfterTenSecondsIsNotTyped) {
    // A copied selection cannot be read again: after ten seconds nobody can tell it is still there.
    server.answerWith(json{"<answer>改修</answer>"}.dump());
    ASSERT_NO_FATAL_FAILURE(start("しゅうせい", "gated"));
    ASSERT_NO_FATAL_FAILURE(openEntry("資料の回収を頼む", 3, 2, false));
    ASSERT_NO_FATAL_FAILURE(speakInstruction(2));
    const auto applying = std::chrono::steady_clock::now();
    EXPECT_EQ(logCount("voice edit: selection read by Ctrl+C (2 chars)"), 1u) << log();
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return !server.chatRequests().empty(); })) << log();
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return std::chrono::steady_clock::now() - applying > std::chrono::milliseconds(10500); }));
    server.release();
    ASSERT_TRUE(home.waitForLog("voice edit: not typed — too late to tell while the answer was on its way (")) << log();
    EXPECT_EQ(closeEntry(), "資料の回収を頼む");
    EXPECT_EQ(instance_->stop(), 0);
}

TEST_F(VoiceEditOnTheBus, TheVoiceKeyOverASelectionEditsIt) {
    ASSERT_NO_FATAL_FAILURE(start("かいしゅう", "ok", true));
    ASSERT_TRUE(test::letRightControlStandAlone());
    ASSERT_NO_FATAL_FAILURE(openEntry("資料のかいしゅうを頼む", 3, 5));
    const std::vector<std::string> doubleTap{"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"};
    const size_t reports = logCount("silence detector: noise floor");
    ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
    ASSERT_TRUE(home.waitForLog("voice edit: a dictation key over 5 selected chars with context -> recording the instruction "
                                "(started(fast))"))
        << log();
    microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
    ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
    ASSERT_TRUE(home.waitForLog("voice edit: instruction finished by a dictation key -> stopped(fast)")) << log();
    ASSERT_TRUE(home.waitForLog("voice edit: 5 -> 2 chars in ")) << log();
    ASSERT_TRUE(home.waitForLog("dictation: pasted 2 chars")) << log();
    EXPECT_EQ(closeEntry(), "資料の改修を頼む") << log();
    EXPECT_EQ(logCount("dictation hotkey "), 0u) << "no ordinary dictation started";
    EXPECT_EQ(instance_->stop(), 0);
}

// A dictation to be formatted while the formatting service is down: the text is typed as spoken,
// and the message pill says so (a row of the closed status menu would not be seen). One that
// answers late: nothing is typed while it thinks, and its answer is typed once it comes.
TEST_F(VoiceEditOnTheBus, AFormattingServiceThatIsDownOrLateNeverLosesTheDictation) {
    struct Case {
        std::string name;
        std::string baseURL;
        bool late;
        std::string pill;   // the message on the pill; "" for none looked for
        std::string typed;  // what the entry holds afterwards
    };
    server.answerWith(json{"しゅうせい。"}.dump());
    const Case cases[] = {
        {"down", "https://127.0.0.1:9/v1", false, "Formatting skipped — inserted as spoken", "しゅうせい"},  // nothing listens there
        {"late", server.base + "/chat/gated/v1", true, "", "しゅうせい。"},
    };
    ASSERT_TRUE(test::letRightControlStandAlone());
    const std::vector<std::string> doubleTap{"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home.logFile);
        fs::remove(printed());
        ASSERT_NO_FATAL_FAILURE(start("しゅうせい", "ok", false,
                                      {{"format_backend", "openai"}, {"openai_base_url", c.baseURL}, {"openai_model", "test-model"}}));
        ASSERT_NO_FATAL_FAILURE(openEntry("", 0, 0));
        const size_t reports = logCount("silence detector: noise floor");
        ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
        ASSERT_TRUE(home.waitForLog("dictation hotkey format -> started(format)")) << log();
        microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
        ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
        if (c.late) {
            ASSERT_TRUE(VarnoliHome::waitFor([&] { return !server.chatRequests().empty(); })) << log();
            EXPECT_EQ(logCount("dictation: pasted "), 0u) << "nothing typed while the service thinks";
            server.release();
        } else {
            ASSERT_TRUE(home.waitForLog("formatting skipped: ")) << log();
        }
        if (!c.pill.empty()) {
            EXPECT_TRUE(VarnoliHome::waitFor([&] { return !xdotool({"search", "--onlyvisible", "--name", c.pill}).out.empty(); }))
                << log();
        }
        ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
        EXPECT_EQ(closeEntry(), c.typed) << log();
        EXPECT_EQ(instance_->stop(), 0);
        instance_.reset();
        microphone_.reset();
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
