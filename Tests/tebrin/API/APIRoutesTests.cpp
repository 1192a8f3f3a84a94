#include "APITestServer.h"

#include "Platform/PreferencesStore.h"
#include "TebrinAPI/API/RevealGate.h"
#include "TebrinAPI/History/ContentID.h"

#include <gmock/gmock.h>

#include <array>
#include <filesystem>
#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::APIServerTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string apiKey = "sk-proj-Xy7Qm2Lp9Rt4Vb8Nc1Zd6Hf3Jk5Ws0Ea9Gu2Io7Pl4Tq8Yr";

std::vector<std::string> uids(const json& answer) {
    std::vector<std::string> list;
    for (const auto& item : answer["items"]) list.push_back(item["uid"]);
    return list;
}

class APIRoutes : public APIServerTest {
public:
    void SetUp() override {
        ClipEntry terminal = textRow("t-fox", "The quick brown fox jumps", 1767225300);
        terminal.app = "Terminal";
        terminal.bundleId = "org.gnome.Terminal";
        ClipEntry cafe = textRow("t-cafe", "Café crème at noon", 1767225200);
        cafe.app = "Écrivain";
        ClipEntry key = textRow("t-key", "deploy with OPENAI_API_KEY=" + apiKey + " today", 1767225100);
        key.bundleId = "org.kde.konsole";
        ClipEntry pinned = textRow("t-pin", "quick notes", 1767225000);
        pinned.pin = ClipEntry::Pin{3, "Standup", {}, {}, {}, {}};
        useRows({terminal, cafe, key, pinned});
        makeServer();
    }
};

TEST_F(APIRoutes, TheHealthCheckAnswersAlsoWhileSwitchedOff) {
    setSettings({false, true, false, true});
    auto health = call("GET", "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"j({"ok":true,"version":")j" VARNOLI_PROJECT_VERSION R"j("})j");  // the build's
    EXPECT_EQ(health.contentType, "application/json; charset=utf-8");
    auto post = call("POST", "/healthz");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.body, R"j({"error":{"code":"method_not_allowed","message":"POST is not allowed on /healthz"}})j");
}

TEST_F(APIRoutes, SwitchedOffRefusesEveryOtherPathAndTellsTheStatusMenu) {
    setSettings({false, true, false, true});
    int blocked = 0;
    server->onBlockedRequest = [&] { ++blocked; };
    for (std::string target : {"/v1/history", "/nonexistent", "/mcp"}) {
        auto answer = call("GET", target);
        EXPECT_EQ(answer.status, 403) << target;
        EXPECT_EQ(answer.body,
                  R"j({"error":{"code":"api_disabled","message":"the local API is switched off in Varnoli's settings"}})j");
    }
    EXPECT_EQ(blocked, 0);  // posted, not run on the connection thread
    EXPECT_EQ(mainQueue.runPending(), 3);
    EXPECT_EQ(blocked, 3);
}

TEST_F(APIRoutes, TheDictationRoutesFollowTheirOwnSwitchNotTheAPIs) {
    struct Host : ControlServerHost {
        ControlState controlState() override { return {}; }
        ControlOutcome controlPerform(const ControlAction&) override {
            return ControlOutcome::of(ControlOutcome::Kind::nothingToCancel);
        }
    };
    auto host = std::make_shared<Host>();
    server->dictationControl.attach(host);
    auto cancel = [&] {
        auto reply = std::async(std::launch::async, [&] { return call("POST", "/v1/dictation/cancel"); });
        mainQueue.runUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           std::chrono::seconds(10));
        return reply.get();
    };
    for (bool apiEnabled : {false, true}) {
        setSettings({apiEnabled, true, false, true});
        server->dictationControl.setEnabled(false);
        auto answer = cancel();
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body, R"j({"error":{"code":"control_disabled","message":"the dictation control routes are )j"
                               R"j(switched off (control_server in )j" +
                                   preferencesFile(applicationPreferencesDomain).string() + R"j()"}})j");
        server->dictationControl.setEnabled(true);
        answer = cancel();
        EXPECT_EQ(answer.status, 409) << apiEnabled;
        EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
        EXPECT_EQ(answer.body, R"j({"error":{"code":"nothing_to_cancel","message":"nothing is being recorded or processed"}})j");
    }
    EXPECT_THAT(log(), HasSubstr("[WARN] dictation control: refused POST /v1/dictation/cancel — control_server is off"));
    EXPECT_EQ(call("GET", "/v1/dictationx").status, 404);  // not of the family: the API's own 404

    // The routes see the method as the request wrote it, and a 405 names the one they take.
    for (const auto& [method, target, allowed] : std::vector<std::array<std::string, 3>>{
             {"get", "/v1/dictation/state", "GET"}, {"post", "/v1/dictation/cancel", "POST"},
             {"GET", "/v1/dictation/record", "POST"}}) {
        auto answer = call(method, target);
        EXPECT_EQ(answer.status, 405) << method << " " << target;
        EXPECT_EQ(answer.allow, allowed) << method << " " << target;
    }
}

