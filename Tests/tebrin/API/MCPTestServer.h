#pragma once
#include "APITestServer.h"
#include "ScriptedRevealPrompt.h"

#include "Platform/fake/FakePasteboard.h"

namespace varnoli::test {

// An API server whose MCP route the test calls directly with requests it builds: by default a
// well-formed JSON-RPC request with the headers and protocol metadata a client must send.
class MCPServerTest : public APIServerTest {
public:
    FakePasteboard board;
    ScriptedRevealPrompt prompt;

    static constexpr const char* revision = "2026-07-28";

    // The MCP answer: its HTTP status, its envelope and what it leaves for the audit line.
    struct Answer {
        int status = 0;
        nlohmann::json envelope;
        APIServer::Response response;
        const nlohmann::json& result() const { return envelope.at("result"); }
        const nlohmann::json& error() const { return envelope.at("error"); }
    };

    static nlohmann::json withMeta(nlohmann::json params) {
        params["_meta"] = {{"io.modelcontextprotocol/protocolVersion", revision},
                           {"io.modelcontextprotocol/clientCapabilities", nlohmann::json::object()}};
        return params;
    }

    static APIServer::Request request(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                                      nlohmann::json id = 1) {
        nlohmann::json body{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", withMeta(std::move(params))}};
        APIServer::Request request{"POST", "/mcp", {}, {{"mcp-method", method}, {"mcp-protocol-version", revision}},
                                   body.dump()};
        if (auto name = body["params"].find("name"); name != body["params"].end() && name->is_string())
            request.headers["mcp-name"] = name->get<std::string>();
        return request;
    }

    Answer send(const APIServer::Request& request) {
        Answer answer;
        answer.response = server->route(request);
        answer.status = answer.response.status;
        answer.envelope = nlohmann::json::parse(answer.response.body);
        return answer;
    }

    // A tool call; its result, or its JSON-RPC error.
    Answer callTool(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        return send(request("tools/call", {{"name", name}, {"arguments", std::move(arguments)}}));
    }

    // The text of a tool error; empty (and a failure) for anything else.
    std::string toolErrorText(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        Answer answer = callTool(name, std::move(arguments));
        EXPECT_EQ(answer.status, 200) << name << " " << answer.envelope.dump();
        if (answer.status != 200 || answer.result().value("isError", false) != true) {
            ADD_FAILURE() << name << " answered " << answer.envelope.dump();
            return {};
        }
        EXPECT_FALSE(answer.result().contains("structuredContent"));
        return answer.result()["content"][0]["text"].get<std::string>();
    }

    // The structured content of a successful tool result; null (and a failure) for anything else.
    nlohmann::json toolContent(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        Answer answer = callTool(name, std::move(arguments));
        if (answer.status != 200 || answer.result().value("isError", true) != false) {
            ADD_FAILURE() << name << " answered " << answer.envelope.dump();
            return nullptr;
        }
        return answer.result()["structuredContent"];
    }
};

}  // namespace varnoli::test
