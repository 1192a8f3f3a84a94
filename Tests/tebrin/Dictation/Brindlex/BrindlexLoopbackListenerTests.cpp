// The loopback listener of the browser sign-in over real sockets: the answers to a callback, to
// another path and to another method, a head that grows too large, and a callback that waits for
// the sign-in's outcome.
#include "tebrin/Dictation/Brindlex/BrindlexLoopbackListener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Answer = BrindlexLoopbackListener::Answer;

// Sends the bytes to 127.0.0.1:port, ends its sending and reads until the listener closes the
// connection.
std::string talk(uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "(no connection)";
    }
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);  // a browser's request is whole: nothing more comes
    std::string received;
    char buffer[4096];
    pollfd watch{fd, POLLIN, 0};
    while (::poll(&watch, 1, 60000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, size_t(n));
    }
    ::close(fd);
    return received;
}

std::string head(const std::string& status, size_t length) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

TEST(BrindlexLoopbackListener, AnswersByTheHandlerAndTheMethod) {
    // Shared with the listener's thread, which may serve a last connection after the test.
    auto targets = std::make_shared<std::vector<std::string>>();
    BrindlexLoopbackListener listener([targets](const std::string& target) -> Answer {
        targets->push_back(target);
        if (target.starts_with("/varnoli/callback?ok")) return {Answer::Kind::page, true};
        if (target.starts_with("/varnoli/callback?bad")) return {Answer::Kind::page, false};
        return {};
    });
    auto started = listener.start();
    ASSERT_TRUE(std::holds_alternative<uint16_t>(started));
    const uint16_t port = std::get<uint16_t>(started);

    const std::string success = BrindlexOAuth::callbackPage(true), failure = BrindlexOAuth::callbackPage(false);
    EXPECT_EQ(talk(port, "GET /varnoli/callback?ok HTTP/1.1\r\nHost: x\r\n\r\n"), head("200 OK", success.size()) + success);
    EXPECT_EQ(talk(port, "GET  /varnoli/callback?bad  HTTP/1.1\r\n\r\n"), head("200 OK", failure.size()) + failure);
    EXPECT_EQ(talk(port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), head("404 Not Found", 0));
    EXPECT_EQ(talk(port, "POST /varnoli/callback?ok HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"),
              head("405 Method Not Allowed", 0));
    EXPECT_EQ(talk(port, "get /varnoli/callback?ok HTTP/1.1\r\n\r\n"), head("405 Method Not Allowed", 0));
    EXPECT_EQ(talk(port, "GET\r\n\r\n"), head("405 Method Not Allowed", 0));
    // A head that passes 16 KiB without its empty line is closed unanswered; one of 16 KiB is read.
    EXPECT_EQ(talk(port, "GET /x HTTP/1.1\r\nX-Pad: " + std::string(17 * 1024, 'a')), "");
    const std::string fits = "GET /y HTTP/1.1\r\nX-Pad: ";
    EXPECT_EQ(talk(port, fits + std::string(16384 - fits.size() - 4, 'b') + "\r\n\r\n"), head("404 Not Found", 0));
    // A peer that stops sending before its head is whole is closed.
    EXPECT_EQ(talk(port, "GET /z HTTP/1.1\r\n"), "");
    EXPECT_EQ(talk(port, ""), "");
    EXPECT_EQ(*targets, (std::vector<std::string>{"/varnoli/callback?ok", "/varnoli/callback?bad", "/favicon.ico", "/y"}));

    listener.stop();
    listener.stop();
    // Stopped: no answer, whether the connection is refused or closed unanswered.
    EXPECT_THAT(talk(port, "GET /varnoli/callback?ok HTTP/1.1\r\n\r\n"), testing::Not(testing::HasSubstr("HTTP/1.1")));
}

TEST(BrindlexLoopbackListener, APendingCallbackGetsThePageOfTheOutcomeOnceItIsKnown) {
    std::atomic<int> asked = 0;
    BrindlexLoopbackListener listener([&](const std::string&) -> Answer {
        ++asked;
        return {Answer::Kind::pending, false};
    });
    const uint16_t port = std::get<uint16_t>(listener.start());
    auto first = std::async(std::launch::async, [&] { return talk(port, "GET /varnoli/callback HTTP/1.1\r\n\r\n"); });
    auto reload = std::async(std::launch::async, [&] { return talk(port, "GET /varnoli/callback HTTP/1.1\r\n\r\n"); });
    while (asked < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    listener.settle(false);
    listener.settle(true);  // the first outcome stays
    listener.stop();        // accepted connections still get their answer
    const std::string failure = BrindlexOAuth::callbackPage(false);
    EXPECT_EQ(first.get(), head("200 OK", failure.size()) + failure);
    EXPECT_EQ(reload.get(), head("200 OK", failure.size()) + failure);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
