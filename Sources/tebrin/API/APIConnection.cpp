// One connection of the API server: reading requests within their limits, answering them in
// order, and auditing every routed answer. All but the routes run on the serving loop's thread,
// and none of it waits on a client.
#include "Platform/Clock.h"
#include "TebrinAPI/API/AuditLog.h"
#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/APIText.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli {

namespace {

// Reads what is there; true when the connection is done with: closed by its client, broken, or
// more sent than is worth reading.
bool readAway(int fd, size_t& discarded, size_t limit) {
    char scratch[APIServer::chunkBytes];
    for (;;) {
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (count <= 0) return true;
        discarded += size_t(count);
        if (discarded >= limit) return true;
    }
}

}  // namespace

void APIServer::reckonReading(Connection& connection) {
    const Timing& timing = options_.timing;
    if (!connection.started) {
        connection.deadline = connection.since + timing.requestStart;
        return;
    }
    const auto limit = connection.head ? timing.whole : std::min(timing.head, timing.whole);
    connection.deadline = std::min(connection.lastChunk + timing.progress, *connection.started + limit);
}

void APIServer::progressed(Connection& connection, std::optional<SteadyClock::time_point> at) {
    connection.lastChunk = at.value_or(now());
    if (!connection.started) connection.started = connection.lastChunk;
    reckonReading(connection);
}

// Waiting on the client, from the accept or the previous answer until the request is read whole.
void APIServer::startReading(Connection& connection) {
    connection.phase = Connection::Phase::reading;
    connection.since = now();
    connection.started.reset();
    connection.head.reset();
    connection.continued = false;
    // The start of a pipelined request came with the last one.
    if (connection.in.empty()) reckonReading(connection);
    else progressed(connection);
}

bool APIServer::readable(Loop& loop, Connection& connection) {
    char scratch[chunkBytes];
    for (;;) {
        // Bytes read had come by this moment: the time is taken before they are read, never after
        // a pause between the read and the look at the clock.
        const SteadyClock::time_point at = now();
        ssize_t count = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count > 0) {
            connection.in.append(scratch, size_t(count));
            progressed(connection, at);
            return takeIn(loop, connection);
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // A connection ended to make room was too slow for its place: it is answered as one whose
        // time ran out.
        return count == 0 && connection.cut && deadlinePassed(loop, connection);
    }
}

