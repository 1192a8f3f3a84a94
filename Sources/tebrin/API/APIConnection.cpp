// One connection of the API server: reading requests within their limits, answering them in
// order, and auditing every routed answer.
#include "Platform/Clock.h"
#include "TebrinAPI/API/AuditLog.h"
#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/APIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli {

using SteadyClock = std::chrono::steady_clock;

APIServer::ReadOutcome APIServer::receive(int fd, std::string& buffer, SteadyClock::time_point deadline) {
    char scratch[chunkBytes];
    for (;;) {
        if (SteadyClock::now() >= deadline) return ReadOutcome::timedOut;
        ssize_t count = ::recv(fd, scratch, sizeof scratch, 0);
        if (count > 0) {
            buffer.append(scratch, size_t(count));
            return ReadOutcome::received;
        }
        // A connection ended to make room was too slow for its place: it is answered as one whose
        // time ran out.
        if (count == 0) return wasCut(fd) ? ReadOutcome::timedOut : ReadOutcome::closed;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return ReadOutcome::closed;
    }
}

// From a request's first byte its head has a few seconds, and the whole request a fixed time, so
// that a client that trickles bytes cannot hold one of the connections for long; between chunks it
// may pause only briefly.
void APIServer::serve(int fd) {
    const Timing& timing = options_.timing;
    std::string buffer;
    for (bool answered = false;; answered = true) {
        // Waiting on the client, from the accept or the previous answer until the request is read
        // whole: the one that has waited longest is the first to give way when every connection is
        // taken.
        setWaiting(fd, true, answered);
        auto deadline = SteadyClock::now() + timing.requestStart;
        std::optional<SteadyClock::time_point> started;  // the request's first byte
        SteadyClock::time_point lastChunk;
        bool headRead = false;
        auto reckon = [&] {
            const auto limit = headRead ? timing.whole : std::min(timing.head, timing.whole);
            deadline = std::min(lastChunk + timing.progress, *started + limit);
        };
        auto progressed = [&] {
            lastChunk = SteadyClock::now();
            if (!started) started = lastChunk;
            reckon();
        };
        if (!buffer.empty()) progressed();  // the start of a pipelined request came with the last one
        std::optional<size_t> headEnd;
        while (!(headEnd = HTTPWire::findHeaderEnd(buffer))) {
            if (buffer.size() > maxHeadBytes)
                return answerAndClose(fd, Response::error(431, "headers_too_large",
                                                          "request headers exceed " + std::to_string(maxHeadBytes) + " bytes"));
            switch (receive(fd, buffer, deadline)) {
            case ReadOutcome::received: progressed(); break;
            case ReadOutcome::timedOut:
                if (buffer.empty()) return;
                return answerAndClose(fd, Response::error(408, "request_timeout", "request headers incomplete"));
            case ReadOutcome::closed: return;
            }
        }
        headRead = true;
        reckon();  // the body has the rest of the whole request's time
        // The limit holds however the head arrived: in one write, its end may come past it.
        if (*headEnd > maxHeadBytes)
            return answerAndClose(fd, Response::error(431, "headers_too_large",
                                                      "request headers exceed " + std::to_string(maxHeadBytes) + " bytes"));
        auto head = HTTPWire::parseHead(std::string_view(buffer).substr(0, *headEnd));
        if (!head) return answerAndClose(fd, Response::error(400, "bad_request", "malformed request line or headers"));
        if (head->headers.contains("transfer-encoding"))
            return answerAndClose(fd, Response::error(411, "length_required",
                                                      "Transfer-Encoding is not supported; send Content-Length"));
        int64_t length = 0;
        if (auto field = head->headers.find("content-length"); field != head->headers.end()) {
            // Digits only: a sign, as in "+3", is no length.
            const std::string digits = trimmed(field->second);
            auto parsed = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos
                              ? APIText::decimalInteger(digits)
                              : std::nullopt;
            if (!parsed || *parsed < 0)
                return answerAndClose(fd, Response::error(400, "bad_request", "invalid Content-Length"));
            // The refused body is read away whole, up to twice the limit, so that a client that
            // writes it all before reading still reads its answer.
            if (*parsed > maxBodyBytes)
                return answerAndClose(fd, Response::error(413, "payload_too_large",
                                                          "body exceeds " + std::to_string(maxBodyBytes) + " bytes"),
                                      size_t(std::min<int64_t>(*parsed, 2 * maxBodyBytes)));
            length = *parsed;
        }
        size_t bodyStart = *headEnd + 4, requestEnd = bodyStart + size_t(length);
        // A client that waits for leave to send its body gets it now, not after its own time-out.
        if (buffer.size() < requestEnd && HTTPWire::expectsContinue(*head) && !writeAll(fd, HTTPWire::continueHead()))
            return;
        while (buffer.size() < requestEnd) {
            switch (receive(fd, buffer, deadline)) {
            case ReadOutcome::received: progressed(); break;
            case ReadOutcome::timedOut:
                return answerAndClose(fd, Response::error(408, "request_timeout", "request body incomplete"));
            case ReadOutcome::closed: return;
            }
        }
        setWaiting(fd, false, answered);
        // A connection ended to make room answers what it read whole, and says that it closes.
        bool keepAlive = HTTPWire::keepsAlive(*head) && !wasCut(fd);
        Request request{std::move(head->method), std::move(head->path), std::move(head->query),
                        std::move(head->headers), buffer.substr(bodyStart, size_t(length))};
        buffer.erase(0, requestEnd);
        if (!respond(fd, request, keepAlive) || !keepAlive) return;
    }
}

