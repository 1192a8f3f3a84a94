/*
 * Accepts HTTP connections on a loopback port and answers a GET with what the handler decides, at
 * once or after an outcome is settled. start opens the sockets and launches one detached thread,
 * which runs State::serve and does the reading and writing. stop and settle change flags under the
 * lock and write to an eventfd, which brings the thread out of poll to look at them. A connection
 * is read until its head is complete, may then be pending, and is closed once its answer is
 * written. The thread shares ownership of the state, so it can finish after the listener is gone.
 */
#include "tebrin/Dictation/Brindlex/BrindlexLoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoli {
namespace {

using ListenerClock = std::chrono::steady_clock;

struct LoopbackConnection {
    int fd = -1;
    std::string received;
    std::string sending;  // the answer, while it is written
    bool pending = false;
    ListenerClock::time_point deadline;
};

std::vector<std::string> blankSeparated(const std::string& line) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = std::min(line.find(' ', start), line.size());
        pieces.push_back(line.substr(start, end - start));
        at = end;
    }
    return pieces;
}

}  // namespace

struct BrindlexLoopbackListener::State {
    Handler handler;
    std::mutex lock;
    int listenFd = -1;
    int wakeFd = -1;
    bool stopRequested = false;
    std::optional<bool> settled;

    // Nothing is accepted once stop() has returned, even a connection already waiting.
    bool stopping() {
        std::lock_guard guard(lock);
        return stopRequested;
    }

    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] auto wrote = ::write(wakeFd, &one, sizeof one);
    }

    // Serves until it stopped accepting and every connection has ended.
    void serve() {
        std::vector<LoopbackConnection> connections;
        bool listening = true;
        while (listening || !connections.empty()) {
            std::optional<bool> outcome;
            {
                std::lock_guard guard(lock);
                // Closed by the serving thread itself, so the descriptor does not vanish under a
                // running poll.
                if (stopRequested && listening) {
                    ::close(listenFd);
                    listenFd = -1;
                    listening = false;
                }
                // Copied so that the answers below are sent without holding the lock.
                outcome = settled;
            }
            if (outcome)
                for (LoopbackConnection& c : connections)
                    if (c.pending) begin(c, answerBytes("200 OK", BrindlexOAuth::callbackPage(*outcome)));
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
            if (listening) fds.push_back({listenFd, POLLIN, 0});
            int timeout = -1;
            for (const LoopbackConnection& c : connections) {
                // One entry for each connection, in the same order, even for one that begin has
                // just closed: poll ignores its descriptor of -1, and the indexes used below still
                // match.
                fds.push_back({c.fd, short(c.pending ? 0 : c.sending.empty() ? POLLIN : POLLOUT), 0});
                if (c.pending) continue;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - ListenerClock::now()).count();
                // The nearest deadline decides: 3000 and 1200 ms left give 1200, an overdue one
                // gives 0. With no connection to time, -1 lets poll wait without limit.
                timeout = timeout < 0 ? int(std::max<int64_t>(left, 0)) : std::min(timeout, int(std::max<int64_t>(left, 0)));
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
            // Reading resets the eventfd's count; otherwise poll would return at once in the next
            // pass.
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] auto drained = ::read(wakeFd, &count, sizeof count);
            }
            const size_t first = listening ? 2 : 1;
            for (size_t i = 0; i < connections.size(); ++i) step(connections[i], fds[first + i].revents);
            // Comes after the steps, because accepting adds connections that have no entry in fds.
            // stopping is asked again since stop may have been called during poll.
            if (listening && (fds[1].revents & POLLIN) && !stopping()) accept(connections);
            std::erase_if(connections, [](const LoopbackConnection& c) { return c.fd < 0; });
        }
        for (LoopbackConnection& c : connections) close(c);
    }

    void accept(std::vector<LoopbackConnection>& connections) {
        while (true) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Beyond the limit a connection is still accepted and then closed, so it does not stay
            // in the queue and make poll report the socket again.
            if (connections.size() >= size_t(maxConnections)) {
                ::close(fd);
                continue;
            }
            connections.push_back({fd, {}, {}, false, ListenerClock::now() + idleLimit});
        }
    }

    void step(LoopbackConnection& c, short events) {
        if (c.fd < 0 || c.pending) return;
        if (!c.sending.empty()) {
            if (events & (POLLOUT | POLLERR | POLLHUP)) write(c);
        } else if (events & (POLLIN | POLLERR | POLLHUP)) {
            read(c);
        }
        // The deadline dates from accepting or from begin, and received bytes do not extend it, so
        // a head that comes slowly has idleLimit in all.
        if (c.fd >= 0 && !c.pending && ListenerClock::now() >= c.deadline) close(c);
    }

    void read(LoopbackConnection& c) {
        char buffer[readBytes];
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got > 0) c.received.append(buffer, size_t(got));
        // Searches all bytes so far, as a head can come in parts: "GET /cb HT" ends nothing,
        // "TP/1.1" and the blank line after it complete the head.
        const size_t end = c.received.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::optional<bool> outcome;
            {
                std::lock_guard guard(lock);
                outcome = settled;
            }
            // Called without the lock, so the handler may itself call settle. An outcome that
            // arrives after the copy above is not lost: the connection turns pending and the next
            // pass of serve answers it.
            auto answer = respond(c.received.substr(0, end), handler, outcome);
            if (answer) begin(c, *answer);
            else c.pending = true;
            return;
        }
        if (got <= 0 || c.received.size() > maxHeadBytes) close(c);
    }

    void begin(LoopbackConnection& c, const std::string& answer) {
        c.pending = false;
        c.sending = answer;
        c.deadline = ListenerClock::now() + idleLimit;
        write(c);
    }

    void write(LoopbackConnection& c) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process.
        const ssize_t sent = ::send(c.fd, c.sending.data(), c.sending.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (sent <= 0) return close(c);
        // Keeps what the socket did not take: of 500 bytes with 300 sent, 200 wait for the next
        // POLLOUT.
        c.sending.erase(0, size_t(sent));
        if (c.sending.empty()) close(c);
    }

    static void close(LoopbackConnection& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
    }
};

