#include "APITestServer.h"

#include "Platform/fake/FakePasteboard.h"
#include "TebrinAPI/API/HTTPWire.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <linux/sockios.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::APIServerTest;
using test::Client;
using test::Reply;
using namespace std::chrono_literals;

// The exact bytes of an answer sent before routing.
std::string refusal(int status, const std::string& code, const std::string& message) {
    std::string body = json({{"error", {{"code", code}, {"message", message}}}}).dump();
    return HTTPWire::responseHead(status, "application/json; charset=utf-8", int64_t(body.size()), false) + body;
}

// The status a new client's health check gets once the server has a connection free for it: it
// frees a connection as soon as its thread has ended, which may come a moment after the client left.
int statusOnceAConnectionIsFree(const std::string& socket) {
    int status = 503;
    for (int attempt = 0; attempt < 1000 && status == 503; ++attempt) {
        Client next(socket);
        next.send("GET /healthz HTTP/1.1\r\n\r\n");
        status = next.readReply().status;
    }
    return status;
}

class APIWire : public APIServerTest {
public:
    void SetUp() override {
        useRows({textRow("t-fox", "The quick brown fox"), textRow("t-dog", "A lazy dog")});
    }
};

TEST_F(APIWire, AnswersPipelinedRequestsInOrderOnOneConnection) {
    startServer();
    Client client(socketPath());
    client.send("GET /healthz HTTP/1.1\r\n\r\nGET /v1/history?limit=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    Reply first = client.readReply(), second = client.readReply();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"ok":true,"version":")" VARNOLI_PROJECT_VERSION R"("})");
    EXPECT_EQ(first.headers["Connection"], "keep-alive");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.json()["items"][0]["uid"], "t-fox");

    // An HTTP/1.0 request that asks for keep-alive keeps the connection.
    client.send("GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(client.readReply().headers["Connection"], "keep-alive");
    client.send("GET /healthz HTTP/1.1\r\nConnection: CLOSE\r\n\r\n");
    Reply last = client.readReply();
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.headers["Connection"], "close");
    EXPECT_EQ(client.readAll(), "");
    EXPECT_EQ(auditLines().size(), 4u);
}

TEST_F(APIWire, FollowsTheRulesOfHeadAllowAndHTTP10) {
    startServer();
    Client client(socketPath());
    // The answer to HEAD is its head alone, announcing the body it leaves out.
    client.send("HEAD /healthz HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string body = json({{"error", {{"code", "method_not_allowed"}, {"message", "HEAD is not allowed on /healthz"}}}}).dump();
    EXPECT_EQ(client.readAll(),
              HTTPWire::responseHead(405, "application/json; charset=utf-8", int64_t(body.size()), false, "GET"));

    struct Case {
        std::string method, target, allow;
    };
    const std::vector<Case> cases = {
        {"POST", "/healthz", "GET"},           {"GET", "/v1/clipboard", "POST"},
        {"PATCH", "/v1/history", "GET"},       {"POST", "/v1/history/t-fox", "GET, DELETE"},
        {"GET", "/v1/history/t-fox/pin", "PUT, DELETE"}, {"GET", "/v1/history/t-fox/reveal", "POST"},
        {"GET", "/mcp", "POST"},
    };
    for (const Case& c : cases) {
        Client one(socketPath());
        one.send(c.method + " " + c.target + " HTTP/1.1\r\n\r\n");
        Reply reply = one.readReply();
        EXPECT_EQ(reply.status, 405) << c.target;
        EXPECT_EQ(reply.headers["Allow"], c.allow) << c.method << " " << c.target;
    }

    // HTTP/1.0 without keep-alive: the connection ends after the answer.
    Client old(socketPath());
    old.send("GET /healthz HTTP/1.0\r\n\r\n");
    Reply reply = old.readReply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers["Connection"], "close");
    EXPECT_TRUE(old.serverClosed());
}