// An answer made before routing: keep-alive off, not audited. The connection then closes
// lingering: the write side first, then what the client still sends (the rest of a refused body
// or head) is read away for a moment, so that the client reads the answer instead of a reset.
void APIServer::answerAndClose(int fd, const Response& response, size_t drainLimit) {
    writeAll(fd, response.serialized(false));
    ::shutdown(fd, SHUT_WR);
    drainBriefly(fd, std::max(drainLimit, drainLimitBytes));
}

// Nothing of the history goes out unaudited: while the audit log cannot be written, every request
// but the health check and the dictation state is refused before it is routed. The refusal's own
// line is tried, so that the first one that gets through opens the way again. A read whose line
// failed is refused too.
bool APIServer::respond(int fd, const Request& request, bool keepAlive) {
    const bool needsAudit = request.path != "/healthz" && request.path != "/v1/dictation/state";
    std::string reason;
    Response response = !needsAudit || audit_.usable(reason) ? route(request) : auditUnavailable(reason);
    // Before the answer: a client that saw it finds the request audited.
    if (!audit(request, response) && needsAudit && (request.method == "GET" || request.method == "HEAD") &&
        response.status < 400) {
        audit_.usable(reason);
        response = auditUnavailable(reason);
    }
    bool withBody = request.method != "HEAD";  // the answer to HEAD is its head alone
    bool written = writeAll(fd, response.serialized(keepAlive, withBody));
    if (written && withBody && response.file) written = streamFile(fd, *response.file, response.fileSize);
    return written;
}

// Partial writes continue; a send time-out is retried only a few times, so a client that stops
// reading cannot hold its connection thread for ever.
bool APIServer::writeAll(int fd, std::string_view bytes) {
    int stalls = 0;
    while (!bytes.empty()) {
        ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count > 0) {
            bytes.remove_prefix(size_t(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < options_.timing.sendStalls) continue;
        return false;
    }
    return true;
}

bool APIServer::streamFile(int fd, const FileBody& file, int64_t size) {
    char chunk[chunkBytes];
    int64_t sent = 0;
    while (sent < size) {
        size_t want = size_t(std::min<int64_t>(size - sent, int64_t(sizeof chunk)));
        ssize_t count = ::pread(file.fd, chunk, want, off_t(sent));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;  // a read error, or the file shrank
        if (!writeAll(fd, std::string_view(chunk, size_t(count)))) return false;
        sent += count;
    }
    return true;
}

void APIServer::drainBriefly(int fd, size_t limit) {
    auto deadline = SteadyClock::now() + options_.timing.drain;
    size_t discarded = 0;
    std::string scratch;
    while (discarded < limit) {
        scratch.clear();
        if (receive(fd, scratch, deadline) != ReadOutcome::received) return;
        discarded += scratch.size();
    }
}

APIServer::Response APIServer::auditUnavailable(const std::string& reason) {
    return Response::error(503, "audit_unavailable",
                           "the audit log " + audit_.path().string() + " cannot be written (" + reason +
                               "); requests that reach the history are refused until it can be");
}

bool APIServer::audit(const Request& request, const Response& response) {
    static const nlohmann::json empty = nlohmann::json::object();
    AuditLog::Facts facts = AuditLog::facts(response.auditObject ? *response.auditObject : empty);
    AuditLog::Event event;
    event.ts = int64_t(clock_.now());
    event.method = request.method;
    event.path = request.path;
    event.status = response.status;
    event.mcpMethod = response.auditMCPMethod;
    event.tool = response.auditTool;
    if (auto q = request.query.find("q"); q != request.query.end()) event.queryLength = APIText::characterCount(q->second);
    event.uids = std::move(facts.uids);
    event.count = facts.count;
    event.redacted = facts.redacted;
    event.disclosed = response.auditDisclosed;
    return audit_.write(AuditLog::line(event));
}

}  // namespace varnoli
