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
#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <utility>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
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

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// The connections turned away past the limit. Each has had its 503 and the end of the answer; it
// is closed once its client has closed too, or after the refusal drain, and what the client sends
// meanwhile (its request) is read away: closed with the request unread, the connection would be
// reset, and the client would read ECONNRESET in place of its answer. One thread holds them all
// while there are any. Past `limit` the accept thread waits for room, and the clients beyond wait
// in the listening backlog.
struct APIServer::TurnedAway {
    static constexpr size_t limit = 256;
    std::mutex lock;
    std::condition_variable roomMade;
    std::vector<int> arriving;  // handed over by the accept thread
    size_t held = 0;            // open descriptors: the arriving and the lingering
    bool serving = false;       // the thread runs
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~TurnedAway() {
        if (wake >= 0) ::close(wake);
    }
};

namespace {

// Reads what is there; true when the connection is done with: closed by its client, broken, or
// more sent than is worth reading.
bool readAway(int fd, size_t& discarded) {
    char scratch[APIServer::chunkBytes];
    for (;;) {
        ssize_t count = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (count <= 0) return true;
        discarded += size_t(count);
        if (discarded >= APIServer::drainLimitBytes) return true;
    }
}

}  // namespace

// The turn-away thread: ends when it holds nothing and nothing arrives.
void APIServer::lingerTurnedAway(const std::shared_ptr<TurnedAway>& away, std::chrono::milliseconds drain) {
    struct Lingering {
        int fd;
        SteadyClock::time_point deadline;
        size_t discarded = 0;
    };
    std::vector<Lingering> lingering;
    for (;;) {
        {
            std::lock_guard guard(away->lock);
            for (int fd : away->arriving) lingering.push_back({fd, SteadyClock::now() + drain});
            away->arriving.clear();
            if (lingering.empty()) {
                away->serving = false;
                return;
            }
        }
        std::vector<pollfd> polled{{away->wake, POLLIN, 0}};
        auto first = lingering.front().deadline;
        for (const Lingering& each : lingering) {
            polled.push_back({each.fd, POLLIN, 0});
            first = std::min(first, each.deadline);
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - SteadyClock::now());
        // Should poll fail, the connections are closed at once rather than watched blindly.
        const bool failed = ::poll(polled.data(), polled.size(), int(std::max<int64_t>(wait.count(), 0))) < 0 &&
                            errno != EINTR;
        uint64_t woken = 0;
        (void)!::read(away->wake, &woken, sizeof woken);
        size_t closed = 0;
        for (size_t i = 0; i < lingering.size(); ++i) {
            Lingering& each = lingering[i];
            bool done = failed || (polled[i + 1].revents != 0 && readAway(each.fd, each.discarded));
            if (!done && SteadyClock::now() < each.deadline) continue;
            // What arrived since the poll is read too: closed unread, it would reset the connection.
            if (!done) readAway(each.fd, each.discarded);
            ::close(each.fd);
            each.fd = -1;
            ++closed;
        }
        std::erase_if(lingering, [](const Lingering& each) { return each.fd < 0; });
        std::lock_guard guard(away->lock);
        away->held -= closed;
        away->roomMade.notify_all();
    }
}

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
      haystacks_(std::make_unique<HaystackCache>()),
      turnedAway_(std::make_shared<TurnedAway>()) {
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
            std::unique_lock guard(stateLock_);
            // Clients that keep connections open, or send their requests a byte at a time, must not
            // shut everyone else out.
            if (activeConnections_ >= maxConnections) makeRoom(guard);
            full = activeConnections_ >= maxConnections;
            if (!full) {
                ++activeConnections_;
                connectionFds_.insert(fd);
                waiting_.emplace(fd, Waiting{SteadyClock::now(), false});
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

bool APIServer::makeRoom(std::unique_lock<std::mutex>& guard) {
    const Timing& timing = options_.timing;
    auto room = [this] { return activeConnections_ < maxConnections; };
    auto longest = waiting_.end();
    // One kept open after an answer may go at once, as a client reusing it expects; one that has
    // not been answered yet is left the grace to send its request: one that just came is never
    // ended for the next. Past the grace the one waiting longest goes.
    const auto latest = SteadyClock::now() + timing.grace;
    for (;;) {
        if (room()) return true;
        longest = std::min_element(waiting_.begin(), waiting_.end(),
                                   [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
        if (longest == waiting_.end()) return false;
        const auto endable = longest->second.since + (longest->second.answered ? std::chrono::milliseconds(0) : timing.grace);
        const auto now = SteadyClock::now();
        if (now >= endable) break;
        if (now >= latest) return false;
        stateChanged_.wait_until(guard, std::min(endable, latest));
    }
    // Only the reading side: what the client sent already is still read, so a whole request is
    // answered and a part of one hears that it came too slowly; a client that sends more now hears
    // at once that the connection is gone.
    ::shutdown(longest->first, SHUT_RD);
    cut_.insert(longest->first);
    waiting_.erase(longest);
    appLog().log(LogLevel::info, "api: every connection is taken — ended the one that waited longest for its client");
    stateChanged_.wait_for(guard, timing.giveWay, room);
    return true;
}

void APIServer::setWaiting(int fd, bool waiting, bool answered) {
    std::lock_guard guard(stateLock_);
    if (!waiting) waiting_.erase(fd);
    else if (!cut_.contains(fd)) waiting_.try_emplace(fd, Waiting{SteadyClock::now(), answered});  // kept when already waiting
}

bool APIServer::wasCut(int fd) const {
    std::lock_guard guard(stateLock_);
    return cut_.contains(fd);
}

void APIServer::turnAway(int fd) {
    const std::string answer = Response::error(503, "busy", "too many concurrent connections").serialized(false);
    // A fresh connection's buffer holds the whole answer: this never waits for the client.
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    const auto away = turnedAway_;
    const auto drain = options_.timing.refusalDrain;
    bool start = false;
    {
        std::unique_lock guard(away->lock);
        // The thread frees room within the drain; should it not, this one goes without lingering.
        if (!away->roomMade.wait_for(guard, drain + std::chrono::seconds(1),
                                     [&] { return away->held < TurnedAway::limit; })) {
            guard.unlock();
            ::close(fd);
            return;
        }
        away->arriving.push_back(fd);
        ++away->held;
        start = !std::exchange(away->serving, true);
    }
    if (start && !startThread("jp.varnoli.app.api.busy", [away, drain] { lingerTurnedAway(away, drain); })) {
        std::lock_guard guard(away->lock);
        for (int each : away->arriving) ::close(each);
        away->held -= away->arriving.size();
        away->arriving.clear();
        away->serving = false;
        return;
    }
    const uint64_t one = 1;
    (void)!::write(away->wake, &one, sizeof one);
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
    waiting_.erase(fd);
    cut_.erase(fd);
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