BrindlexLoopbackListener::BrindlexLoopbackListener(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
}

BrindlexLoopbackListener::~BrindlexLoopbackListener() {
    // Connections already accepted still get their answer: a pending one the failure page.
    {
        std::lock_guard guard(state_->lock);
        if (!state_->settled) state_->settled = false;
    }
    stop();
}

std::variant<uint16_t, BrindlexOAuthError> BrindlexLoopbackListener::start() {
    auto failed = [](const std::string& why) {
        return BrindlexOAuthError::protocolViolation("cannot listen on 127.0.0.1 (" + why + ")");
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed(std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname then fills in the number that start
    // returns.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first because close may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    state_->listenFd = fd;
    state_->wakeFd = wake;
    std::thread([state = state_] {
        pthread_setname_np(pthread_self(), "brindlex.loopbk");
        state->serve();
        // Under the lock, so that stop and settle see -1 afterwards and do not write to a closed
        // descriptor or to a number since reused.
        std::lock_guard guard(state->lock);
        ::close(state->wakeFd);
        state->wakeFd = -1;
    }).detach();
    return uint16_t(ntohs(address.sin_port));
}

void BrindlexLoopbackListener::stop() {
    std::lock_guard guard(state_->lock);
    if (state_->stopRequested) return;
    state_->stopRequested = true;
    if (state_->wakeFd >= 0) state_->wake();
}

void BrindlexLoopbackListener::settle(bool succeeded) {
    std::lock_guard guard(state_->lock);
    // The first outcome stands: after settle(true) the destructor does not turn it into a failure.
    if (state_->settled) return;
    state_->settled = succeeded;
    if (state_->wakeFd >= 0) state_->wake();
}

std::string BrindlexLoopbackListener::answerBytes(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::optional<std::string> BrindlexLoopbackListener::respond(const std::string& head, const Handler& handler,
                                                            std::optional<bool> settled) {
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::vector<std::string> pieces = blankSeparated(line);
    if (pieces.size() < 2 || pieces[0] != "GET") return answerBytes("405 Method Not Allowed", "");
    // For "GET /cb?x=1 HTTP/1.1" the handler gets /cb?x=1.
    const Answer answer = handler(pieces[1]);
    switch (answer.kind) {
    case Answer::Kind::notHandled: return answerBytes("404 Not Found", "");
    case Answer::Kind::page: return answerBytes("200 OK", BrindlexOAuth::callbackPage(answer.succeeded));
    case Answer::Kind::pending:
        if (settled) return answerBytes("200 OK", BrindlexOAuth::callbackPage(*settled));
        // Tells read to hold the connection open until the outcome is settled.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace varnoli
