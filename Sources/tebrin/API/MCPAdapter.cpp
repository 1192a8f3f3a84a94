// The MCP dispatcher: method dispatch, discovery, the tool list and the shapes of its results.
#include "tebrin/API/MCPAdapter.h"

#include "TebrinAPI/API/MCPTools.h"
#include "tebrin/Foundations/AppVersion.h"

namespace varnoli {
namespace {

using json = nlohmann::json;

// Sent to clients in the discovery reply. The tool names are written out by hand and nothing ties
// them to MCPTools::all(), so a renamed tool must be changed here too.
constexpr const char* instructions =
    "Varnoli is a Linux clipboard-history app. These tools read and change the user's local clipboard history: "
    "past copied text, file paths, and screenshots (with recognised text where available). Search first with "
    "clipboard_search or clipboard_list_recent, which return one-line previews, then call clipboard_get with a uid "
    "to read a full entry. A uid is not permanent: entries are trimmed, expired and deleted, so a uid that worked "
    "earlier can stop resolving. An entry that looks like a credential arrives with redacted set to true and its "
    "contents masked; clipboard_reveal asks the user to unmask one, and the user may refuse. clipboard_copy puts "
    "something on the clipboard for the user to paste themselves \u2014 it never pastes. clipboard_pin, "
    "clipboard_unpin and clipboard_delete change what the history holds. Each of those four can be switched off "
    "by the user, and says so when it is.";

}  // namespace

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::vector<std::string>& MCPAdapter::supportedVersions() {
    static const std::vector<std::string> versions{"2026-07-28"};
    return versions;
}

// Names must match exactly. The params are passed on unchecked, so each handler has to cope with a
// value that is no object; an unmatched name gets JSON-RPC's "method not found" code.
MCPReply MCPAdapter::handle(const std::string& method, const json& params) {
    if (method == "server/discover") return discover();
    if (method == "tools/list") return toolsList(params);
    if (method == "tools/call") return toolsCall(params);
    return MCPReply::failure(-32601, "unknown method: " + method);
}

MCPReply MCPAdapter::discover() {
    return MCPReply::success(cacheable({{"supportedVersions", supportedVersions()},
                                        {"capabilities", {{"tools", json::object()}}},
                                        {"instructions", instructions}}));
}

MCPReply MCPAdapter::toolsList(const json& params) {
    // No reply ever hands out a cursor, so the mere presence of the key is refused, even with a
    // null value. Params that are no object count as having none.
    if (params.is_object() && params.contains("cursor"))
        return MCPReply::failure(-32602, "invalid cursor: this server returns the tool list unpaginated");
    return MCPReply::success(cacheable({{"tools", MCPTools::all()}}));
}

// Expects an object. Both keys are overwritten, so a "_meta" the caller had already set would be
// lost.
json MCPAdapter::base(json object) {
    object["resultType"] = "complete";
    object["_meta"] = {{"io.modelcontextprotocol/serverInfo", {{"name", "varnoli"}, {"version", appVersion()}}}};
    return object;
}

// The lifetime is 300000 ms, five minutes. Tool results go through base alone and carry no caching
// hint, since the history behind them changes.
json MCPAdapter::cacheable(json object) {
    json shaped = base(std::move(object));
    shaped["ttlMs"] = 300000;
    shaped["cacheScope"] = "public";
    return shaped;
}

// Gives the same data twice: serialised as a text item and as structured JSON, for clients that
// read only one of them.
json MCPAdapter::toolResult(const json& structured) {
    std::string text;
    try {
        text = structured.dump();
    } catch (const json::exception&) {
        text = "{}";  // text that is not UTF-8
    }
    return base({{"content", json::array({{{"type", "text"}, {"text", text}}})},
                 {"structuredContent", structured},
                 {"isError", false}});
}

// A tool's failure is still shaped as a result, marked by isError, with its message where a tool's
// text would stand. It is not the JSON-RPC error that MCPReply::failure makes.
json MCPAdapter::toolError(const std::string& message) {
    return base({{"content", json::array({{{"type", "text"}, {"text", message}}})}, {"isError", true}});
}

std::string MCPAdapter::appVersion() {
    // The version as people see it, without the build number that may follow in parentheses.
    std::string text = appVersionText();
    // "1.4 (210)" becomes "1.4"; a text without " (" stays whole.
    if (size_t build = text.find(" ("); build != std::string::npos) text.erase(build);
    return text;
}

// MCPBridge calls this to fill the header, so it also covers methods that handle does not serve.
std::optional<std::string> MCPAdapter::requiredNameHeaderValue(std::string_view method, const json& params) {
    const char* key = nullptr;
    if (method == "tools/call" || method == "prompts/get") key = "name";
    else if (method == "resources/read") key = "uri";
    if (!key || !params.is_object()) return std::nullopt;
    auto value = params.find(key);
    // A "tools/call" with {"name": 7} gives none, while an empty string is still returned as a
    // value.
    if (value == params.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace varnoli