TEST_F(APIWire, SendsTheInterimAnswerToAClientThatExpectsIt) {
    timing.progress = 2s;  // without the interim answer the client would read a 408 after this
    startServer();
    Client client(socketPath());
    client.send("POST /v1/clipboard HTTP/1.1\r\nContent-Length: 12\r\nExpect: 100-continue\r\n\r\n");
    std::string interim = HTTPWire::continueHead();
    std::string got;
    char byte;
    while (got.size() < interim.size() && ::recv(client.fd(), &byte, 1, 0) == 1) got += byte;
    EXPECT_EQ(got, interim);
    client.send("{\"text\":\"x\"}");
    EXPECT_NE(client.readReply().status, 0);

    // A body sent along with the head needs no interim answer.
    Client eager(socketPath());
    eager.send("POST /healthz HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nab");
    Reply reply = eager.readReply();
    EXPECT_EQ(reply.status, 405);
}

TEST_F(APIWire, RefusesBadRequestsBeforeRoutingWithoutAuditing) {
    timing.drain = 100ms;  // what follows a refused body is read away this long
    startServer();
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::string longHead = "GET /healthz HTTP/1.1\r\nX-Long: " + std::string(16385, 'a');
    const std::vector<Case> cases = {
        {"POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\nhello",
         refusal(411, "length_required", "Transfer-Encoding is not supported; send Content-Length")},
        {"POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n\r\n", refusal(400, "bad_request", "invalid Content-Length")},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", refusal(400, "bad_request", "invalid Content-Length")},
        {"GET\r\n\r\n", refusal(400, "bad_request", "malformed request line or headers")},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", refusal(400, "bad_request", "malformed request line or headers")},
        {longHead, refusal(431, "headers_too_large", "request headers exceed 16384 bytes")},
        // The limit holds however the head arrives: here whole, in one write.
        {"GET /healthz HTTP/1.1\r\nX-Long: " + std::string(32720, 'a') + "\r\n\r\n",
         refusal(431, "headers_too_large", "request headers exceed 16384 bytes")},
        {"POST /mcp HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", refusal(400, "bad_request", "invalid Content-Length")},
        {"POST /mcp HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc",
         refusal(400, "bad_request", "malformed request line or headers")},
        {std::string("GET /healthz HTTP/1.1\r\nX-A: b\0c\r\n\r\n", 35),
         refusal(400, "bad_request", "malformed request line or headers")},
        {"POST /v1/clipboard HTTP/1.1\r\nContent-Length: 10485761\r\n\r\n" + std::string(100000, 'x'),
         refusal(413, "payload_too_large", "body exceeds 10485760 bytes")},
    };
    for (const Case& c : cases) {
        Client client(socketPath());
        client.send(c.request);
        EXPECT_EQ(client.readAll(), c.answer) << c.request.substr(0, 60);
    }
    EXPECT_FALSE(std::filesystem::exists(auditPath()));
}

// Writes every byte; false when the server cut the connection first.
bool sendEverything(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(size_t(count));
    }
    return true;
}

// A client that writes its whole request before it reads (as many HTTP libraries do) is not cut
// off by a broken pipe: the refused rest is read away, and it reads its answer.
TEST_F(APIWire, AClientThatWritesAnOversizedRequestWholeReadsItsAnswer) {
    startServer();
    const std::string longHead = "GET /healthz HTTP/1.1\r\nX-Long: " + std::string(600000, 'a') + "\r\n\r\n";
    Client heads(socketPath());
    EXPECT_TRUE(sendEverything(heads.fd(), longHead));
    EXPECT_EQ(heads.readAll(), refusal(431, "headers_too_large", "request headers exceed 16384 bytes"));

    const int64_t length = APIServer::maxBodyBytes + 1;
    Client body(socketPath());
    EXPECT_TRUE(sendEverything(body.fd(), "POST /v1/clipboard HTTP/1.1\r\nContent-Length: " + std::to_string(length) +
                                              "\r\n\r\n" + std::string(size_t(length), 'x')));
    EXPECT_EQ(body.readAll(), refusal(413, "payload_too_large", "body exceeds 10485760 bytes"));
}

// Methods are case-sensitive: "get" is no method of this server.
TEST_F(APIWire, AMethodInLowerCaseIsNoMethod) {
    startServer();
    Client client(socketPath());
    client.send("get /healthz HTTP/1.1\r\n\r\n");
    Reply reply = client.readReply();
    EXPECT_EQ(reply.status, 405);
    EXPECT_EQ(reply.headers["Allow"], "GET");
    client.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readReply().status, 200);
}

