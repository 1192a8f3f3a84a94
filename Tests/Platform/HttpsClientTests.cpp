// The HTTPS client against a loopback server of the test's own (http-test-server.py beside this
// file; its certificate trusted through CURL_CA_BUNDLE): methods and bodies, redirects left alone,
// bounded answers, time-outs, cancelling from another thread, plain http only to this machine and a
// Unix socket's listener checked.
#include "Platform/HttpsClient.h"
#include "Support/HttpTestServer.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using TestServer = test::HttpTestServer;

// Sets the address alone and leaves the other fields at their defaults, so each test shows just
// the settings it depends on.
https::Request request(const std::string& url) {
    https::Request r;
    r.url = url;
    return r;
}

TEST(HttpsClient, SendsTheMethodTheBodyAndTheHeadersAsGiven) {
    test::TempDir dir;
    TestServer server(dir.path());
    https::Request post = request(server.base + "/echo");
    post.method = "POST";
    // The length is given because the body holds a zero byte: built from the literal alone, the
    // string would end after "%20", at 9 bytes instead of 11.
    post.body = std::string("a=1&b=%20\0c", 11);
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Idempotency-Key", "k1"}};
    https::Response answer = https::fetch(post);
    ASSERT_FALSE(answer.transportError) << *answer.transportError;
    ASSERT_EQ(answer.status, 200);
    // Header names are looked up in lower case, whatever case the server sent them in.
    EXPECT_EQ(answer.headers.at("content-type"), "application/json");
    auto echo = nlohmann::json::parse(answer.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], std::string("a=1&b=%20\0c", 11));
    EXPECT_EQ(echo["headers"]["idempotency-key"], "k1");
    // No "Expect: 100-continue" is sent, so the body does not wait for an interim answer.
    EXPECT_FALSE(echo["headers"].contains("expect"));

    for (const char* method : {"DELETE", "PUT"}) {
        https::Request other = request(server.base + "/echo");
        other.method = method;
        EXPECT_EQ(nlohmann::json::parse(https::fetch(other).body)["method"], method);
    }
    https::Request emptyPost = request(server.base + "/echo");
    emptyPost.method = "POST";
    auto empty = nlohmann::json::parse(https::fetch(emptyPost).body);
    EXPECT_EQ(empty["method"], "POST");
    // A POST without a body must still declare a length of zero, so the server need not guess
    // whether a body follows.
    EXPECT_EQ(empty["headers"]["content-length"], "0");
}

TEST(HttpsClient, ARedirectIsTheAnswerUnlessFollowingIsAsked) {
    test::TempDir dir;
    TestServer server(dir.path());
    https::Request kept = request(server.base + "/redirect");
    kept.followRedirects = false;
    https::Response answer = https::fetch(kept);
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.headers.at("location"), "/echo");
    EXPECT_EQ(https::fetch(request(server.base + "/redirect")).status, 200);
    // The server's log tells the two fetches apart: the first adds one line, the second adds the
    // redirect and its target.
    EXPECT_EQ(server.requests(), "GET /redirect\nGET /redirect\nGET /echo\n");
}

TEST(HttpsClient, AnAnswerLargerThanTheLimitIsCutOff) {
    test::TempDir dir;
    TestServer server(dir.path());
    https::Request big = request(server.base + "/bytes/2000000");
    // The limit is 1,048,576 bytes, so 2,000,000 goes over it, while the second request asks for
    // exactly the limit and must arrive whole.
    big.maxBodyBytes = 1 << 20;
    https::Response answer = https::fetch(big);
    EXPECT_TRUE(answer.tooLarge);
    EXPECT_LE(answer.body.size(), size_t(1) << 20);
    big.url = server.base + "/bytes/1048576";
    answer = https::fetch(big);
    EXPECT_FALSE(answer.tooLarge);
    EXPECT_EQ(answer.body.size(), size_t(1) << 20);
}

TEST(HttpsClient, AServerThatNeverAnswersIsTimedOut) {
    test::TempDir dir;
    TestServer server(dir.path());
    https::Request hang = request(server.base + "/hang");
    hang.resourceTimeoutSeconds = 0.5;
    https::Response answer = https::fetch(hang);
    // A time-out is also a transport error but not a cancellation; the next test checks the
    // opposite combination.
    EXPECT_TRUE(answer.timedOut);
    EXPECT_TRUE(answer.transportError);
    EXPECT_FALSE(answer.cancelled);
}

