#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// The in-application MCP dispatcher: one made for each request that passed the endpoint's checks.
struct MCPAdapter {
    // The body value that the Mcp-Name header must mirror: params.name for "tools/call" and
    // "prompts/get", params.uri for "resources/read", when it is a string; none otherwise.
    static std::optional<std::string> requiredNameHeaderValue(std::string_view method, const nlohmann::json& params);
};

}  // namespace varnoli