TEST_F(APIWire, AcceptsRequestsAtTheLimits) {
    startServer();
    Client client(socketPath());
    // A length with blanks around it; exactly the largest body; a head of exactly 16384 bytes
    // before its blank line, which arrives in the read that takes the bytes past the limit.
    client.send("POST /healthz HTTP/1.1\r\nContent-Length:  12 \r\n\r\nhello, world");
    EXPECT_EQ(client.readReply().status, 405);
    client.send("POST /healthz HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n" + std::string(10485760, 'b'));
    EXPECT_EQ(client.readReply().status, 405);
    const std::string start = "GET /healthz HTTP/1.1\r\nConnection: close\r\nX-Long: ";
    client.send(start + std::string(16384 - start.size(), 'a') + "\r\n\r\n");
    EXPECT_EQ(client.readReply().status, 200);
    EXPECT_EQ(client.readAll(), "");
    EXPECT_EQ(auditLines().size(), 3u);
}

TEST_F(APIWire, TimesOutStalledRequestsAndEndsIdleConnectionsSilently) {
    timing.requestStart = 300ms;
    timing.progress = 100ms;
    startServer();
    {
        Client client(socketPath());
        client.send("GET /healthz HTTP/1.1\r\nHost: half");
        EXPECT_EQ(client.readAll(), refusal(408, "request_timeout", "request headers incomplete"));
    }
    {
        Client client(socketPath());
        client.send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        EXPECT_EQ(client.readAll(), refusal(408, "request_timeout", "request body incomplete"));
    }
    {
        Client client(socketPath());
        client.send("GET /healthz HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.readReply().status, 200);
        EXPECT_EQ(client.readAll(), "");  // idle after its answer: closed without a word
    }
    EXPECT_EQ(auditLines().size(), 1u);
}

// Waits (bounded) until the server has read every byte the client sent.
bool serverReadAll(const Client& client) {
    for (int unread = 1, tries = 0; tries < 20000; ++tries) {
        if (::ioctl(client.fd(), SIOCOUTQ, &unread) != 0) return false;
        if (unread == 0) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Whether the server has answered the client anything yet. Asked after another client's answer:
// the server looks at every deadline before it answers a request that woke it.
bool heardAnything(const Client& client) {
    pollfd readable{client.fd(), POLLIN, 0};
    return ::poll(&readable, 1, 0) == 1;
}

// The head's deadline as built: three seconds from the request's first byte, however the bytes
// trickle in, and not a moment before. The server's time is the test's, moved on by hand; each
// new client wakes the server to look at its deadlines again.
TEST_F(APIWire, AHeadAsBuiltHasThreeSecondsFromItsFirstByte) {
    // Shared with the server, which looks at it until it is torn down after the test.
    auto elapsed = std::make_shared<std::atomic<int64_t>>(0);
    std::atomic<int64_t>& elapsedMs = *elapsed;
    const auto origin = APIServer::SteadyClock::now();
    steadyNow = [elapsed, origin] { return origin + std::chrono::milliseconds(elapsed->load()); };
    startServer();
    auto healthOfANewClient = [&] {
        Client other(socketPath());
        other.send("GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n");
        return other.readReply().status;
    };
    Client slow(socketPath());
    slow.send("GET /healthz HTTP/1.1\r\nX-Slow: a");
    ASSERT_TRUE(serverReadAll(slow));
    for (int64_t at : {1000, 2000, 2999}) {
        elapsedMs = at;
        slow.send("a");
        ASSERT_TRUE(serverReadAll(slow));
        EXPECT_EQ(healthOfANewClient(), 200);
        EXPECT_FALSE(heardAnything(slow)) << at << " ms";
    }
    elapsedMs = 3000;
    EXPECT_EQ(healthOfANewClient(), 200);
    ASSERT_TRUE(heardAnything(slow)) << "no answer once the head's time is up";
    EXPECT_EQ(slow.readAll(), refusal(408, "request_timeout", "request headers incomplete"));
}

// Sends each client a byte of its endless request in turn until the server has answered every one
// (at most a few hundred rounds); false when some still go on.
bool trickleUntilAnswered(const std::vector<std::unique_ptr<Client>>& clients, const std::string& endless) {
    std::vector<bool> answered(clients.size(), false);
    size_t done = 0;
    for (size_t round = 0; round < 600 && done < clients.size(); ++round) {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (answered[i]) continue;
            pollfd readable{clients[i]->fd(), POLLIN, 0};
            if (::poll(&readable, 1, 0) == 1) {
                answered[i] = true;
                ++done;
                continue;
            }
            clients[i]->send(endless.substr(round, 1));
        }
        std::this_thread::sleep_for(20ms);
    }
    return done == clients.size();
}

// Clients that trickle their heads a byte at a time, each byte well within the pause allowed
// between two, have a few seconds for the whole head, however long a whole request may take. They
// are answered 408 and their connections are free again.
TEST_F(APIWire, ATricklingHeadEndsAtItsDeadline) {
    timing.requestStart = 300ms;
    timing.progress = 200ms;
    timing.head = 600ms;
    timing.whole = 120s;
    timing.drain = 50ms;
    startServer();
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < APIServer::maxConnections; ++i) slow.push_back(std::make_unique<Client>(socketPath()));
    ASSERT_TRUE(trickleUntilAnswered(slow, "GET /healthz HTTP/1.1\r\nX-Slow: " + std::string(1000, 'a')))
        << "trickling clients still hold their connections";
    for (auto& client : slow)
        EXPECT_EQ(client->readAll(), refusal(408, "request_timeout", "request headers incomplete"));

    slow.clear();  // their threads end with them
    EXPECT_EQ(statusOnceAConnectionIsFree(socketPath()), 200);
}

// A body trickled a byte at a time ends with the time of a whole request.
TEST_F(APIWire, ATricklingBodyEndsAfterTheTimeOfAWholeRequest) {
    timing.progress = 200ms;
    timing.whole = 600ms;
    timing.drain = 50ms;
    startServer();
    std::vector<std::unique_ptr<Client>> slow;
    slow.push_back(std::make_unique<Client>(socketPath()));
    slow.back()->send("POST /healthz HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
    ASSERT_TRUE(trickleUntilAnswered(slow, std::string(1000, 'b')));
    EXPECT_EQ(slow.back()->readAll(), refusal(408, "request_timeout", "request body incomplete"));
}

// Every connection taken by clients that send nothing or trickle their requests: each new client
// ends the one that has waited longest on its client and is served in its place. A silent one just
// closes; one cut in the middle of its request hears that it came too slowly; the rest go on.
TEST_F(APIWire, ConnectionsThatWaitOnTheirClientsGiveWayLongestFirst) {
    timing.progress = timing.head = timing.whole = 120s;  // none would end by itself during the test
    timing.grace = 50ms;
    startServer();
    std::vector<std::unique_ptr<Client>> held;
    for (size_t i = 0; i < APIServer::maxOpenConnections; ++i) {
        held.push_back(std::make_unique<Client>(socketPath()));
        if (i > 0) held.back()->send("GET /healthz HTTP/1.1\r\nX-Slow: a");  // the first says nothing
    }
    const std::string cutShort = refusal(408, "request_timeout", "request headers incomplete");
    std::vector<std::unique_ptr<Client>> newcomers;  // kept open, so that each next one finds every connection taken
    for (size_t turn = 0; turn < 3; ++turn) {
        newcomers.push_back(std::make_unique<Client>(socketPath()));
        newcomers.back()->send("GET /healthz HTTP/1.1\r\n\r\n");
        EXPECT_EQ(newcomers.back()->readReply().status, 200) << turn;
        EXPECT_EQ(held[turn]->readAll(), turn == 0 ? "" : cutShort) << turn;
        for (size_t later = turn + 1; later < held.size(); ++later) EXPECT_FALSE(held[later]->serverClosed(0)) << later;
    }
    EXPECT_THAT(log(), testing::HasSubstr("api: every connection is taken — ended the one that waited longest for its client"));
}

// Clients that keep their connections open and send nothing (kept alive after an answer, or never
// asked anything) do not shut a new client out: the one idle longest since its answer gives way at
// once, while those never answered yet keep their time to ask.
TEST_F(APIWire, IdleConnectionsGiveWayToANewOne) {
    timing.grace = 120s;
    startServer();
    std::vector<std::unique_ptr<Client>> idle;
    for (size_t i = 0; i < APIServer::maxOpenConnections; ++i) {
        idle.push_back(std::make_unique<Client>(socketPath()));
        if (i % 2 == 1) continue;  // connected, silent
        idle.back()->send("GET /healthz HTTP/1.1\r\n\r\n");
        ASSERT_EQ(idle.back()->readReply().status, 200);
    }
    Client ninth(socketPath());
    ninth.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ninth.readReply().status, 200);
    // The first one answered gave way, closed before the newcomer took its place; the others still
    // answer.
    for (size_t i = 0; i < idle.size(); ++i) {
        if (idle[i]->serverClosed(0)) {
            EXPECT_EQ(i, 0u) << "closed";
            continue;
        }
        EXPECT_NE(i, 0u) << "still open";
        idle[i]->send("GET /healthz HTTP/1.1\r\n\r\n");
        EXPECT_EQ(idle[i]->readReply().status, 200);
    }
    ninth.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ninth.readReply().status, 200);
}

