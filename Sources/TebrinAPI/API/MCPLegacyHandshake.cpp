/*
 * Sorts incoming methods into those answered on the spot, those dropped and those forwarded, and
 * builds and reads the JSON of the handshake. initializeResult takes its version from
 * negotiatedVersion, while serverInfo pulls a name and version out of a reply. The functions keep
 * no state.
 */
#include "TebrinAPI/API/MCPLegacyHandshake.h"

#include <nlohmann/json.hpp>

#include <array>

namespace varnoli {

MCPLegacyHandshake::Route MCPLegacyHandshake::route(std::string_view method, bool isNotification) {
    // Tested before the names, so even an "initialize" sent as a notification is dropped: JSON-RPC
    // notifications get no reply.
    if (isNotification) return Route::drop;
    if (method == "initialize") return Route::initialize;
    if (method == "ping") return Route::ping;
    return Route::forward;
}

bool MCPLegacyHandshake::isKnownLegacyRevision(const nlohmann::json& value) {
    static constexpr std::array<std::string_view, 4> revisions{"2024-11-05", "2025-03-26", "2025-06-18",
                                                               "2025-11-25"};
    // get_ref throws on another JSON type, so this test must come first.
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    for (auto revision : revisions)
        if (text == revision) return true;
    return false;
}

std::string MCPLegacyHandshake::negotiatedVersion(const nlohmann::json& requested) {
    if (requested.is_string() && !requested.get_ref<const std::string&>().empty()) return requested.get<std::string>();
    return fallbackVersion;
}

nlohmann::json MCPLegacyHandshake::initializeResult(const nlohmann::json& params, const std::string& serverName,
                                                    const std::string& serverVersion) {
    // A missing version becomes null, which negotiatedVersion turns into the fallback. The
    // contains test is needed because operator[] on a const object must not be given an absent
    // key.
    nlohmann::json requested = params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"]
                                                                                         : nlohmann::json();
    return {{"protocolVersion", negotiatedVersion(requested)},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", serverName}, {"version", serverVersion}}}};
}

std::optional<MCPLegacyHandshake::ServerInfo> MCPLegacyHandshake::serverInfo(const nlohmann::json& response) {
    const nlohmann::json* node = &response;
    // Steps down one level per key without copying; a reply lacking "result" ends at the first
    // step.
    for (const char* key : {"result", "_meta", "io.modelcontextprotocol/serverInfo"}) {
        if (!node->is_object() || !node->contains(key)) return std::nullopt;
        node = &(*node)[key];
    }
    if (!node->is_object()) return std::nullopt;
    auto name = node->find("name");
    auto version = node->find("version");
    if (name == node->end() || version == node->end() || !name->is_string() || !version->is_string())
        return std::nullopt;
    return ServerInfo{name->get<std::string>(), version->get<std::string>()};
}

}  // namespace varnoli
