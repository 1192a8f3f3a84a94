#include "tebrin/Foundations/SocketServer.h"

#include "tebrin/Foundations/Characters.h"

#include "Platform/BoundedJson.h"
#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varnoli {
namespace {

// The request: read until a line feed, the end of the peer's writing, or the size limit, all
// before the deadline. None when nothing came, or the read failed or ran out of time.
std::optional<std::string> readRequest(int connection, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    char buffer[SocketServer::maxRequestBytes];
    while (bytes.size() < SocketServer::maxRequestBytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable{connection, POLLIN, 0};
        int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(connection, buffer, SocketServer::maxRequestBytes - bytes.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
        if (std::memchr(buffer, '\n', size_t(n))) break;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string_view rawValue(SocketServer::Command command) {
    switch (command) {
    case SocketServer::Command::show: return "show";
    case SocketServer::Command::search: return "search";
    case SocketServer::Command::settings: return "settings";
    case SocketServer::Command::reopen: return "reopen";
    }
    return "";
}

std::optional<SocketServer::Command> parseCommand(std::string_view text) {
    for (auto command : {SocketServer::Command::show, SocketServer::Command::search, SocketServer::Command::settings,
                         SocketServer::Command::reopen})
        if (rawValue(command) == text) return command;
    return std::nullopt;
}

SocketServer::SocketServer(std::string path, CommandHandler onCommand, MainQueue& mainQueue)
    : path_(std::move(path)), onCommand_(std::move(onCommand)), mainQueue_(mainQueue) {}

SocketServer::~SocketServer() { stop(); }

void SocketServer::start() {
    if (fd_ >= 0) return;
    switch (SocketProbe::state(path_, SocketProbe::probeTimeoutSeconds)) {
    case SocketProbe::PathState::live:
        SocketIO::printError("varnoli: another instance is serving " + path_ + "; not binding");
        return;
    case SocketProbe::PathState::tooLong: SocketIO::printError("varnoli: socket path too long"); return;
    case SocketProbe::PathState::stale: {
        // Only a socket left behind is replaced; any other file at the path is the user's.
        struct stat status{};
        if (::lstat(path_.c_str(), &status) == 0 && !S_ISSOCK(status.st_mode)) {
            SocketIO::printError("varnoli: " + path_ + " is not a socket; not removing it");
            return;
        }
        ::unlink(path_.c_str());
        break;
    }
    case SocketProbe::PathState::vacant: break;
    }
    auto address = makeSockaddrUn(path_);
    if (!address) {
        SocketIO::printError("varnoli: socket path too long");
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SocketIO::printError("varnoli: failed to create socket");
        return;
    }
    // The socket file is the user's alone, as everything in the data folder.
    bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    if (bound) bound_ = BoundSocketID::ofPath(path_);
    if (!bound || ::chmod(path_.c_str(), 0600) != 0) {
        SocketIO::printError("varnoli: failed to bind socket at " + path_);
        BoundSocketID::unlinkIfOwned(path_, bound_);
        ::close(fd);
        return;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Clients beyond the connection limit wait in the backlog for a free one: a burst is served
    // in turn, not refused.
    if (::listen(fd, SOMAXCONN) != 0 || stopFd_ < 0) {
        SocketIO::printError("varnoli: failed to listen on socket");
        BoundSocketID::unlinkIfOwned(path_, bound_);
        ::close(fd);
        if (stopFd_ >= 0) ::close(stopFd_);
        stopFd_ = -1;
        return;
    }
    fd_ = fd;
    // One worker waits from the start: while a library is being loaded the process cannot make
    // threads (creating one waits for the loader's lock), and the running instance loads its
    // desktop right after it starts serving.
    workers_.emplace_back(&SocketServer::workLoop, this);
    loop_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "control-socket");
        acceptLoop();
    });
}

void SocketServer::stop() {
    if (!loop_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    }
    changed_.notify_all();
    uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    loop_.join();
    // The workers use the handlers: they end before the server does, after the connections still
    // waiting, which are shut down, have ended.
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    {
        std::lock_guard guard(lock_);
        stopping_ = false;
    }
    ::close(fd_);
    ::close(stopFd_);
    fd_ = stopFd_ = -1;
    BoundSocketID::unlinkIfOwned(path_, bound_);
}

// True when stop() was called, at once or within the given time (negative: no limit).
bool SocketServer::waitForStop(double seconds) const {
    pollfd stop{stopFd_, POLLIN, 0};
    int ready = ::poll(&stop, 1, seconds < 0 ? -1 : int(seconds * 1000));
    return ready > 0;
}

void SocketServer::acceptLoop() {
    double backoff = 0;
    for (;;) {
        {
            // With every slot taken, new clients wait in the backlog until one is free.
            std::unique_lock guard(lock_);
            changed_.wait(guard, [this] { return stopping_ || int(connections_.size()) < maxConnections; });
            if (stopping_) return;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            if (waitForStop(0.1)) return;
            continue;
        }
        if (fds[1].revents) return;
        int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: give the system time instead of spinning on the
            // connection that keeps the socket readable.
            backoff = std::clamp(backoff * 2, 0.05, 2.0);
            if (waitForStop(backoff)) return;
            continue;
        }
        backoff = 0;
        startConnection(connection);
    }
}

void SocketServer::startConnection(int connection) {
    bool another = false;
    {
        std::lock_guard guard(lock_);
        connections_.insert(connection);
        if (stopping_) ::shutdown(connection, SHUT_RDWR);
        waiting_.push_back(connection);
        another = idle_ < int(waiting_.size()) && int(workers_.size()) < maxConnections;
    }
    changed_.notify_all();
    // Made outside the lock: making a thread can wait (see start()), and the workers need the lock.
    if (another) {
        try {
            workers_.emplace_back(&SocketServer::workLoop, this);
        } catch (const std::system_error&) {
            // The workers there are take it in turn.
        }
    }
}

void SocketServer::workLoop() {
    pthread_setname_np(pthread_self(), "control-conn");
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        changed_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (waiting_.empty()) return;  // stopping, and every connection has been taken
        int connection = waiting_.front();
        waiting_.pop_front();
        guard.unlock();
        serve(connection);
        guard.lock();
        connections_.erase(connection);
        ::close(connection);  // under the lock, so stop() never shuts down a reused number
        changed_.notify_all();
    }
}

