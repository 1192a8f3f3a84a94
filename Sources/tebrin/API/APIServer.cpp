// The API server's socket: binding, accepting, the connection threads and stopping.
#include "tebrin/API/APIServer.h"

#include "Platform/Clock.h"
#include "TebrinAPI/API/RevealGate.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/HaystackCache.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace varnoli {
namespace {

constexpr size_t stackBytes = 524288;

// Read from the settings domain for every request, so that a change made by another process (the
// settings window, the command line, a hand edit) counts from the next request on.
APIServer::Settings snapshotSettings() {
    Config config = Config::reload();
    return {config.apiEnabled, config.apiAllowWrite, config.apiAllowDelete, config.apiSecretDetection};
}

// A detached thread with a 512 KiB stack, named by the end of its label (Linux keeps 15 bytes).
bool startThread(const std::string& label, std::function<void()> body) {
    struct Start {
        std::string name;
        std::function<void()> body;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* start = new Start{label.substr(label.size() > 15 ? label.size() - 15 : 0), std::move(body)};
    pthread_t thread;
    int failed = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            std::unique_ptr<Start> start(static_cast<Start*>(argument));
            pthread_setname_np(pthread_self(), start->name.c_str());
            start->body();
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attributes);
    if (failed != 0) delete start;
    return failed == 0;
}

void setTimeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = time_t(timeout.count() / 1000);
    value.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// The peer runs as this process's user.
bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid();
}

// Reads away what the peer sends until it closes, the time is up, or enough was discarded.
void readAway(int fd, std::chrono::milliseconds time, size_t limit) {
    auto deadline = std::chrono::steady_clock::now() + time;
    char scratch[APIServer::chunkBytes];
    for (size_t discarded = 0; discarded < limit;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd readable{fd, POLLIN, 0};
        int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count <= 0) return;
        discarded += size_t(count);
    }
}

}  // namespace

APIServer::FileBody::~FileBody() {
    if (fd >= 0) ::close(fd);
}

APIServer::APIServer(Options options)
    : dictationControl(options.mainQueue),  // declared first: the options are not moved yet
      options_(std::move(options)),
      path_(options_.path),
      history_(*options_.history),
      mainQueue_(options_.mainQueue),
      clock_(options_.clock ? *options_.clock : systemClock()),
      audit_(options_.audit ? *options_.audit : APIAudit::shared()),
      mainThread_(std::this_thread::get_id()),
      revealGate_(std::make_unique<RevealGate>()),
      haystacks_(std::make_unique<HaystackCache>()) {
    if (!options_.settings) options_.settings = snapshotSettings;
}

APIServer::~APIServer() = default;

APIServer::Settings APIServer::settings() const { return options_.settings(); }

bool APIServer::isListening() const {
    std::lock_guard guard(stateLock_);
    return listenFd_ >= 0;
}

// Nobody else may reach the socket's folder: a directory of this user with no access for others.
// The data folder may be a link the user made to a folder elsewhere: the folder it leads to is
// the one judged, resolved once.
bool APIServer::dataFolderIsPrivate() const {
    std::string folder = std::filesystem::path(path_).parent_path().string();
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!resolved) return false;
    struct stat status{};
    bool found = ::lstat(resolved, &status) == 0;
    std::free(resolved);
    return found && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

void APIServer::start() {
    if (isListening()) return;
    Logger& log = appLog();
    switch (SocketProbe::state(path_, SocketProbe::probeTimeoutSeconds)) {
    case SocketProbe::PathState::live:
        log.log(LogLevel::error, "api: another instance is serving " + path_ + "; not binding");
        return;
    case SocketProbe::PathState::tooLong:
        log.log(LogLevel::error, "api: socket path too long: " + path_);
        return;
    case SocketProbe::PathState::stale: {
        // Only a socket left behind is removed; any other file at the path is the user's.
        struct stat status{};
        if (::lstat(path_.c_str(), &status) == 0 && !S_ISSOCK(status.st_mode)) {
            log.log(LogLevel::error, "api: " + path_ + " is not a socket; not removing it");
            return;
        }
        ::unlink(path_.c_str());
        break;
    }
    case SocketProbe::PathState::vacant:
        break;
    }
    if (!dataFolderIsPrivate()) {
        log.log(LogLevel::error, "api: the folder of " + path_ + " is not private to this user; not binding");
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log.log(LogLevel::error, "api: failed to create socket");
        return;
    }
    auto address = makeSockaddrUn(path_);
    if (!address) {
        log.log(LogLevel::error, "api: socket path too long: " + path_);
        ::close(fd);
        return;
    }
    mode_t previous = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(previous);
    if (bound != 0) {
        log.log(LogLevel::error, "api: failed to bind socket at " + path_);
        ::close(fd);
        return;
    }
    ::chmod(path_.c_str(), 0600);
    boundSocketID_ = BoundSocketID::ofPath(path_);
    // The backlog holds a burst of clients while the accept thread takes them one by one: each
    // then gets its answer, a "busy" one past the connection limit, never a refused connect.
    if (::listen(fd, SOMAXCONN) != 0) {
        log.log(LogLevel::error, "api: failed to listen on " + path_);
        ::close(fd);
        BoundSocketID::unlinkIfOwned(path_, boundSocketID_);
        boundSocketID_.reset();
        return;
    }
    {
        std::lock_guard guard(stateLock_);
        listenFd_ = fd;
        acceptRunning_ = true;
    }
    std::weak_ptr<APIServer> weak = weak_from_this();
    bool started = startThread("jp.varnoli.app.api.accept", [weak, fd] {
        if (auto server = weak.lock()) server->acceptLoop(fd);
    });
    if (!started) {
        log.log(LogLevel::error, "api: failed to start the accept thread");
        acceptLoop(-1);  // only the bookkeeping of an ended loop
        stop();
        return;
    }
    warmUp();
}