TEST_F(APIRoutes, AnswersPathsAndMethodsOutsideTheTable) {
    struct Case {
        std::string method, target;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"GET", "/nonexistent", 404},
                                           {"GET", "/v1", 404},
                                           {"GET", "/v2/history", 404},
                                           {"GET", "/v1/History", 404},
                                           {"GET", "/mcp/", 404},  // the MCP route is "/mcp" exactly
                                           {"GET", "/v1/history/t-fox/foo", 404},
                                           {"GET", "/v1/history/t-fox/image/x", 404},
                                           {"POST", "/v1/history/t-fox/foo", 405},
                                           {"GET", "/v1/history/t-fox/pin", 405},
                                           {"POST", "/v1/history/t-fox/pin", 405},
                                           {"GET", "/v1/history/t-fox/reveal", 405},
                                           {"GET", "/v1/clipboard", 405},
                                           {"POST", "/v1/history", 405},
                                           {"PATCH", "/v1/history/t-fox", 405}}) {
        auto answer = call(c.method, c.target);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
        std::string message = c.status == 404 ? "no such endpoint: " + c.target
                                               : c.method + " is not allowed on " + c.target;
        std::string code = c.status == 404 ? "not_found" : "method_not_allowed";
        EXPECT_EQ(answer.body, json({{"error", {{"code", code}, {"message", message}}}}).dump()) << c.target;
    }
    // Doubled and trailing slashes change nothing.
    EXPECT_EQ(callJSON("GET", "//v1//history//t-fox/")["uid"], "t-fox");
}

TEST_F(APIRoutes, LimitsAreClampedAndTotalCountsEveryMatch) {
    struct Case {
        std::string limit;
        int64_t effective;
        size_t items;
    };
    for (const Case& c : std::vector<Case>{{"0", 1, 1}, {"-5", 1, 1}, {"2", 2, 2}, {"%2B3", 3, 3}, {"1000", 500, 4},
                                           {"abc", 50, 4}, {"", 50, 4}, {"2.5", 50, 4}}) {
        json answer = callJSON("GET", "/v1/history?limit=" + c.limit);
        EXPECT_EQ(answer["limit"], c.effective) << c.limit;
        EXPECT_EQ(answer["items"].size(), c.items) << c.limit;
        EXPECT_EQ(answer["total"], 4) << c.limit;
    }
    EXPECT_THAT(uids(callJSON("GET", "/v1/history")), ElementsAre("t-fox", "t-cafe", "t-key", "t-pin"));
}

