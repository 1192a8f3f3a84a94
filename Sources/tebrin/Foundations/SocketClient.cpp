/*
 * Holds one exchange with a running instance over its Unix-domain socket: connect, write one line,
 * read one line, close. A command word counts as delivered only when the reply matches the
 * server's fixed answer, while a request's reply is parsed as JSON. Both calls block their thread,
 * with each receive and send bounded by a time-out.
 */
#include "tebrin/Foundations/SocketClient.h"

#include "Platform/BoundedJson.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/SocketServer.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli {

std::string controlSocketPath() { return (Paths::homeLocation() / SocketServer::fileName).string(); }

}  // namespace varnoli

namespace varnoli::SocketClient {

namespace {

// The reply bytes up to and including the first line feed, or up to the end of the connection.
std::string readLine(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A closed connection, a time-out and an error all end the read alike, so the callers
        // judge whether the text is whole.
        if (n <= 0) return reply;
        reply.append(buffer, size_t(n));
        if (std::memchr(buffer, '\n', size_t(n))) return reply;
    }
}

}  // namespace

Delivery send(const std::string& word, const std::string& path) {
    int fd = SocketIO::connectTo(path, sendTimeoutSeconds, sendTimeoutSeconds);
    if (fd < 0) return Delivery::unreachable;
    // The line feed is compared too: an "ok" cut off before it counts as unanswered.
    bool taken = SocketIO::writeAll(fd, word + "\n") && readLine(fd) == std::string(SocketServer::commandTaken) + "\n";
    ::close(fd);
    return taken ? Delivery::taken : Delivery::unanswered;
}

std::optional<nlohmann::json> request(const nlohmann::json& object, const std::string& path) {
    std::string line;
    try {
        // dump throws on text that is not UTF-8. Doing it before connecting leaves no descriptor
        // to close on that path.
        line = object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    int fd = SocketIO::connectTo(path, replyTimeoutSeconds, sendTimeoutSeconds);
    if (fd < 0) return std::nullopt;
    std::string reply = SocketIO::writeAll(fd, line) ? readLine(fd) : std::string();
    ::close(fd);
    auto parsed = BoundedJson::parse(reply);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace varnoli::SocketClient