TEST(HttpsClient, CancellingFromAnotherThreadEndsTheTransferAtOnce) {
    test::TempDir dir;
    TestServer server(dir.path());
    https::Request hang = request(server.base + "/hang");
    hang.resourceTimeoutSeconds = 120;
    hang.cancel = std::make_shared<https::Cancel>();
    // The handle is shared between the two threads: this one cancels while fetch blocks in the
    // test's own thread. Waiting for the log entry makes it a cancel of a running transfer, not of
    // one yet to start.
    std::thread canceller([&] {
        // Waits until the server holds the request, then cancels.
        while (server.requests().find("/hang") == std::string::npos) std::this_thread::sleep_for(10ms);
        hang.cancel->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    https::Response answer = https::fetch(hang);
    canceller.join();
    EXPECT_TRUE(answer.cancelled);
    EXPECT_FALSE(answer.transportError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // not the server's 60 s nor the time-out

    // A handle cancelled before the call: nothing is sent.
    https::Request late = request(server.base + "/echo");
    // A cancelled handle stays cancelled, so a request that reuses it ends before it reaches the
    // server and the log keeps its single line.
    late.cancel = hang.cancel;
    EXPECT_TRUE(https::fetch(late).cancelled);
    EXPECT_EQ(server.requests(), "GET /hang\n");
}

// Finds the first IPv4 address of this machine outside 127.x.x.x, or nothing if the list cannot be
// read or holds none. The text is copied into a string, so it outlives the list freed below.
std::optional<std::string> nonLoopbackAddress() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* a = all; a && !found; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is checked before its family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (!std::string(text).starts_with("127.")) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

TEST(HttpsClient, PlainHttpGoesOnlyToThisMachineAndOnlyWhenAllowed) {
    test::TempDir dir;
    TestServer loopback(dir.path(), "127.0.0.1");
    https::Request plain = request(loopback.base + "/echo");
    https::Response refused = https::fetch(plain);
    EXPECT_TRUE(refused.transportError);
    plain.plainHttpToLoopback = true;
    https::Response answer = https::fetch(plain);
    ASSERT_FALSE(answer.transportError) << *answer.transportError;
    EXPECT_EQ(answer.status, 200);
    // One line in the log for two fetches: the refused one did not reach the server.
    EXPECT_EQ(loopback.requests(), "GET /echo\n");

    const auto address = nonLoopbackAddress();
    // Skipping ends the test here, after the loopback half has been checked.
    if (!address) GTEST_SKIP() << "this machine has no address but loopback";
    test::TempDir otherDir;
    TestServer elsewhere(otherDir.path(), *address);
    https::Request outside = request(elsewhere.base + "/echo");
    outside.plainHttpToLoopback = true;
    https::Response stopped = https::fetch(outside);
    ASSERT_TRUE(stopped.transportError);
    EXPECT_EQ(*stopped.transportError, "plain http is only used with this machine");
    // The server is running and reachable at its own address, so the empty log shows that the
    // request was stopped on the client's side.
    EXPECT_EQ(elsewhere.requests(), "");
}

// A Unix-socket listener of this process that answers one request and counts the bytes it got.
struct UnixListener {
    std::string path;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::thread serving;
    std::atomic<size_t> received = 0;

    explicit UnixListener(std::string at) : path(std::move(at)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        // The thread starts in the constructor's body, when all members exist, including the
        // counter declared after it. The socket is already listening, so a client may connect
        // before accept is reached.
        serving = std::thread([this] {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            for (ssize_t got; (got = ::read(client, buffer, sizeof buffer)) > 0;) {
                // Counted before the end of the headers is looked for, so even a partial request
                // shows up in the total.
                received += size_t(got);
                if (std::string_view(buffer, size_t(got)).find("\r\n\r\n") == std::string_view::npos) continue;
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                EXPECT_EQ(::write(client, answer.data(), answer.size()), ssize_t(answer.size()));
                break;
            }
            ::close(client);
        });
    }
    // The shutdown wakes a thread still waiting in accept, which then returns. The descriptor is
    // closed after the join, so the thread cannot use a number that has been given to another
    // file.
    ~UnixListener() {
        ::shutdown(fd, SHUT_RDWR);
        serving.join();
        ::close(fd);
    }
};

// The listener of a Unix socket must be the process named: another is sent not a byte.
TEST(HttpsClient, AUnixSocketsListenerIsCheckedBeforeAByteIsSent) {
    test::TempDir dir;
    for (const bool expected : {true, false}) {
        UnixListener listener((dir.path() / (expected ? "own.sock" : "other.sock")).string());
        https::Request asked = request("http://localhost/health");
        asked.unixSocket = listener.path;
        // This process is the listener, so its own id matches; the parent's id stands for a real
        // but different process.
        asked.unixSocketPeer = expected ? ::getpid() : ::getppid();
        const https::Response answer = https::fetch(asked);
        if (expected) {
            ASSERT_FALSE(answer.transportError) << *answer.transportError;
            EXPECT_EQ(answer.body, "ok");
            EXPECT_GT(listener.received, 0u);
        } else {
            ASSERT_TRUE(answer.transportError);
            EXPECT_EQ(*answer.transportError, "the socket " + listener.path + " is served by process " +
                                                  std::to_string(::getpid()) + ", not by " + std::to_string(::getppid()) +
                                                  ": nothing was sent");
            EXPECT_EQ(answer.status, 0);
            // The join also makes the counter final before it is compared with zero.
            listener.serving.join();  // the connection was closed unused
            // The destructor joins this member again, and joining a thread already joined throws,
            // so an empty one takes its place.
            listener.serving = std::thread([] {});
            EXPECT_EQ(listener.received, 0u);
        }
    }
}

TEST(HttpsClient, ContentRangeStartIsReadOnlyFromAWellFormedByteRange) {
    // INT64_MAX is the largest start accepted; a 20-digit number gives no value instead of a
    // wrapped one. A sign, a missing start, a missing end or a unit other than bytes gives none
    // either.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"bytes 100-199/200", 100},
        {"bytes 0-0/*", 0},
        {"bytes 9223372036854775807-9223372036854775807/*", INT64_MAX},
        {"bytes 99999999999999999999-1/2", std::nullopt},  // past 64 bits
        {"bytes -5-9/10", std::nullopt},
        {"bytes */200", std::nullopt},
        {"bytes 100", std::nullopt},
        {"items 100-199/200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, start] : cases) EXPECT_EQ(https::contentRangeStart(value), start) << value;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