TEST_F(APIWire, AuditsEveryRoutedRequestWithItsRows) {
    startServer();
    Client client(socketPath());
    client.send("GET /v1/history?q=fox HTTP/1.1\r\n\r\nGET /v1/history/t-dog HTTP/1.1\r\n\r\n"
                "GET /nowhere HTTP/1.1\r\n\r\nDELETE /v1/history HTTP/1.1\r\nConnection: close\r\n\r\n");
    client.readAll();  // every line is written before the connection ends
    EXPECT_EQ(test::readFile(auditPath()),
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/v1/history\",\"status\":200,\"q_len\":3,\"count\":1,"
              "\"redacted\":0,\"uids\":[\"t-fox\"]}\n"
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/v1/history/t-dog\",\"status\":200,\"redacted\":0,"
              "\"uids\":[\"t-dog\"]}\n"
              "{\"ts\":1767225600,\"method\":\"GET\",\"path\":\"/nowhere\",\"status\":404}\n"
              "{\"ts\":1767225600,\"method\":\"DELETE\",\"path\":\"/v1/history\",\"status\":405}\n");
    EXPECT_EQ(test::modeOf(auditPath()), 0600u);
}

class APIWireImages : public APIServerTest {
public:
    std::string bytes;
    void SetUp() override {
        ClipEntry image = imageRow("i-big", "seed", {"public.png"});
        useRows({image});
        std::filesystem::create_directories(blobs() / ContentID::shortId(image.cid));
        for (int i = 0; bytes.size() < 6'000'000; ++i) bytes += std::to_string(i) + ",";
        test::writeFile(blobs() / ContentID::shortId(image.cid) / "public.png", bytes);
    }
};

