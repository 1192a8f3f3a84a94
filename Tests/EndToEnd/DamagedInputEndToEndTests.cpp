// The running program started on a history with damaged lines, then sent JSON nested thousands of
// levels deep by curl: it starts, keeps every damaged line aside, answers the parse error and goes
// on serving.
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

using testing::HasSubstr;
namespace fs = std::filesystem;

// The data folder, settings and history are all written before the launch, so the program meets
// the damage while it starts. Both later curl calls go to that same process.
TEST(DamagedInput, DamagedHistoryLinesAndDeepRequestsNeitherStopNorBlockTheInstance) {
    VarnoliHome varnoli;
    fs::create_directories(varnoli.home);
    fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(varnoli.dir / "config" / "varnoli");
    // The requests below go through the API's socket, so the API is switched on before the start.
    writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"apiEnabled": true})");
    const std::string good =
        R"({"kind":"text","tsms":1700000000123,"cid":"sha256:)" + std::string(64, 'a') + R"(","owner":"o","text":"hello","uid":"u1"})";
    // Four kinds of damage: a line cut off inside its tsms number (30 characters end at 17000000),
    // plain text, a tsms given as a string, and well-formed JSON whose extra field nests 100000
    // arrays.
    const std::vector<std::string> damaged = {
        good.substr(0, 30),
        "not json",
        R"({"kind":"text","tsms":"1700000000000","cid":"sha256:)" + std::string(64, 'b') + R"(","owner":"o"})",
        good.substr(0, good.size() - 1) + R"(,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    std::string bytes = good + "\n";
    std::string kept;
    for (const std::string& line : damaged) kept += line + "\n";
    writeFile(varnoli.home / "history.jsonl", bytes + kept);

    BackgroundVarnoli instance(varnoli);
    const std::string apiSocket = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(waitUntilServing(apiSocket)) << instance.standardError();
    // The 4 matches the entries of damaged. Waiting for this line first lets the two files be
    // compared after the sorting out is reported.
    EXPECT_TRUE(varnoli.waitForLog("[WARN] history: 4 lines could not be read and were kept in " +
                                   (varnoli.home / "history.jsonl.rejected").string()));
    // Rejected lines must survive byte for byte and in their order, and the history keeps the
    // readable line alone.
    EXPECT_EQ(readFile(varnoli.home / "history.jsonl.rejected"), kept);
    EXPECT_EQ(readFile(varnoli.home / "history.jsonl"), good + "\n");

    const fs::path body = varnoli.dir / "deep.json";
    // The brackets balance, so depth is the only thing wrong with this body.
    writeFile(body, R"({"jsonrpc":"2.0","id":)" + std::string(2000, '[') + std::string(2000, ']') +
                        R"(,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)"
                        R"("2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})");
    auto deep = runProgram({"/usr/bin/curl", "-s", "-w", "\n%{http_code}", "--unix-socket", apiSocket, "-X", "POST",
                            "-H", "Content-Type: application/json", "-H", "Accept: application/json, text/event-stream",
                            "-H", "Mcp-Method: server/discover", "-H", "MCP-Protocol-Version: 2026-07-28",
                            "--data-binary", "@" + body.string(), "http://localhost/mcp"});
    // Without -f, curl exits 0 on an HTTP error too, so this checks only that an answer arrived.
    ASSERT_EQ(deep.exitCode, 0) << deep.err;
    // The -w option puts a newline and the status after the body, so the last newline parts them
    // even if the body has its own.
    const size_t split = deep.out.rfind('\n');
    EXPECT_EQ(deep.out.substr(split + 1), "400");
    // -32700 is JSON-RPC's code for a parse error.
    EXPECT_EQ(nlohmann::json::parse(deep.out.substr(0, split))["error"]["code"], -32700);

    // A plain request after the deep one shows the process still answers, with the one good row.
    auto list = runProgram({"/usr/bin/curl", "-s", "--unix-socket", apiSocket, "http://localhost/v1/history"});
    EXPECT_EQ(nlohmann::json::parse(list.out)["total"], 1) << list.out;
    EXPECT_EQ(instance.stop(), 0) << instance.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
