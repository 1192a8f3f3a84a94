/*
 * Turns a JSON value or an error into an HTTP response whose body is dumped at once, then joins
 * head and body when the response is sent.
 */
#include "TebrinAPI/API/HTTPWire.h"
#include "tebrin/API/APIServer.h"

#include <nlohmann/json.hpp>

namespace varnoli {

APIServer::Response APIServer::Response::json(nlohmann::json object, int status) {
    Response response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    // nlohmann/json keeps object keys sorted and never escapes "/".
    try {
        // With `replace`, a string holding invalid UTF-8 is dumped with U+FFFD in place of the bad
        // bytes instead of throwing.
        response.body = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        response.body = R"({"error":{"code":"internal","message":"encode failed"}})";
    }
    // Moved only after the dump above, which still needs the value.
    if (object.is_object()) response.auditObject = std::make_shared<const nlohmann::json>(std::move(object));
    return response;
}

APIServer::Response APIServer::Response::error(int status, const std::string& code, const std::string& message) {
    return json({{"error", {{"code", code}, {"message", message}}}}, status);
}

std::string APIServer::Response::serialized(bool keepAlive, bool withBody) const {
    // The head states the full length even when `withBody` is false.
    int64_t length = file ? fileSize : int64_t(body.size());
    return HTTPWire::responseHead(status, contentType, length, keepAlive, allow) + (withBody ? body : std::string());
}

}  // namespace varnoli