TEST_F(APIWireImages, StreamsTheImageFileAfterTheHead) {
    startServer();
    Client client(socketPath());
    client.send("GET /v1/history/i-big/image HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::string answer = client.readAll();
    std::string head = HTTPWire::responseHead(200, "image/png", int64_t(bytes.size()), false);
    ASSERT_GE(answer.size(), head.size());
    EXPECT_EQ(answer.substr(0, head.size()), head);
    EXPECT_TRUE(answer.substr(head.size()) == bytes);
}

TEST_F(APIWireImages, DropsAClientThatStopsReadingItsAnswer) {
    timing.write = 20ms;
    startServer();
    Client client(socketPath());
    client.send("GET /v1/history/i-big/image HTTP/1.1\r\n\r\n");
    // Nothing is read: once the answer's time is up the server gives the connection up.
    EXPECT_TRUE(client.serverClosed());
    EXPECT_LT(client.readAll().size(), bytes.size());
    EXPECT_EQ(auditLines().size(), 1u);  // still audited
}

// A connection that is answering: its client asked for the image and reads none of it, so the
// server waits to write the rest of the answer. A request of its next comes along.
void holdAnswering(Client& client) {
    client.send("GET /v1/history/i-big/image HTTP/1.1\r\n\r\nGET /healthz HTTP/1.1\r\n\r\n");
    pollfd headSent{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&headSent, 1, 20000), 1);
}

// As many clients as the server serves at once, each with an answer it does not read.
std::vector<std::unique_ptr<Client>> everySlotAnswering(const std::string& socket) {
    std::vector<std::unique_ptr<Client>> served;
    for (int i = 0; i < APIServer::maxConnections; ++i) {
        served.push_back(std::make_unique<Client>(socket));
        holdAnswering(*served.back());
    }
    return served;
}

