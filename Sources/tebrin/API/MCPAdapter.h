#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

class MCPHistorySource;
struct MCPCallNote;
struct MCPWriteOutcome;

// The adapter's answer to one request: the JSON-RPC "result" object, or an "error".
struct MCPReply {
    enum class Case { result, error };
    Case kind = Case::result;
    nlohmann::json result;  // result: the object
    int64_t code = 0;       // error
    std::string message;    // error
    std::optional<nlohmann::json> data;  // error: none in every error the adapter makes

    static MCPReply success(nlohmann::json object) { return {Case::result, std::move(object), 0, {}, std::nullopt}; }
    static MCPReply failure(int64_t code, std::string message) {
        return {Case::error, {}, code, std::move(message), std::nullopt};
    }
};

// The in-application MCP dispatcher: one made for each request that passed the endpoint's checks.
struct MCPAdapter {
    MCPHistorySource& source;
    MCPCallNote& note;

    // The protocol revisions served.
    static const std::vector<std::string>& supportedVersions();

    MCPReply handle(const std::string& method, const nlohmann::json& params);
    MCPReply discover();
    MCPReply toolsList(const nlohmann::json& params);
    MCPReply toolsCall(const nlohmann::json& params);

    // The tool bodies (MCPToolCalls.cpp), each given the call's arguments object.
    MCPReply search(const nlohmann::json& arguments, bool allowFilters);
    MCPReply get(const nlohmann::json& arguments);
    MCPReply reveal(const nlohmann::json& arguments);
    MCPReply copy(const nlohmann::json& arguments);
    MCPReply pin(const nlohmann::json& arguments, bool pinned);
    MCPReply remove(const nlohmann::json& arguments);
    // A write's outcome as a tool result or tool error; `uid` is the one the call named.
    static MCPReply reply(const MCPWriteOutcome& outcome, const std::optional<std::string>& uid);
    // A JSON number (booleans count, fractions truncated toward zero) or a string that is wholly a
    // signed decimal 64-bit integer; none for anything else.
    static std::optional<int64_t> integer(const nlohmann::json* value);

    // The result shapers: every result carries the server's identity; lists that never change
    // within a run may be cached by the client.
    static nlohmann::json base(nlohmann::json object);
    static nlohmann::json cacheable(nlohmann::json object);
    static nlohmann::json toolResult(const nlohmann::json& structured);
    static nlohmann::json toolError(const std::string& message);
    // The build's short version, or "dev" when it has none.
    static std::string appVersion();

    // The body value that the Mcp-Name header must mirror: params.name for "tools/call" and
    // "prompts/get", params.uri for "resources/read", when it is a string; none otherwise.
    static std::optional<std::string> requiredNameHeaderValue(std::string_view method, const nlohmann::json& params);
};

}  // namespace varnoli
