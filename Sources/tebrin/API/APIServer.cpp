// The API server's socket: binding, accepting, the connection threads and stopping.
#include "tebrin/API/APIServer.h"

#include "Platform/Clock.h"
#include "TebrinAPI/API/RevealGate.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/HaystackCache.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/SocketIO.h"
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

}  // namespace

// A detached thread with a 512 KiB stack, named by the end of its label (Linux keeps 15 bytes).
bool APIServer::startThread(const std::string& label, std::function<void()> body) {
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

APIServer::Loop::Loop(int listenFd) : listenFd(listenFd), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

APIServer::Loop::~Loop() {
    if (wake >= 0) ::close(wake);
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
      haystacks_(std::make_unique<HaystackCache>()) {
    if (!options_.settings) options_.settings = snapshotSettings;
    if (!options_.steadyNow) options_.steadyNow = [] { return SteadyClock::now(); };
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
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // The backlog holds a burst of clients while the loop takes them in: each then gets its answer, a "busy" one past the connection limit, never a refused connect.
    if (::listen(fd, SOMAXCONN) != 0) {
        log.log(LogLevel::error, "api: failed to listen on " + path_);
        ::close(fd);
        BoundSocketID::unlinkIfOwned(path_, boundSocketID_);
        boundSocketID_.reset();
        return;
    }
    auto loop = std::make_shared<Loop>(fd);
    {
        std::lock_guard guard(stateLock_);
        listenFd_ = fd;
        accepting_ = true;
        loops_.insert(loop);
    }
    std::weak_ptr<APIServer> weak = weak_from_this();
    bool started = loop->wake >= 0 && startThread("jp.varnoli.app.api.accept", [weak, loop] {
        if (auto server = weak.lock()) server->serveLoop(loop);
    });
    if (!started) {
        log.log(LogLevel::error, "api: failed to start the accept thread");
        {
            std::lock_guard guard(stateLock_);
            accepting_ = false;
            loops_.erase(loop);
        }
        stop();
        return;
    }
    log.log(LogLevel::info, "api: serving " + path_ + " (a request's head within " +
                                std::to_string(options_.timing.head.count()) + " ms, an answer read within " +
                                std::to_string(options_.timing.write.count()) + " ms)");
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

void APIServer::wakeLoops() {
    std::lock_guard guard(stateLock_);
    for (const auto& loop : loops_) {
        const uint64_t one = 1;
        (void)!::write(loop->wake, &one, sizeof one);
    }
}

// The loop of one listening socket: it accepts, reads and writes for every connection, and ends
// once it no longer listens and its last connection has ended.
void APIServer::serveLoop(const std::shared_ptr<Loop>& loop) {
    std::vector<pollfd> polled;
    std::optional<SteadyClock::time_point> acceptPaused;
    for (;;) {
        // What the rest of the server asked: to stop listening, to end every connection.
        uint64_t closing = 0;
        {
            std::lock_guard guard(stateLock_);
            if (loop->accepting && listenFd_ != loop->listenFd) {
                loop->accepting = false;
                accepting_ = false;
                stateChanged_.notify_all();
            }
            if (loop->closed != closeGeneration_) closing = closeGeneration_;
        }
        if (closing) {
            std::vector<int> ending;
            for (auto& [fd, connection] : loop->connections) {
                // A route still running hands its answer back later: its socket stays open until
                // then, so that its number is not reused meanwhile, but nothing reaches the client.
                if (connection.phase == Connection::Phase::routing) ::shutdown(fd, SHUT_RDWR);
                else ending.push_back(fd);
            }
            for (int fd : ending) drop(*loop, fd);
        }
        std::vector<Loop::Answer> answers;
        {
            std::lock_guard guard(loop->lock);
            answers.swap(loop->answers);
        }
        for (Loop::Answer& answer : answers) {
            auto found = loop->connections.find(answer.fd);
            if (found != loop->connections.end() && !startAnswer(*loop, found->second, std::move(answer)))
                drop(*loop, found->first);
        }
        if (closing) {
            std::lock_guard guard(stateLock_);
            loop->closed = closing;
            stateChanged_.notify_all();
        }
        if (!loop->accepting && loop->connections.empty()) break;

        const std::optional<SteadyClock::time_point> roomLook = makeRoom(*loop);
        const std::optional<SteadyClock::time_point> slotLook = assignSlots(*loop);
        polled.clear();
        polled.push_back({loop->wake, POLLIN, 0});
        const bool accepting = loop->accepting && (!acceptPaused || now() >= *acceptPaused);
        polled.push_back({accepting ? loop->listenFd : -1, POLLIN, 0});
        for (const auto& [fd, connection] : loop->connections) {
            short events = 0;
            if (connection.phase == Connection::Phase::writing) events = POLLOUT;
            else if (connection.phase == Connection::Phase::lingering) events = POLLIN;
            else if (connection.phase == Connection::Phase::reading && !connection.wantsSlot) events = POLLIN;
            if (events) polled.push_back({fd, events, 0});
        }
        std::optional<SteadyClock::time_point> wake = nextDeadline(*loop);
        for (auto other : {roomLook, slotLook, loop->accepting ? acceptPaused : std::nullopt})
            if (other && (!wake || *other < *wake)) wake = other;
        int timeout = -1;
        if (wake) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake - now()).count();
            timeout = int(std::clamp<int64_t>(wait, 0, 3600000));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            appLog().log(LogLevel::error, "api: poll failed; the connections are closed");
            std::vector<int> ending;
            for (const auto& [fd, connection] : loop->connections)
                if (connection.phase != Connection::Phase::routing) ending.push_back(fd);
            for (int fd : ending) drop(*loop, fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        uint64_t woken = 0;
        (void)!::read(loop->wake, &woken, sizeof woken);
        if (polled[1].fd >= 0 && polled[1].revents) {
            // Out of descriptors and the like: a short pause, so that the loop does not spin.
            acceptPaused.reset();
            if (!acceptAll(*loop)) acceptPaused = now() + std::chrono::milliseconds(10);
        }
        for (size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            auto found = loop->connections.find(polled[i].fd);
            if (found == loop->connections.end()) continue;
            Connection& connection = found->second;
            bool keep = true;
            switch (connection.phase) {
            case Connection::Phase::reading: keep = connection.wantsSlot || readable(*loop, connection); break;
            case Connection::Phase::writing: keep = writable(*loop, connection); break;
            case Connection::Phase::lingering: keep = lingering(connection); break;
            case Connection::Phase::routing: break;
            }
            if (!keep) drop(*loop, polled[i].fd);
        }
        const SteadyClock::time_point at = now();
        std::vector<int> ended;
        for (auto& [fd, connection] : loop->connections) {
            bool waits = connection.phase != Connection::Phase::routing && !connection.wantsSlot;
            if (waits && at >= connection.deadline && !deadlinePassed(*loop, connection)) ended.push_back(fd);
        }
        for (int fd : ended) drop(*loop, fd);
    }
    std::lock_guard guard(stateLock_);
    loops_.erase(loop);
    stateChanged_.notify_all();
}

std::optional<APIServer::SteadyClock::time_point> APIServer::nextDeadline(const Loop& loop) const {
    std::optional<SteadyClock::time_point> first;
    for (const auto& [fd, connection] : loop.connections) {
        if (connection.phase == Connection::Phase::routing || connection.wantsSlot) continue;
        if (!first || connection.deadline < *first) first = connection.deadline;
    }
    return first;
}

bool APIServer::acceptAll(Loop& loop) {
    for (;;) {
        int fd = ::accept4(loop.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(loop, fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

size_t APIServer::openCount(const Loop& loop) {
    size_t open = 0;
    for (const auto& [fd, connection] : loop.connections) open += connection.phase != Connection::Phase::lingering;
    return open;
}

// Clients that keep connections open, or send their requests a byte at a time, must not shut
// everyone else out: past the limit the connection that has waited longest on its client makes
// room (makeRoom), and only far past it is a new one turned away "busy". Nothing here waits.
void APIServer::admit(Loop& loop, int fd) {
    if (!SocketIO::peerIsThisUser(fd)) {
        appLog().log(LogLevel::warn, "api: closed a connection from another user");
        ::close(fd);
        return;
    }
    bool full = openCount(loop) >= 2 * maxOpenConnections;
    if (full) {
        SteadyClock::time_point endable;
        auto longest = longestWaiting(loop, [](const Connection&) { return true; }, endable);
        if (longest != loop.connections.end() && endable <= now()) {
            full = false;
            if (!cut(loop, longest->second)) drop(loop, longest->first);
        }
    }
    Connection& connection = loop.connections[fd];
    connection.fd = fd;
    connection.arrival = ++loop.arrivals;
    connection.since = now();
    if (full) {
        if (!answerAndClose(loop, connection, Response::error(503, "busy", "too many concurrent connections"),
                            drainLimitBytes, options_.timing.refusalDrain))
            drop(loop, fd);
        return;
    }
    reckonReading(connection);
}

void APIServer::drop(Loop& loop, int fd) {
    auto found = loop.connections.find(fd);
    if (found == loop.connections.end()) return;
    releaseSlot(loop, found->second);
    std::erase(loop.waitingForSlot, fd);
    ::close(fd);
    loop.connections.erase(found);
}

void APIServer::releaseSlot(Loop& loop, Connection& connection) {
    if (!connection.slot) return;
    connection.slot = false;
    --loop.slotsTaken;
}

// A connection waits on its client while it reads a request, or while its client reads an answer.
// The one that has waited longest goes: at once when it was kept open after an answer, as a client
// reusing it expects, else only once it has had `grace` for its request or its answer: one that
// just came is never ended for the next.
std::map<int, APIServer::Connection>::iterator APIServer::longestWaiting(
    Loop& loop, const std::function<bool(const Connection&)>& eligible, SteadyClock::time_point& endable) {
    auto longest = loop.connections.end();
    for (auto it = loop.connections.begin(); it != loop.connections.end(); ++it) {
        const Connection& connection = it->second;
        const bool waitsOnClient = (connection.phase == Connection::Phase::reading && !connection.wantsSlot) ||
                                   connection.phase == Connection::Phase::writing;
        if (!waitsOnClient || connection.cut || !eligible(connection)) continue;
        if (longest == loop.connections.end() || connection.since < longest->second.since ||
            (connection.since == longest->second.since && connection.arrival < longest->second.arrival))
            longest = it;
    }
    if (longest != loop.connections.end()) {
        const Connection& connection = longest->second;
        const bool idle = connection.phase == Connection::Phase::reading && connection.answered;
        endable = connection.since + (idle ? std::chrono::milliseconds(0) : options_.timing.grace);
    }
    return longest;
}

bool APIServer::cut(Loop& loop, Connection& connection) {
    appLog().log(LogLevel::info, "api: every connection is taken — ended the one that waited longest for its client");
    connection.cut = true;
    // An answer its client has not read is dropped with the connection.
    if (connection.phase != Connection::Phase::reading) return false;
    // Only the reading side: what the client sent already is still read, so a whole request is
    // answered (and says that the connection closes) and a part of one hears that it came too
    // slowly; a client that sends more now hears at once that the connection is gone.
    ::shutdown(connection.fd, SHUT_RD);
    char scratch[chunkBytes];
    while (connection.phase == Connection::Phase::reading && !connection.wantsSlot) {
        ssize_t count = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return deadlinePassed(loop, connection);  // nothing more comes: its time is up
        connection.in.append(scratch, size_t(count));
        progressed(connection);
        if (!takeIn(loop, connection)) return false;
    }
    return true;
}

std::optional<APIServer::SteadyClock::time_point> APIServer::makeRoom(Loop& loop) {
    while (openCount(loop) > maxOpenConnections) {
        SteadyClock::time_point endable;
        auto longest = longestWaiting(loop, [](const Connection&) { return true; }, endable);
        if (longest == loop.connections.end()) return std::nullopt;
        if (now() < endable) return endable;
        if (!cut(loop, longest->second)) drop(loop, longest->first);
    }
    return std::nullopt;
}

std::optional<APIServer::SteadyClock::time_point> APIServer::assignSlots(Loop& loop) {
    while (!loop.waitingForSlot.empty()) {
        const int fd = loop.waitingForSlot.front();
        auto found = loop.connections.find(fd);
        if (found == loop.connections.end() || !found->second.wantsSlot) {
            loop.waitingForSlot.erase(loop.waitingForSlot.begin());
            continue;
        }
        Connection& connection = found->second;
        if (loop.slotsTaken < maxConnections) {
            loop.waitingForSlot.erase(loop.waitingForSlot.begin());
            connection.wantsSlot = false;
            connection.slot = true;
            ++loop.slotsTaken;
            reckonReading(connection);
            if (!takeIn(loop, connection)) drop(loop, fd);
            continue;
        }
        // Every slot taken: one whose client is slow to send its body or to read its answer gives
        // way; "busy" only while every one is being answered.
        SteadyClock::time_point endable;
        auto longest = longestWaiting(loop, [](const Connection& each) { return each.slot; }, endable);
        if (longest == loop.connections.end()) {
            loop.waitingForSlot.erase(loop.waitingForSlot.begin());
            connection.wantsSlot = false;
            if (!answerAndClose(loop, connection, Response::error(503, "busy", "too many concurrent connections")))
                drop(loop, fd);
            continue;
        }
        if (now() < endable) return endable;
        if (!cut(loop, longest->second)) drop(loop, longest->first);
    }
    return std::nullopt;
}

void APIServer::stop() {
    int fd = -1;
    {
        std::lock_guard guard(stateLock_);
        fd = listenFd_;
        listenFd_ = -1;
    }
    if (fd >= 0) {
        // The loop stops watching the socket; it is closed only then, so the loop never accepts
        // on a number that another file has taken meanwhile.
        wakeLoops();
        std::unique_lock guard(stateLock_);
        stateChanged_.wait(guard, [this] { return !accepting_; });
        guard.unlock();
        ::close(fd);
    }
    BoundSocketID::unlinkIfOwned(path_, boundSocketID_);
    boundSocketID_.reset();
}

void APIServer::closeConnections() {
    std::unique_lock guard(stateLock_);
    const uint64_t generation = ++closeGeneration_;
    for (const auto& loop : loops_) {
        const uint64_t one = 1;
        (void)!::write(loop->wake, &one, sizeof one);
    }
    stateChanged_.wait(guard, [&] {
        return !warmingUp_ && routing_ == 0 && std::ranges::all_of(loops_, [&](const auto& loop) { return loop->closed == generation; });
    });
}

}  // namespace varnoli
