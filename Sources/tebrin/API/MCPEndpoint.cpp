// The MCP route: the HTTP-level refusals, the JSON-RPC envelope, the MCP header and protocol
// checks, then the adapter.
#include "Platform/BoundedJson.h"
#include "TebrinAPI/API/MCPHeaderCodec.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/MCPAdapter.h"

#include <algorithm>

namespace varnoli {
namespace {

using json = nlohmann::json;

// Takes one HTTP request to the MCP route through a chain of checks in which the first failure
// answers at once: HTTP method and Origin, JSON body, id and method, mirrored headers, then the
// protocol version and capabilities in params._meta. A request that passes them reaches an adapter
// made for that one call, and its reply goes out in the same JSON-RPC envelope as the refusals.
// The audit note is filled on the way, so the order of the checks also decides what it holds about
// a refused request.
constexpr const char* protocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* clientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// None means the header was not sent; one sent empty comes back as an empty string, and the checks
// below tell the two apart. Callers pass the name in lower case.
std::optional<std::string> header(const APIServer::Request& request, const char* name) {
    auto found = request.headers.find(name);
    if (found == request.headers.end()) return std::nullopt;
    return found->second;
}

APIServer::Response envelope(const json& id, const char* member, json value, int status) {
    return APIServer::Response::json({{"jsonrpc", "2.0"}, {"id", id}, {member, std::move(value)}}, status);
}

// The id stays null for failures found before the request's id is known, and "data" is left out
// entirely when there is none.
APIServer::Response failure(int status, int64_t code, const std::string& message, const json& id = nullptr,
                            const std::optional<json>& data = std::nullopt) {
    json error{{"code", code}, {"message", message}};
    if (data) error["data"] = *data;
    return envelope(id, "error", std::move(error), status);
}

}  // namespace

APIServer::Response APIServer::mcpRouted(const Request& request, MCPAuditNote& note) {
    if (request.method != "POST") {
        Response refused = failure(405, -32600, "the MCP endpoint accepts POST only");
        refused.allow = "POST";
        return refused;
    }
    // Browsers attach Origin to a page's cross-origin POST, so a non-empty one is refused whatever
    // its value, before the body is parsed.
    if (auto origin = header(request, "origin"); origin && !origin->empty())
        return failure(403, -32600, "Origin " + *origin + " is not allowed on this endpoint");

    json body = BoundedJson::parse(request.body);
    // A JSON array, and so a JSON-RPC batch, gets the same answer as text that does not parse.
    if (body.is_discarded() || !body.is_object()) return failure(400, -32700, "request body is not a JSON object");
    auto idMember = body.find("id");
    if (idMember == body.end() || idMember->is_null())
        return failure(400, -32600, "this server accepts JSON-RPC requests only; notifications are not supported");
    // Every failure from here on carries this id, so the client can match it to its call.
    const json id = *idMember;
    auto methodMember = body.find("method");
    if (methodMember == body.end() || !methodMember->is_string())
        return failure(400, -32600, "missing or non-string " + inQuotes("method"), id);
    const std::string method = methodMember->get<std::string>();
    auto paramsMember = body.find("params");
    // Params of another type, such as an array, become an empty object, so the lookups below need
    // no type check; such a request fails at the latest on the missing protocol version.
    const json params = paramsMember != body.end() && paramsMember->is_object() ? *paramsMember : json::object();

    // Noted before the remaining checks, so a call they refuse still has its method and tool in
    // the note.
    note.method = method;
    if (method == "tools/call")
        if (auto name = params.find("name"); name != params.end() && name->is_string()) note.tool = name->get<std::string>();

    if (auto why = headerValidationFailure(request, method, params)) return failure(400, -32020, *why, id);

    auto metaMember = params.find("_meta");
    const json meta = metaMember != params.end() && metaMember->is_object() ? *metaMember : json::object();
    auto version = meta.find(protocolVersionKey);
    if (version == meta.end() || !version->is_string())
        return failure(400, -32602, "params._meta[" + inQuotes(protocolVersionKey) + "] is required", id);
    auto capabilities = meta.find(clientCapabilitiesKey);
    if (capabilities == meta.end() || !capabilities->is_object())
        return failure(400, -32602,
                       "params._meta[" + inQuotes(clientCapabilitiesKey) + "] is required and must be an object", id);
    const std::string requested = version->get<std::string>();
    // The header's presence was checked with the others.
    const std::string headerVersion = header(request, "mcp-protocol-version").value_or("");
    // Compared before the version is looked up: two different versions give -32020 even if both
    // are supported, while an unsupported one named in both places goes on to -32022 and the list
    // of supported versions.
    if (headerVersion != requested)
        return failure(400, -32020,
                       "MCP-Protocol-Version header " + inQuotes(headerVersion) + " does not match params._meta " +
                           "protocol version " + inQuotes(requested),
                       id);
    const auto& supported = MCPAdapter::supportedVersions();
    if (std::find(supported.begin(), supported.end(), requested) == supported.end())
        return failure(400, -32022, "unsupported protocol version", id,
                       json{{"supported", supported}, {"requested", requested}});

    // The server itself is the adapter's history source; callNote is where a reveal records that
    // masked content was shown.
    MCPAdapter adapter{*this, note.callNote};
    MCPReply reply = adapter.handle(method, params);
    if (reply.kind == MCPReply::Case::result) return envelope(id, "result", std::move(reply.result), 200);
    // An unknown tool arrives here as -32602 and gives 400. A tool that ran but could not do its
    // work is a result, so it was answered with 200 above.
    return failure(reply.code == -32601 ? 404 : 400, reply.code, reply.message, id, reply.data);
}

std::optional<std::string> APIServer::headerValidationFailure(const Request& request, const std::string& method,
                                                              const json& params) {
    auto methodHeader = header(request, "mcp-method");
    if (!methodHeader) return "the Mcp-Method header is required";
    if (*methodHeader != method)
        return "Mcp-Method header " + inQuotes(*methodHeader) + " does not match body method " + inQuotes(method);
    if (!header(request, "mcp-protocol-version")) return "the MCP-Protocol-Version header is required";
    // Other methods have no name to mirror, so an Mcp-Name header sent with them is not looked at.
    if (method != "tools/call" && method != "prompts/get" && method != "resources/read") return std::nullopt;
    auto nameHeader = header(request, "mcp-name");
    if (!nameHeader) return "the Mcp-Name header is required on " + method;
    // The header may hold an encoded form of the name, so it is the decoded text that must equal
    // the body's value.
    auto decoded = MCPHeaderCodec::decoded(*nameHeader);
    if (!decoded) return "the Mcp-Name header is not valid base64-sentinel encoded";
    auto value = MCPAdapter::requiredNameHeaderValue(method, params);
    if (!value) return method + " requires the name its Mcp-Name header mirrors to be present in the body";
    if (*decoded != *value)
        return "Mcp-Name header " + inQuotes(*decoded) + " does not match body value " + inQuotes(*value);
    return std::nullopt;
}

}  // namespace varnoli