TEST_F(APIRoutes, FiltersByKindTimePinAndApplication) {
    EXPECT_EQ(callJSON("GET", "/v1/history?kind=TEXT")["total"], 4);
    EXPECT_EQ(callJSON("GET", "/v1/history?kind=png")["total"], 0);
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?since=1767225200")), ElementsAre("t-fox", "t-cafe"));
    EXPECT_EQ(callJSON("GET", "/v1/history?since=soon")["total"], 4);
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?pinned_only=YES")), ElementsAre("t-pin"));
    EXPECT_EQ(callJSON("GET", "/v1/history?pinned_only=no")["total"], 4);
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?source_app=terminal")), ElementsAre("t-fox"));
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?source_app=KONSOLE")), ElementsAre("t-key"));  // the bundle id
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?source_app=ecrivain")), ElementsAre("t-cafe"));
}

TEST_F(APIRoutes, SearchTermsIgnoreCaseAccentsAndWidth) {
    struct Case {
        std::string q;
        std::vector<std::string> found;
    };
    for (const Case& c : std::vector<Case>{{"quick", {"t-fox", "t-pin"}},
                                           {"QUICK+fox", {"t-fox"}},
                                           {"fox%20%20lazy", {}},
                                           {"cafe+CREME", {"t-cafe"}},
                                           {"%EF%BD%86%EF%BD%8F%EF%BD%98", {"t-fox"}},  // full-width "fox"
                                           {"standup", {"t-pin"}},                     // the pin's name
                                           {"+", {"t-fox", "t-cafe", "t-key", "t-pin"}}}) {
        json answer = callJSON("GET", "/v1/history?q=" + c.q);
        EXPECT_EQ(uids(answer), c.found) << c.q;
        EXPECT_EQ(answer["total"], c.found.size()) << c.q;
    }
}

TEST_F(APIRoutes, ACredentialRowIsListedMasked) {
    json listed = callJSON("GET", "/v1/history?q=deploy");
    ASSERT_EQ(listed["items"].size(), 1u);
    json expected = json::parse(R"j({"uid":"t-key","kind":"text","ts":1767225100,"pinned":false,
        "preview":"deploy with OPENAI_API_KEY=sk-**** today","redacted":true,"secret_kind":"openai-api-key",
        "bundle_id":"org.kde.konsole"})j");
    expected["text_length"] = 27 + apiKey.size() + 6;  // the full text
    EXPECT_EQ(listed["items"][0], expected);

    json detailed = callJSON("GET", "/v1/history/t-key");
    EXPECT_EQ(detailed["text"], "deploy with OPENAI_API_KEY=sk-**** today");
    EXPECT_EQ(detailed["redacted"], true);
    EXPECT_EQ(call("GET", "/v1/history/t-key").body.find(apiKey.substr(3)), std::string::npos);

    setSettings({true, true, false, false});
    json clear = callJSON("GET", "/v1/history/t-key");
    EXPECT_EQ(clear["text"], "deploy with OPENAI_API_KEY=" + apiKey + " today");
    EXPECT_EQ(clear["redacted"], false);
    EXPECT_FALSE(clear.contains("secret_kind"));
}

TEST_F(APIRoutes, ASearchNeverLooksIntoTheHiddenPartOfACredential) {
    for (std::string q : {"Xy7Qm2", "sk-proj-X", "Yr"}) EXPECT_EQ(callJSON("GET", "/v1/history?q=" + q)["total"], 0) << q;
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?q=OPENAI_API_KEY%3Dsk-****")), ElementsAre("t-key"));

    setSettings({true, true, false, false});  // nothing is masked, so everything is searched
    EXPECT_THAT(uids(callJSON("GET", "/v1/history?q=Xy7Qm2")), ElementsAre("t-key"));
}

