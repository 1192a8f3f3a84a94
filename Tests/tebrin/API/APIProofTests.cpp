#include "APITestServer.h"

#include <gmock/gmock.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::APIServerTest;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string plantedKey = "ghp_R2d9Kq7Lx4Vm8Tz1Nb6Wc3Hj5Ys0Pf2Ga7Eu";

class APIThroughCurl : public APIServerTest {
public:
    void SetUp() override {
        ClipEntry planted = textRow("t-key", "deploy token " + plantedKey + " for CI", 1767225300);
        planted.app = "Terminal";
        useRows({planted, textRow("t-plain", "deploy notes for Friday", 1767225200),
                 textRow("t-other", "groceries", 1767225100)});
        startServer();
    }

    json curl(const std::string& target) {
        auto result = test::runProgram({"/usr/bin/curl", "-s", "--unix-socket", socketPath(), "http://localhost" + target});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, Not(HasSubstr(plantedKey.substr(4))));
        return json::parse(result.out);
    }
};

TEST_F(APIThroughCurl, ListsRowsWithAPlantedKeyMaskedAndAuditsEachRequest) {
    json listed = curl("/v1/history?q=deploy");
    EXPECT_EQ(listed["total"], 2);
    EXPECT_EQ(listed["items"][0]["uid"], "t-key");
    EXPECT_EQ(listed["items"][0]["preview"], "deploy token ghp_**** for CI");
    EXPECT_EQ(listed["items"][0]["redacted"], true);
    EXPECT_EQ(listed["items"][0]["secret_kind"], "github-pat");
    EXPECT_EQ(listed["items"][1]["preview"], "deploy notes for Friday");
    EXPECT_EQ(listed["items"][1]["redacted"], false);

    json one = curl("/v1/history/t-key");
    EXPECT_EQ(one["text"], "deploy token ghp_**** for CI");

    EXPECT_EQ(curl("/v1/history?q=R2d9Kq7")["total"], 0);  // the hidden part is not searchable

    server->closeConnections();  // every connection's line is written before its thread ends
    EXPECT_EQ(test::readFile(auditPath()),
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/v1/history\",\"status\":200,\"q_len\":6,\"count\":2,"
              "\"redacted\":1,\"uids\":[\"t-key\",\"t-plain\"]}\n"
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/v1/history/t-key\",\"status\":200,\"redacted\":1,"
              "\"uids\":[\"t-key\"]}\n"
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/v1/history\",\"status\":200,\"q_len\":7,\"count\":0,"
              "\"redacted\":0}\n");
    EXPECT_THAT(test::readFile(auditPath()), Not(HasSubstr("deploy")));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
