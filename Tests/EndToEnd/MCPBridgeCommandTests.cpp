// `varnoli mcp` as an MCP client starts it: JSON-RPC lines in, reply lines out, nothing else on
// standard output.
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::BackgroundVarnoli;
using test::VarnoliHome;
using testing::HasSubstr;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

test::ProgramResult bridge(const VarnoliHome& home, const std::string& input) {
    auto env = home.environment();
    return test::runProgram({(test::binDir() / "varnoli").string(), "mcp"}, env, input);
}

const std::string requests = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
                             "\n";

TEST(MCPBridgeCommand, WithoutARunningInstanceAnswersWhatItCanAndExitsOne) {
    VarnoliHome home;
    auto result = bridge(home, requests);
    EXPECT_EQ(result.exitCode, 1) << result.err;

    auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    std::string version = home.run({"--version"}).out;  // "varnoli <version>\n"
    version = version.substr(8, version.size() - 9);
    EXPECT_EQ(json::parse(lines[1])["result"]["serverInfo"], (json{{"name", "varnoli"}, {"version", version}}));
    const std::string missing =
        "no running varnoli daemon found (socket: " + (home.home / "api.sock").string() + ")";
    EXPECT_EQ(json::parse(lines[2]), (json{{"id", 3}, {"jsonrpc", "2.0"}, {"error", {{"code", -32603}, {"message", missing}}}}));
    EXPECT_THAT(result.err, HasSubstr("varnoli mcp: could not read serverInfo from the daemon; reporting this build's own version\n"));
    EXPECT_THAT(result.err, HasSubstr("varnoli mcp: " + missing + "\n"));
}

TEST(MCPBridgeCommand, AnInstanceWithTheAPISwitchedOffAnswersEveryRequestsID) {
    VarnoliHome home;
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilServing((home.home / "api.sock").string())) << instance.standardError();

    auto result = bridge(home, requests);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(json::parse(lines[2]),
              (json{{"id", 3},
                    {"jsonrpc", "2.0"},
                    {"error",
                     {{"code", -32603},
                      {"message", "the daemon answered HTTP 403: api_disabled: the local API is switched off in "
                                  "Varnoli's settings"}}}}));
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