// Clients that ask for a large answer and never read it do not shut a quick request out: the one
// that has left its answer unread longest gives its place up, its answer cut off and its
// connection closed, the next request it sent along never answered.
TEST_F(APIWireImages, AQuickRequestIsAnsweredWhileSlowReadersHoldEverySlot) {
    timing.write = 120s;  // none would end by itself during the test
    startServer();
    auto served = everySlotAnswering(socketPath());
    const std::string whole = HTTPWire::responseHead(200, "image/png", int64_t(bytes.size()), true) + bytes;
    Client quick(socketPath());
    quick.send("GET /v1/history?limit=1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(quick.readReply().status, 200);
    std::string heard = served[0]->readAll();  // to the server's close
    EXPECT_LT(heard.size(), whole.size());
    EXPECT_TRUE(whole.starts_with(heard)) << "nothing but a part of the answer";
    for (size_t later = 1; later < served.size(); ++later) EXPECT_FALSE(served[later]->serverClosed(0)) << later;
    // The others are served whole, and their next requests too.
    for (size_t i = 1; i < served.size(); ++i) {
        Reply image = served[i]->readReply();
        EXPECT_EQ(image.status, 200) << i;
        EXPECT_TRUE(image.body == bytes) << i;
        EXPECT_EQ(served[i]->readReply().status, 200) << i;
    }
}

// While every slot is being answered (here each waits for the main thread), a new request hears
// at once that the server is busy; the others are answered all the same.
TEST_F(APIWire, TurnsAwayANewRequestWhileEverySlotIsBeingAnswered) {
    FakePasteboard board;
    pasteboard = &board;
    startServer();
    std::vector<std::unique_ptr<Client>> writers;
    for (int i = 0; i < APIServer::maxConnections; ++i) {
        writers.push_back(std::make_unique<Client>(socketPath()));
        writers.back()->send("POST /v1/clipboard HTTP/1.1\r\nContent-Length: 12\r\n\r\n{\"text\":\"x\"}");
    }
    for (int tries = 0; tries < 20000 && mainQueue.pendingCount() < size_t(APIServer::maxConnections); ++tries)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(mainQueue.pendingCount(), size_t(APIServer::maxConnections));
    Client next(socketPath());
    next.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(next.readAll(), refusal(503, "busy", "too many concurrent connections"));
    mainQueue.runPending();
    for (auto& writer : writers) EXPECT_EQ(writer->readReply().status, 200);
    EXPECT_EQ(statusOnceAConnectionIsFree(socketPath()), 200);
}

// A burst far beyond the connection limit while every slot holds an unread answer: every client
// connects, sends its request and reads a whole answer, served or the documented "busy" one: none
// a refused connect, none a reset. A client turned away is closed only once its request is read,
// else the reset would take the place of its answer.
TEST_F(APIWireImages, ABurstOfClientsGetsAnswersNotRefusedConnects) {
    timing.write = 120s;
    startServer();
    auto served = everySlotAnswering(socketPath());
    auto address = makeSockaddrUn(socketPath());
    const std::string request = "GET /v1/history?limit=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    std::vector<int> burst;
    for (int i = 0; i < 500; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0)
            << "client " << i << ": " << std::strerror(errno);
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()))
            << "client " << i << ": " << std::strerror(errno);
        burst.push_back(fd);
    }
    const std::string busy = refusal(503, "busy", "too many concurrent connections");
    size_t served200 = 0;
    for (size_t i = 0; i < burst.size(); ++i) {
        std::string answer;
        char chunk[4096];
        for (ssize_t count; (count = ::recv(burst[i], chunk, sizeof chunk, 0)) != 0;) {
            if (count < 0 && errno == EINTR) continue;
            ASSERT_GT(count, 0) << "client " << i << ": " << std::strerror(errno) << " after " << answer.size() << " bytes";
            answer.append(chunk, size_t(count));
        }
        if (answer.starts_with("HTTP/1.1 200 OK\r\n")) ++served200;
        else EXPECT_EQ(answer, busy) << "client " << i;
        ::close(burst[i]);
    }
    EXPECT_GT(served200, 0u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
