#pragma once
#include "TebrinAPI/Foundations/BoundSocketID.h"

#include <nlohmann/json_fwd.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnoli {

class MainQueue;

// The running instance's control socket: a Unix-domain stream socket that takes one exchange per
// connection, either a command word and a line feed (not answered) or one JSON object and a line
// feed (answered by one JSON object and a line feed). A command word that the instance takes is
// answered "ok" and a line feed, so that the sender knows it was handled. Connections are served a
// few at a time, each by a thread of its own and with a fixed time for its whole exchange, so that
// a slow client cannot hold the others; only the user who runs the instance is served.
class SocketServer {
public:
    enum class Command { show, search, settings, reopen };
    using CommandHandler = std::function<void(Command)>;
    using RequestHandler = std::function<nlohmann::json(const nlohmann::json& request)>;

    static constexpr const char* fileName = "varnoli.sock";
    static constexpr size_t maxRequestBytes = 8192;
    static constexpr double connectionTimeoutSeconds = 3;
    static constexpr int maxConnections = 8;
    static constexpr const char* commandTaken = "ok";
    // The answer to a request that is not UTF-8 text: it is refused, never repaired.
    static constexpr const char* notUTF8Reply = R"({"error":"the request is not valid UTF-8 text"})";

    // `onCommand` runs on the main queue, asynchronously.
    SocketServer(std::string path, CommandHandler onCommand, MainQueue& mainQueue);
    ~SocketServer();  // stop()
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Answers JSON requests on the connections' threads, one request at a time; without it requests
    // get no reply. Set before start().
    RequestHandler onRequest;
    // How long one connection may take, from its acceptance, to send its request or to take its reply.
    double connectionTimeout = connectionTimeoutSeconds;

    // Binds (after making sure no live instance serves the path, and replacing a stale file) and
    // starts serving. Failures are written to standard error and leave the server idle.
    void start();
    // Stops serving, closes the socket and removes its file while it is still the one bound here.
    void stop();

    int fd() const { return fd_; }  // the listening socket; -1 while idle
    const std::string& path() const { return path_; }

private:
    void acceptLoop();
    bool waitForStop(double seconds) const;
    void startConnection(int connection);
    void workLoop();
    void serve(int connection);
    void answer(int connection, const std::string& text);

    std::string path_;
    int fd_ = -1;
    int stopFd_ = -1;
    CommandHandler onCommand_;
    MainQueue& mainQueue_;
    std::optional<BoundSocketID> bound_;
    std::thread loop_;
    std::mutex lock_;  // guards the open connections and the workers' queue
    std::condition_variable changed_;
    std::set<int> connections_;
    std::deque<int> waiting_;  // accepted connections that no worker has taken yet
    std::vector<std::thread> workers_;  // made as connections need them, kept until stop()
    int idle_ = 0;                      // workers waiting for a connection
    bool stopping_ = false;
    std::mutex requestLock_;  // the handler answers one request at a time, as it always has
};

std::string_view rawValue(SocketServer::Command command);
// The command whose raw value is exactly the text; none for anything else.
std::optional<SocketServer::Command> parseCommand(std::string_view text);

}  // namespace varnoli
