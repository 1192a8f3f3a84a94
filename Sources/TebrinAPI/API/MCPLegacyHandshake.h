#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// The connection handshake of earlier MCP revisions ("initialize", "ping"), which the stdio bridge
// answers itself because the application's endpoint speaks a revision without one.
namespace MCPLegacyHandshake {

enum class Route { initialize, ping, drop, forward };

inline constexpr const char* fallbackVersion = "2025-11-25";

Route route(std::string_view method, bool isNotification);
// True for a string naming one of "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25".
bool isKnownLegacyRevision(const nlohmann::json& value);
// The requested revision when it is a non-empty string (known or not), else the fallback.
std::string negotiatedVersion(const nlohmann::json& requested);
nlohmann::json initializeResult(const nlohmann::json& params, const std::string& serverName,
                                const std::string& serverVersion);
struct ServerInfo {
    std::string name;
    std::string version;
};
// result._meta["io.modelcontextprotocol/serverInfo"] of a discovery reply; none unless both are strings.
std::optional<ServerInfo> serverInfo(const nlohmann::json& discoverResponse);

}  // namespace MCPLegacyHandshake
}  // namespace varnoli
