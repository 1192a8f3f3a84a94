/*
 * Gives the API tests a blocking socket client and a fixture that owns a complete server in
 * temporary folders. The fixture builds in a fixed order: rows become the history file, a store is
 * opened over it, and makeServer() hands the server plain pointers to the store, audit log, queue
 * and clock. Requests then arrive as bytes through a Client or go straight to the routes through
 * call(), which skips the socket. Values such as the timing are taken over when the server is
 * made, while the settings can change at any time, because the server asks for them through a
 * callback.
 */
#pragma once
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/API/APIAudit.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/RevealPrompt.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace varnoli::test {

// One HTTP answer as a client reads it.
struct Reply {
    int status = 0;
    // Names keep the case they were sent in, so a look-up must spell them the same way; operator[]
    // on a missing name gives an empty string.
    std::map<std::string, std::string> headers;  // as sent
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A client of the API socket, with a read time-out so that a silent server fails the test
// instead of hanging it.
class Client {
public:
    // A failed connect marks the test as failed but lets it go on: later sends return early and
    // reads come back empty.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = makeSockaddrUn(path);
        // The order matters: the address is dereferenced only after the check that there is one.
        if (fd_ < 0 || !address || ::connect(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            ADD_FAILURE() << "cannot connect to " << path << ": " << std::strerror(errno);
            return;
        }
        // After 20 seconds without a byte recv() fails, which the read methods treat like the end
        // of the connection.
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error instead of a SIGPIPE, which would end the whole test process.
            ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;  // the server may have closed already; the test reads its answer
            bytes.remove_prefix(size_t(count));
        }
    }

    // Everything until the server closes the connection.
    std::string readAll() {
        // readReply() may have read past its own answer, so what it left over comes first.
        std::string bytes = std::move(pending_);
        pending_.clear();
        char chunk[65536];
        for (;;) {
            ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return bytes;
            bytes.append(chunk, size_t(count));
        }
    }

    // The next answer, framed by its Content-Length; status 0 when the connection ended first.
    Reply readReply() {
        Reply reply;
        size_t end;
        // One read may bring half a head or several answers, so bytes gather in pending_ until the
        // blank line is there; end is the offset where it begins.
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return reply;
        std::istringstream head(pending_.substr(0, end));
        std::string line;
        std::getline(head, line);
        // In "HTTP/1.1 200 OK" the version and the blank take nine characters, so the three from
        // offset 9 are "200".
        reply.status = std::stoi(line.substr(9, 3));
        while (std::getline(head, line)) {
            // getline() cuts at the newline and leaves the carriage return. The last header has
            // none, as the head was cut just before the blank line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t colon = line.find(": ");
            if (colon != std::string::npos) reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        // The answer must carry a Content-Length: without one, stoul() throws on the empty string.
        size_t length = std::stoul(reply.headers["Content-Length"]);
        // With a head of 60 bytes and a body of 11, the answer is complete at 60 + 4 + 11 = 75
        // bytes. If the connection ends sooner, an empty Reply is returned, so that a cut answer
        // does not pass for one with its status.
        while (pending_.size() < end + 4 + length)
            if (!fill()) return Reply{};
        reply.body = pending_.substr(end + 4, length);
        // Removes this answer only; the start of a pipelined next one stays for the next call.
        pending_.erase(0, end + 4 + length);
        return reply;
    }

    // Waits (bounded) until the server has closed its end.
    bool serverClosed(int timeoutMs = 20000) {
        // POLLRDHUP reports the server's close even while unread bytes are waiting, and those
        // bytes alone do not trigger it. A time-out of 0 asks for the state at this moment.
        pollfd waiting{fd_, POLLRDHUP, 0};
        return ::poll(&waiting, 1, timeoutMs) == 1 && (waiting.revents & (POLLRDHUP | POLLHUP));
    }

private:
    bool fill() {
        char chunk[65536];
        ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count <= 0) return false;
        pending_.append(chunk, size_t(count));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
};

// A server over a history in a private folder of the test's own, with settings, clock, main
// queue, audit log and wire time-outs the test controls.
class APIServerTest : public ::testing::Test {
public:
    // Members are destroyed in reverse order, so the order here counts: the server goes before the
    // audit log, history, queue and clock it points to, and the folders go last. The log folder
    // must also exist before logDir reads its path.
    TempDir home;
    TempDir logs;
    ScopedEnv logDir{"VARNOLI_LOG_DIR", logs.path().string()};
    FakeClock clock;
    ManualMainQueue mainQueue;
    APIServer::Timing timing;
    std::function<APIServer::SteadyClock::time_point()> steadyNow;  // none: the steady clock
    std::unique_ptr<History> history;
    std::unique_ptr<APIAudit> auditLog;
    std::shared_ptr<APIServer> server;
    Pasteboard* pasteboard = nullptr;      // set before makeServer()
    RevealPrompt* revealPrompt = nullptr;  // set before makeServer()

    void TearDown() override {
        if (server) {
            // Connections are ended here, while the members the server borrows and the settings
            // callback's fixture are still alive.
            server->stop();
            server->closeConnections();
        }
    }

    void setSettings(APIServer::Settings settings) {
        // The server may ask for the settings from other threads than the test's, so both sides
        // take the lock and work on copies.
        std::lock_guard guard(settingsLock_);
        settings_ = settings;
    }
    APIServer::Settings currentSettings() {
        std::lock_guard guard(settingsLock_);
        return settings_;
    }

    // The favourites' uids in the user's order.
    std::vector<std::string> pinnedUids() {
        std::vector<std::string> uids;
        for (const ClipEntry& row : history->pinned()) uids.push_back(row.uid);
        return uids;
    }

    std::string socketPath() const { return (home / "api.sock").string(); }
    // A derived fixture can move the audit log elsewhere; makeServer() and auditLines() both ask
    // here, so they agree on the file.
    virtual std::filesystem::path auditPath() const { return home / "api-audit.jsonl"; }
    std::filesystem::path blobs() const { return home / "blobs"; }

    // The store holds these rows, the first one newest.
    void useRows(const std::vector<ClipEntry>& newestFirst) {
        std::string bytes;
        // The file holds the oldest row first, so the list is walked backwards: {a, b} with a
        // newest is written as b, then a.
        for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) HistoryLine::encode(*it, bytes);
        writeFile(home / "history.jsonl", bytes);
        History::Options options;
        options.dataFolder = home.path();
        options.settings = [] { return History::Settings{}; };
        // The same owner that textRow() and imageRow() give their rows.
        options.owner = [] { return std::string("owner-1"); };
        options.clock = &clock;
        // Replaces any earlier store, so rows must be set before makeServer(), which passes on a
        // plain pointer to it.
        history = std::make_unique<History>(options);
    }

    APIServer& makeServer() {
        // A test that set no rows gets an empty history.
        if (!history) useRows({});
        auditLog = std::make_unique<APIAudit>(auditPath());
        APIServer::Options options;
        options.path = socketPath();
        options.history = history.get();
        options.mainQueue = &mainQueue;
        options.settings = [this] { return currentSettings(); };
        options.blobsDir = blobs();
        options.audit = auditLog.get();
        options.clock = &clock;
        // Copied now: changing the fixture's timing, steadyNow or pasteboard later does not reach
        // this server.
        options.timing = timing;
        options.steadyNow = steadyNow;
        options.pasteboard = pasteboard;
        options.revealPrompt = revealPrompt;
        server = std::make_shared<APIServer>(options);
        return *server;
    }

    // For tests that need a listening server; where the bind should be refused, use
    // makeServer().start().
    APIServer& startServer() {
        makeServer().start();
        EXPECT_TRUE(server->isListening());
        return *server;
    }

    // One request through the route table.
    APIServer::Response call(const std::string& method, const std::string& target, std::string body = "") {
        // Parsing a real request line splits the target into path and query as the route expects
        // them, so tests can write plain targets such as "/v1/history?limit=1".
        auto head = HTTPWire::parseHead(method + " " + target + " HTTP/1.1");
        EXPECT_TRUE(head);
        APIServer::Request request{head->method, head->path, head->query, {}, std::move(body)};
        return server->route(request);
    }
    nlohmann::json callJSON(const std::string& method, const std::string& target) {
        return nlohmann::json::parse(call(method, target).body);
    }

    std::vector<nlohmann::json> auditLines() const {
        std::vector<nlohmann::json> lines;
        std::istringstream in(readFile(auditPath()));
        // Each line must be a JSON object of its own; parse() throws on a broken one.
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    std::string log() const {
        // Lines still waiting to be written would otherwise be missing from the file.
        appLog().flush();
        return readFile(logs / "Varnoli.log");
    }

    ClipEntry textRow(const std::string& uid, const std::string& text, int64_t seconds = 1767225000) const {
        ClipEntry row;
        row.kind = "text";
        // Milliseconds with a fraction of a second: 1767225000 becomes 1767225000250.
        row.tsms = seconds * 1000 + 250;
        // Derived from the text, so rows with equal text share a content id and differ only by
        // uid.
        row.cid = ContentID::text(text);
        row.owner = "owner-1";
        row.text = text;
        row.uid = uid;
        return row;
    }

    ClipEntry imageRow(const std::string& uid, const std::string& seed, std::vector<std::string> types) const {
        ClipEntry row;
        row.kind = "image";
        row.tsms = 1767225000000;
        // Depends on the seed and not on the types passed in, so images that should differ need
        // different seeds.
        row.cid = ContentID::image({{"public.png", seed}});
        row.owner = "owner-1";
        row.types = std::move(types);
        row.width = 4;
        row.height = 3;
        row.size = 120;
        row.uid = uid;
        return row;
    }

private:
    std::mutex settingsLock_;
    // Filled by position, so the values follow the order of the members in APIServer::Settings.
    APIServer::Settings settings_{true, true, false, true};
};

}  // namespace varnoli::test