// From a request's first byte its head has a few seconds, and the whole request a fixed time, so
// that a client that trickles bytes cannot hold a connection for long; between chunks it may
// pause only briefly. A head read whole waits for a slot before its body is read.
bool APIServer::takeIn(Loop& loop, Connection& connection) {
    std::string& buffer = connection.in;
    if (!connection.head) {
        std::optional<size_t> headEnd = HTTPWire::findHeaderEnd(buffer);
        // The limit holds however the head arrived: in one read, its end may come past it.
        if ((!headEnd && buffer.size() > maxHeadBytes) || (headEnd && *headEnd > maxHeadBytes))
            return answerAndClose(loop, connection, Response::error(431, "headers_too_large",
                                                                    "request headers exceed " + std::to_string(maxHeadBytes) + " bytes"));
        if (!headEnd) return true;
        auto head = HTTPWire::parseHead(std::string_view(buffer).substr(0, *headEnd));
        if (!head)
            return answerAndClose(loop, connection, Response::error(400, "bad_request", "malformed request line or headers"));
        if (head->headers.contains("transfer-encoding"))
            return answerAndClose(loop, connection, Response::error(411, "length_required",
                                                                    "Transfer-Encoding is not supported; send Content-Length"));
        int64_t length = 0;
        if (auto field = head->headers.find("content-length"); field != head->headers.end()) {
            // Digits only: a sign, as in "+3", is no length.
            const std::string digits = trimmed(field->second);
            auto parsed = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos
                              ? APIText::decimalInteger(digits)
                              : std::nullopt;
            if (!parsed || *parsed < 0)
                return answerAndClose(loop, connection, Response::error(400, "bad_request", "invalid Content-Length"));
            // The refused body is read away whole, up to twice the limit, so that a client that
            // writes it all before reading still reads its answer.
            if (*parsed > maxBodyBytes)
                return answerAndClose(loop, connection, Response::error(413, "payload_too_large",
                                                                        "body exceeds " + std::to_string(maxBodyBytes) + " bytes"),
                                      size_t(std::min<int64_t>(*parsed, 2 * maxBodyBytes)));
            length = *parsed;
        }
        connection.head = std::move(*head);
        connection.bodyStart = *headEnd + 4;
        connection.requestEnd = connection.bodyStart + size_t(length);
        connection.wantsSlot = true;
        loop.waitingForSlot.push_back(connection.fd);
        return true;
    }
    if (connection.wantsSlot) return true;
    if (buffer.size() < connection.requestEnd) {
        // A client that waits for leave to send its body gets it now, not after its own time-out.
        // Nothing else is on its way to it, so the few bytes go at once.
        if (!connection.continued && HTTPWire::expectsContinue(*connection.head)) {
            const std::string interim = HTTPWire::continueHead();
            connection.continued = true;
            if (::send(connection.fd, interim.data(), interim.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(interim.size()))
                return false;
        }
        return true;
    }
    dispatch(loop, connection);
    return true;
}

void APIServer::dispatch(Loop& loop, Connection& connection) {
    HTTPWire::Head& head = *connection.head;
    // A connection ended to make room answers what it read whole, and says that it closes.
    const bool keepAlive = HTTPWire::keepsAlive(head) && !connection.cut;
    auto request = std::make_shared<Request>(
        Request{std::move(head.method), std::move(head.path), std::move(head.query), std::move(head.headers),
                connection.in.substr(connection.bodyStart, connection.requestEnd - connection.bodyStart)});
    connection.in.erase(0, connection.requestEnd);
    connection.head.reset();
    connection.phase = Connection::Phase::routing;
    {
        std::lock_guard guard(stateLock_);
        ++routing_;
    }
    auto server = shared_from_this();
    auto shared = loop.shared_from_this();
    auto body = [server, shared, request, keepAlive, fd = connection.fd] {
        Response response = server->respond(*request);
        const bool withBody = request->method != "HEAD";  // the answer to HEAD is its head alone
        Loop::Answer answer{fd, response.serialized(keepAlive, withBody), withBody ? response.file : nullptr,
                            response.fileSize, keepAlive};
        {
            std::lock_guard guard(shared->lock);
            shared->answers.push_back(std::move(answer));
        }
        const uint64_t one = 1;
        (void)!::write(shared->wake, &one, sizeof one);
        std::lock_guard guard(server->stateLock_);
        --server->routing_;
        server->stateChanged_.notify_all();
    };
    if (!startThread("jp.varnoli.app.api.conn", body)) {
        appLog().log(LogLevel::error, "api: failed to start a connection thread");
        const std::string busy = Response::error(503, "busy", "too many concurrent connections").serialized(false);
        {
            std::lock_guard guard(loop.lock);
            loop.answers.push_back({connection.fd, busy, nullptr, 0, false});
        }
        const uint64_t one = 1;
        (void)!::write(loop.wake, &one, sizeof one);
        std::lock_guard guard(stateLock_);
        --routing_;
    }
}

bool APIServer::startAnswer(Loop& loop, Connection& connection, Loop::Answer answer) {
    connection.phase = Connection::Phase::writing;
    connection.out = std::move(answer.bytes);
    connection.written = 0;
    connection.file = std::move(answer.file);
    connection.fileSize = connection.file ? answer.fileSize : 0;
    connection.fileSent = 0;
    connection.keepAlive = answer.keepAlive;
    connection.since = now();
    // The client has this long to read the answer whole: one that does not read it gives its
    // place up, and its answer is cut off.
    connection.deadline = connection.since + options_.timing.write;
    return writable(loop, connection);
}

// Writes until the socket takes no more; the file goes a chunk at a time, read when the one before
// has gone, so that its bytes are never all in memory.
bool APIServer::writable(Loop& loop, Connection& connection) {
    for (;;) {
        if (connection.written == connection.out.size()) {
            if (connection.file && connection.fileSent < connection.fileSize) {
                connection.out.resize(size_t(std::min<int64_t>(connection.fileSize - connection.fileSent, int64_t(chunkBytes))));
                ssize_t count = ::pread(connection.file->fd, connection.out.data(), connection.out.size(), off_t(connection.fileSent));
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) return false;  // a read error, or the file shrank: the head announced more
                connection.out.resize(size_t(count));
                connection.written = 0;
                connection.fileSent += count;
                continue;
            }
            connection.out.clear();
            connection.file.reset();
            releaseSlot(loop, connection);
            if (!connection.keepAlive || connection.cut) return false;
            connection.answered = true;
            startReading(connection);
            return connection.in.empty() || takeIn(loop, connection);
        }
        ssize_t count = ::send(connection.fd, connection.out.data() + connection.written,
                               connection.out.size() - connection.written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            connection.written += size_t(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool APIServer::deadlinePassed(Loop& loop, Connection& connection) {
    switch (connection.phase) {
    case Connection::Phase::reading:
        // Nothing of a request: an idle connection ends without a word.
        if (connection.in.empty() && !connection.head) return false;
        return answerAndClose(loop, connection,
                              Response::error(408, "request_timeout",
                                              connection.head ? "request body incomplete" : "request headers incomplete"));
    case Connection::Phase::lingering: {
        // What arrived since the last look is read too: closed unread, it would reset the connection.
        readAway(connection.fd, connection.drained, connection.drainLimit);
        return false;
    }
    case Connection::Phase::writing:  // its client did not read the answer in time
    case Connection::Phase::routing: return false;
    }
    return false;
}

bool APIServer::lingering(Connection& connection) {
    return !readAway(connection.fd, connection.drained, connection.drainLimit);
}

// The connection then closes lingering: the write side first, then what the client still sends
// (the rest of a refused body or head, a turned-away request) is read away for a moment, so that
// the client reads the answer instead of a reset.
bool APIServer::answerAndClose(Loop& loop, Connection& connection, const Response& response, size_t drainLimit,
                               std::optional<std::chrono::milliseconds> drain) {
    releaseSlot(loop, connection);
    const std::string answer = response.serialized(false);
    // Nothing else is on its way to the client: a fresh connection's buffer holds the whole answer.
    (void)!::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd, SHUT_WR);
    connection.phase = Connection::Phase::lingering;
    connection.in.clear();
    connection.head.reset();
    connection.drainLimit = std::max(drainLimit, drainLimitBytes);
    connection.drained = 0;
    connection.deadline = now() + drain.value_or(options_.timing.drain);
    size_t lingeringNow = 0;
    for (const auto& [fd, each] : loop.connections) lingeringNow += each.phase == Connection::Phase::lingering;
    if (lingeringNow > maxTurnedAway) {
        // Too many at once: this one goes after what is there is read, without waiting.
        readAway(connection.fd, connection.drained, connection.drainLimit);
        return false;
    }
    return true;
}

// Nothing of the history goes out unaudited: while the audit log cannot be written, every request
// but the health check and the dictation state is refused before it is routed. The refusal's own
// line is tried, so that the first one that gets through opens the way again. A read whose line
// failed is refused too.
APIServer::Response APIServer::respond(const Request& request) {
    const bool needsAudit = request.path != "/healthz" && request.path != "/v1/dictation/state";
    std::string reason;
    Response response = !needsAudit || audit_.usable(reason) ? route(request) : auditUnavailable(reason);
    // Before the answer: a client that saw it finds the request audited.
    if (!audit(request, response) && needsAudit && (request.method == "GET" || request.method == "HEAD") &&
        response.status < 400) {
        audit_.usable(reason);
        response = auditUnavailable(reason);
    }
    return response;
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
