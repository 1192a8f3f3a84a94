// The route table of the local API: which requests are served while the API is switched off,
// and where each path and method goes.
#include "tebrin/API/APIServer.h"
#include "tebrin/API/MCPOutcomes.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/AppVersion.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace varnoli {
namespace {

using Response = APIServer::Response;

// Empty parts are dropped, so doubled and trailing slashes don't matter: "/v1//history/" gives
// "v1" and "history", and "/" gives an empty list.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) result.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return result;
}

Response notFound(const APIServer::Request& request) {
    return Response::error(404, "not_found", "no such endpoint: " + request.path);
}

// `allow` is handed to the response head by `serialized`, so it must list the methods the route
// really takes.
Response methodNotAllowed(const APIServer::Request& request, const std::string& allow) {
    Response response = Response::error(405, "method_not_allowed", request.method + " is not allowed on " + request.path);
    response.allow = allow;
    return response;
}

// The dictation control plane's reply as an HTTP response.
Response fromReply(const DictationControlPlane::Reply& reply) {
    // A reply without a body is sent as an empty JSON object, so the client can still parse it.
    Response response = Response::json(reply.body ? *reply.body : nlohmann::json::object(), reply.status);
    response.allow = reply.allow;
    return response;
}

}  // namespace

APIServer::Response APIServer::blocked() {
    // The callback is posted to the main queue, not run on the thread serving the request; without
    // a callback or a queue only the 403 is given.
    if (onBlockedRequest && mainQueue_) mainQueue_->post(onBlockedRequest);
    return Response::error(403, "api_disabled", "the local API is switched off in Varnoli's settings");
}

// The order of the tests matters: what stands above the `apiEnabled` check answers even when the
// API is off, so a new route belongs below it unless it is meant to do the same.
APIServer::Response APIServer::route(const Request& request) {
    const std::string& method = request.method;
    if (request.path == "/healthz") {
        if (method != "GET") return methodNotAllowed(request, "GET");
        return Response::json({{"ok", true}, {"version", appShortVersionText()}}, 200);
    }
    // The slash in the prefix keeps a path such as "/v1/dictations" out of this branch; it falls
    // through to the checks below.
    if (request.path == "/v1/dictation" || request.path.starts_with("/v1/dictation/"))
        return fromReply(dictationControl.respond(request.method, request.path, request.body));
    if (!settings().apiEnabled) return blocked();
    if (request.path == "/mcp") {
        // `mcpRouted` fills the note by reference, so it is copied into the response only after
        // the call.
        MCPAuditNote note;
        Response response = mcpRouted(request, note);
        response.auditMCPMethod = note.method;
        response.auditTool = note.tool;
        response.auditDisclosed = note.callNote.disclosed;
        return response;
    }

    std::vector<std::string> parts = segments(request.path);
    if (parts == std::vector<std::string>{"v1", "clipboard"})
        return method == "POST" ? clipboardWrite(request) : methodNotAllowed(request, "POST");
    // The size is tested first, which makes `parts[0]` and `parts[1]` valid to read; from here on
    // `parts[2]` is the uid, if present.
    if (parts.size() < 2 || parts[0] != "v1" || parts[1] != "history") return notFound(request);
    if (parts.size() == 4 && parts[3] == "reveal")
        return method == "POST" ? historyReveal(parts[2]) : methodNotAllowed(request, "POST");
    if (parts.size() == 4 && parts[3] == "pin") {
        if (method != "PUT" && method != "DELETE") return methodNotAllowed(request, "PUT, DELETE");
        // PUT pins and DELETE unpins; the check above leaves no third method to be taken for an
        // unpin.
        return writeResponse(historyPinObject(parts[2], method == "PUT"), parts[2]);
    }
    // Has to come before the GET check, which would turn the DELETE away. A DELETE on
    // "/v1/history" has two parts, so it misses this line and gets 405 with "GET".
    if (parts.size() == 3 && method == "DELETE") return writeResponse(historyDeleteObject(parts[2]), parts[2]);
    if (method != "GET") return methodNotAllowed(request, parts.size() == 3 ? "GET, DELETE" : "GET");
    if (parts.size() == 2) return Response::json(historyListObject(request.query), 200);
    if (parts.size() == 3) return historyItem(parts[2]);
    if (parts.size() == 4 && parts[3] == "image") return historyImage(parts[2]);
    // Reached by a GET with an unknown fourth part or with more than four; another method on such
    // a path has already got 405.
    return notFound(request);
}

}  // namespace varnoli