void SocketServer::serve(int connection) {
    if (!SocketIO::peerIsThisUser(connection)) {
        appLog().log(LogLevel::warn, "socket: refused a connection from another user");
        return;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int64_t(connectionTimeout * 1000));
    SocketIO::setTimeouts(connection, connectionTimeout, connectionTimeout);
    auto bytes = readRequest(connection, deadline);
    if (!bytes) return;
    std::string text = trimmed(*bytes);
    // Nothing is rewritten: a path that is not UTF-8, made valid, would name another file.
    if (!Characters::isValidUTF8(text)) {
        if (text.starts_with("{")) SocketIO::writeAll(connection, std::string(notUTF8Reply) + "\n");
        return;
    }
    if (text.starts_with("{")) {
        answer(connection, text);
        return;
    }
    auto command = parseCommand(text);
    if (!command) return;
    mainQueue_.post([handler = onCommand_, command = *command] { handler(command); });
    SocketIO::writeAll(connection, std::string(commandTaken) + "\n");
}

void SocketServer::answer(int connection, const std::string& text) {
    if (!onRequest) return;
    auto request = BoundedJson::parse(text);
    if (!request.is_object()) return;
    std::string reply;
    try {
        std::lock_guard serial(requestLock_);
        reply = onRequest(request).dump();
    } catch (const std::exception& error) {
        appLog().log(LogLevel::error, "socket: request not answered: " + describe(error));
        return;
    }
    SocketIO::writeAll(connection, reply + "\n");
}

}  // namespace varnoli