TEST_F(APIRoutes, ShowsEachKindOfRowWithItsOwnMembers) {
    ClipEntry pinned = textRow("t-pin", "quick notes\nsecond line", 1767225000);
    pinned.pin = ClipEntry::Pin{3, "Standup", {}, {}, {}, {}};
    pinned.firstTsms = 1767000000999;
    pinned.copyCount = 4;
    ClipEntry image = imageRow("i-1", "pixels", {"public.png"});
    image.ocrText = "token ghp_aB3dE5fG7hJ9kL1mNaB3dE5fG7hJ9kL1mNaB";
    ClipEntry file;
    file.kind = "file";
    file.tsms = 1767225000000;
    file.cid = ContentID::text("file");
    file.owner = "owner-1";
    file.files = std::vector<ClipEntry::FileElement>{{"report.pdf", 10, std::nullopt, "/tmp/report.pdf"}};
    file.size = 10;
    file.uid = "f-1";
    useRows({pinned, image, file});
    makeServer();

    EXPECT_EQ(callJSON("GET", "/v1/history/t-pin"), json::parse(R"j({"uid":"t-pin","kind":"text","ts":1767225000,
        "pinned":true,"pin_order":3,"pin_name":"Standup","preview":"quick notes","redacted":false,
        "first_ts":1767000000,"copy_count":4,"text_length":23,"text":"quick notes\nsecond line"})j"));
    EXPECT_EQ(callJSON("GET", "/v1/history/i-1"), json::parse(R"j({"uid":"i-1","kind":"image","ts":1767225000,
        "pinned":false,"preview":"Image 4×3 (120 B)","redacted":true,"secret_kind":"github-pat","size":120,
        "width":4,"height":3,"image_url":"/v1/history/i-1/image","ocr_text":"token ghp_****"})j"));
    EXPECT_EQ(callJSON("GET", "/v1/history/f-1"), json::parse(R"j({"uid":"f-1","kind":"file","ts":1767225000,
        "pinned":false,"preview":"/tmp/report.pdf","redacted":false,"size":10,"name":"report.pdf",
        "paths":["/tmp/report.pdf"]})j"));
}

TEST_F(APIRoutes, AnUnknownRowIsNotFound) {
    auto answer = call("GET", "/v1/history/nobody");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, R"j({"error":{"code":"not_found","message":"no history entry with uid nobody"}})j");
    EXPECT_EQ(call("GET", "/v1/history/nobody/image").body,
              R"j({"error":{"code":"not_found","message":"no history entry with uid nobody"}})j");
    EXPECT_EQ(call("GET", "/v1/history/t-fox/image").body,
              R"j({"error":{"code":"not_an_image","message":"entry t-fox has no image"}})j");
}

class APIImages : public APIServerTest {
public:
    fs::path blobFolder(const ClipEntry& row) {
        fs::path folder = blobs() / ContentID::shortId(row.cid);
        fs::create_directories(folder);
        return folder;
    }
};

TEST_F(APIImages, ServesThePreferredStoredTypeOfAnImage) {
    ClipEntry both = imageRow("i-both", "a", {"com.example.raw", "public.tiff", "public.png"});
    ClipEntry tiff = imageRow("i-tiff", "b", {"public.tiff"});
    ClipEntry other = imageRow("i-other", "c", {"com.example.raw"});
    useRows({both, tiff, other});
    test::writeFile(blobFolder(both) / "public.png", "PNGDATA");
    test::writeFile(blobFolder(both) / "public.tiff", "TIFFDATA");
    test::writeFile(blobFolder(tiff) / "public.tiff", "TIFF");
    test::writeFile(blobFolder(other) / "com.example.raw", "RAW!!");
    makeServer();

    struct Case {
        std::string uid, type;
        int64_t size;
    };
    for (const Case& c : std::vector<Case>{{"i-both", "image/png", 7}, {"i-tiff", "image/tiff", 4},
                                           {"i-other", "application/octet-stream", 5}}) {
        auto answer = call("GET", "/v1/history/" + c.uid + "/image");
        EXPECT_EQ(answer.status, 200) << c.uid;
        EXPECT_EQ(answer.contentType, c.type);
        ASSERT_TRUE(answer.file);
        EXPECT_EQ(answer.fileSize, c.size);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_FALSE(answer.auditDisclosed);
        EXPECT_EQ(*answer.auditObject, json({{"uid", c.uid}}));
    }
}