// One listing readies what an answer is built with (the text tables, the character breaks) and
// the search rows of every row.
void APIServer::warmUp() {
    {
        std::lock_guard guard(stateLock_);
        if (warmingUp_) return;
        warmingUp_ = true;
    }
    std::weak_ptr<APIServer> weak = weak_from_this();
    auto body = [weak] {
        if (auto server = weak.lock()) {
            server->historyListObject({{"limit", "1"}});
            // What the history's load and this pass made and let go is handed back to the system.
            ::malloc_trim(0);
            std::lock_guard guard(server->stateLock_);
            server->warmingUp_ = false;
            server->stateChanged_.notify_all();
        }
    };
    if (!startThread("jp.varnoli.app.api.warm-up", body)) {
        std::lock_guard guard(stateLock_);
        warmingUp_ = false;
    }
}

void APIServer::acceptLoop(int listenFd) {
    auto ended = [this] {
        std::lock_guard guard(stateLock_);
        acceptRunning_ = false;
        stateChanged_.notify_all();
    };
    if (listenFd < 0 || !isListening()) return ended();
    while (isListening()) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (!isListening()) break;
            // Out of descriptors and the like: a short pause, so that the loop does not spin.
            if (errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!peerIsSameUser(fd)) {
            appLog().log(LogLevel::warn, "api: closed a connection from another user");
            ::close(fd);
            continue;
        }
        setTimeout(fd, SO_RCVTIMEO, options_.timing.receiveTick);
        setTimeout(fd, SO_SNDTIMEO, options_.timing.sendTimeout);
        bool full = false;
        {
            std::lock_guard guard(stateLock_);
            full = activeConnections_ >= maxConnections;
            if (!full) {
                ++activeConnections_;
                connectionFds_.insert(fd);
            }
        }
        if (full) {
            turnAway(fd);
            continue;
        }
        startConnection(fd);
    }
    ended();
}

// The client's request is read (briefly) after the answer, so that it is not cut off with a reset
// before it reads its 503; this happens on a thread of its own, a few at a time, so that silent
// clients cannot hold the accept thread. Beyond those few, the answer goes out without waiting.
void APIServer::turnAway(int fd) {
    std::string answer = Response::error(503, "busy", "too many concurrent connections").serialized(false);
    auto count = turningAway_;
    auto refuse = [fd, answer, count, drain = options_.timing.refusalDrain](bool linger) {
        for (std::string_view left = answer; !left.empty();) {
            ssize_t sent = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) break;
            left.remove_prefix(size_t(sent));
        }
        ::shutdown(fd, SHUT_WR);
        if (linger) readAway(fd, drain, drainLimitBytes);
        ::close(fd);
        --*count;
    };
    if (++*count <= maxConnections && startThread("jp.varnoli.app.api.busy", [refuse] { refuse(true); })) return;
    refuse(false);
}

void APIServer::startConnection(int fd) {
    std::weak_ptr<APIServer> weak = weak_from_this();
    bool started = startThread("jp.varnoli.app.api.conn", [weak, fd] {
        auto server = weak.lock();
        if (!server) {
            ::close(fd);
            return;
        }
        server->serve(fd);
        server->endConnection(fd);
    });
    if (!started) endConnection(fd);
}

void APIServer::endConnection(int fd) {
    std::lock_guard guard(stateLock_);
    connectionFds_.erase(fd);
    ::close(fd);  // under the lock, so closeConnections() never shuts down a reused number
    --activeConnections_;
    stateChanged_.notify_all();
}

void APIServer::stop() {
    int fd = -1;
    {
        std::lock_guard guard(stateLock_);
        fd = listenFd_;
        listenFd_ = -1;
    }
    if (fd >= 0) {
        // Wakes the accept call; the socket is closed only once the loop is gone, so the loop
        // never accepts on a number that another file has taken meanwhile.
        ::shutdown(fd, SHUT_RDWR);
        std::unique_lock guard(stateLock_);
        stateChanged_.wait(guard, [this] { return !acceptRunning_; });
        guard.unlock();
        ::close(fd);
    }
    BoundSocketID::unlinkIfOwned(path_, boundSocketID_);
    boundSocketID_.reset();
}

void APIServer::closeConnections() {
    std::unique_lock guard(stateLock_);
    for (int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
    stateChanged_.wait(guard, [this] { return activeConnections_ == 0 && !warmingUp_; });
}

}  // namespace varnoli
