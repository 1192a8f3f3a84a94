#include "tebrin/Remote/RelayWire.h"

#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/History/StoreMigrationRules.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace varnoli::RelayWire {
namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> integer(const json& object, const char* key) {
    return StoreMigration::integer(member(object, key));
}

std::optional<std::string> string(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> shortString(const json& object, const char* key) {
    auto value = string(object, key);
    if (!value || value->size() > maxOwnerBytes) return std::nullopt;
    return value;
}

std::optional<std::string> owner(const json& object) {
    auto value = shortString(object, "owner");
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string name(HelloAckFailure failure) {
    switch (failure) {
    case HelloAckFailure::incompatibleVersion: return "incompatibleVersion";
    case HelloAckFailure::invalidCacheRoot: return "invalidCacheRoot";
    case HelloAckFailure::malformed: return "malformed";
    }
    return "malformed";
}

std::optional<json> decodeRecord(std::string_view line) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : line) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxNesting) return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    json record = json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    return record;
}

std::variant<HelloAck, HelloAckFailure> parseHelloAck(const json& record) {
    if (integer(record, "v") != wireVersion) return HelloAckFailure::incompatibleVersion;
    if (string(record, "kind") != "hello-ack") return HelloAckFailure::malformed;
    auto peer = owner(record);
    if (!peer) return HelloAckFailure::malformed;
    auto protocol = integer(record, "protocol");
    if (!protocol || *protocol < protocolMin || *protocol > protocolMax) return HelloAckFailure::incompatibleVersion;
    const json* paths = member(record, "paths");
    std::optional<std::string> cacheRoot = paths && paths->is_object() ? string(*paths, "cacheRoot") : std::nullopt;
    if (!cacheRoot || !isValidCacheRoot(*cacheRoot)) return HelloAckFailure::invalidCacheRoot;
    return HelloAck{*peer, shortString(record, "label"), *cacheRoot};
}

std::optional<std::string> pongNonce(const json& record) { return string(record, "nonce"); }

InboundRecord classify(const json& record) {
    InboundRecord out;
    auto kind = string(record, "kind");
    auto peer = owner(record);
    auto tsms = integer(record, "tsms");
    if (integer(record, "v") != wireVersion || !kind || !peer || !tsms) return out;
    out.owner = *peer;
    out.tsms = *tsms;
    if (*kind == "text") {
        const json* resident = member(record, "resident");
        auto text = string(record, "text");
        auto cid = string(record, "cid");
        if (!resident || !resident->is_boolean() || !resident->get<bool>() || !text || !cid || !ContentID::isCID(*cid) || *cid != ContentID::text(*text))
            return InboundRecord{};
        out.kind = InboundRecord::Kind::text;
        out.text = *text;
        out.cid = *cid;
        return out;
    }
    if (*kind == "decline") {
        std::string reason = string(record, "reason").value_or("");
        if (reason == "text-oversize") {
            out.kind = InboundRecord::Kind::declineTextOversize;
            out.bytes = integer(record, "bytes").value_or(0);
        } else {
            out.kind = InboundRecord::Kind::declineOther;
            out.reason = reason;
        }
        return out;
    }
    return InboundRecord{};
}

bool isValidCacheRoot(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > 4096) return false;
    if (path.find_first_of(cacheRootForbidden) != std::string_view::npos) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

double backoffDelay(int attempt, double jitterFraction) {
    double step = backoffStepsSeconds[size_t(std::clamp(attempt, 0, int(backoffStepsSeconds.size()) - 1))];
    double jitter = std::clamp(jitterFraction, 0.0, 1.0);
    return step + jitter * (step * 0.2);
}

std::string hello(const std::string& owner, int64_t tsms, const std::string& appVersion, const std::string& cacheRoot) {
    json record = {{"v", wireVersion},   {"kind", "hello"},        {"owner", owner},
                   {"tsms", tsms},       {"protocolMin", protocolMin}, {"protocolMax", protocolMax},
                   {"app", "varnoli"},   {"appVersion", appVersion}, {"label", "mac"},
                   {"clockMs", tsms},    {"paths", {{"cacheRoot", cacheRoot}}}};
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ping(const std::string& owner, int64_t tsms, const std::string& nonce) {
    json record = {{"v", wireVersion}, {"kind", "ping"}, {"owner", owner},
                   {"tsms", tsms},     {"nonce", nonce}, {"clockMs", tsms}};
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string newNonce() { return newUUID().substr(0, 8); }

}  // namespace varnoli::RelayWire