TEST_F(APIImages, NeverFollowsALinkOrLeavesTheRowsBlobFolder) {
    test::TempDir elsewhere;
    test::writeFile(elsewhere / "secret.png", "NOT YOURS");
    ClipEntry linked = imageRow("i-link", "a", {"public.png"});
    ClipEntry escaping = imageRow("i-up", "b", {"../../outside", "public.jpeg"});
    ClipEntry badCID = imageRow("i-cid", "c", {"public.png"});
    badCID.cid = "sha256:../../x";
    ClipEntry folderType = imageRow("i-dir", "d", {"public.png", "public.tiff"});
    useRows({linked, escaping, badCID, folderType});
    fs::create_symlink(elsewhere / "secret.png", blobFolder(linked) / "public.png");
    test::writeFile(blobs() / "outside", "OUTSIDE");
    blobFolder(escaping);
    fs::create_directories(blobFolder(folderType) / "public.png");
    test::writeFile(blobFolder(folderType) / "public.tiff", "TIFF");
    makeServer();

    for (std::string uid : {"i-link", "i-up", "i-cid"}) {
        auto answer = call("GET", "/v1/history/" + uid + "/image");
        EXPECT_EQ(answer.status, 404) << uid;
        EXPECT_EQ(answer.body, R"j({"error":{"code":"not_found","message":"image data for )j" + uid + R"j( is gone"}})j");
        EXPECT_EQ(*answer.auditObject, json({{"uid", uid}}));
        EXPECT_FALSE(answer.file);
    }
    auto regular = call("GET", "/v1/history/i-dir/image");  // the folder named like a type is skipped
    EXPECT_EQ(regular.status, 200);
    EXPECT_EQ(regular.contentType, "image/tiff");
}

TEST_F(APIImages, AMaskedImageIsServedOnlyOnceAfterAnApprovedReveal) {
    ClipEntry masked = imageRow("i-key", "a", {"public.png"});
    masked.ocrText = "AKIAIOSFODNN7EXAMPLE";
    useRows({masked});
    test::writeFile(blobFolder(masked) / "public.png", "PNG");
    makeServer();

    const std::string required =
        R"j({"error":{"code":"reveal_required","message":"entry i-key is redacted; call POST /v1/history/i-key/reveal )j"
        R"j(first. An approved reveal unlocks one image fetch for 60 seconds. This request raised no prompt and )j"
        R"j(retrying it will not."}})j";
    auto refused = call("GET", "/v1/history/i-key/image");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, required);

    server->revealGate().issuePass("i-key", masked.cid, clock.uptime());
    auto granted = call("GET", "/v1/history/i-key/image");
    EXPECT_EQ(granted.status, 200);
    EXPECT_TRUE(granted.auditDisclosed);
    EXPECT_EQ(call("GET", "/v1/history/i-key/image").body, required);

    server->revealGate().issuePass("i-key", "sha256:other", clock.uptime());
    auto changed = call("GET", "/v1/history/i-key/image");
    EXPECT_EQ(changed.status, 409);
    EXPECT_EQ(changed.body, R"j({"error":{"code":"entry_changed","message":"entry i-key changed while the reveal )j"
                            R"j(prompt was awaiting approval; nothing was disclosed. Fetch the entry again and )j"
                            R"j(retry the reveal."}})j");

    server->revealGate().issuePass("i-key", masked.cid, clock.uptime());
    clock.advance(60);
    EXPECT_EQ(call("GET", "/v1/history/i-key/image").status, 403);

    setSettings({true, true, false, false});  // nothing masked: no pass needed
    EXPECT_EQ(call("GET", "/v1/history/i-key/image").status, 200);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
