#include "tebrin/Foundations/SocketClient.h"
#include "tebrin/Foundations/SocketServer.h"

#include "Platform/fake/ManualMainQueue.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Command = SocketServer::Command;
using Delivery = SocketClient::Delivery;
using nlohmann::json;
namespace fs = std::filesystem;

// A server on a socket in a fresh folder, recording the commands that reach the main queue. The
// data folder and the log are inside that folder too.
struct Fixture {
    test::TempDir dir;
    test::ScopedEnv home{"TEBRIN_HOME", (dir / "home").string()};
    test::ScopedEnv settings{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    std::string path = (dir / SocketServer::fileName).string();
    ManualMainQueue mainQueue;
    std::vector<Command> commands;
    SocketServer server{path, [this](Command command) { commands.push_back(command); }, mainQueue};

    // Runs the main queue until `count` commands have arrived (bounded).
    bool waitForCommands(size_t count) {
        return mainQueue.runUntil([&] { return commands.size() >= count; }, 10s);
    }
};

// A raw connection to the path; -1 when nothing accepts there.
int connectRaw(const std::string& path) {
    auto address = makeSockaddrUn(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendRaw(int fd, const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }

// Everything the server writes until it closes the connection.
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, size_t(n));
    return bytes;
}

// Waits until the peer has read everything sent on the connection (bounded).
bool waitUntilConsumed(int fd) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int pending = 1; std::chrono::steady_clock::now() < deadline;) {
        if (::ioctl(fd, SIOCOUTQ, &pending) != 0) return false;
        if (pending == 0) return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(SocketServer, CommandWordsReachTheMainQueueAndOtherTextIsIgnored) {
    Fixture f;
    f.server.start();
    ASSERT_GE(f.server.fd(), 0);
    for (std::string ignored : {"SHOW\n", "show now\n", "[\"show\"]\n", "open\n", "\n", "{\"op\":1}\n"}) {
        int fd = connectRaw(f.path);
        sendRaw(fd, ignored);
        EXPECT_EQ(readToEnd(fd), "") << ignored;  // never answered
        ::close(fd);
    }
    ASSERT_EQ(SocketClient::send("search", f.path), Delivery::taken);
    for (std::string accepted : {"  show \r\n", "settings"}) {  // the last without a line feed: ends with the peer
        int fd = connectRaw(f.path);
        sendRaw(fd, accepted);
        ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(readToEnd(fd), "ok\n");  // taken
        ::close(fd);
    }
    ASSERT_TRUE(f.waitForCommands(3));
    EXPECT_EQ(f.commands, (std::vector<Command>{Command::search, Command::show, Command::settings}));
    EXPECT_EQ(f.mainQueue.runPending(), 0);
}

TEST(SocketServer, RequestsAreAnsweredByTheHandlerWithOneLine) {
    Fixture f;
    std::vector<json> seen;
    f.server.onRequest = [&](const json& request) {
        seen.push_back(request);
        if (request.value("op", "") == "big") return json{{"text", std::string(20000, 'x')}};
        return json{{"ok", true}, {"echo", request}};
    };
    f.server.start();

    auto reply = SocketClient::request({{"op", "pins-export"}, {"path", "/tmp/ü.json"}}, f.path);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["echo"]["path"], "/tmp/ü.json");

    // The raw reply is compact JSON and one line feed.
    int fd = connectRaw(f.path);
    sendRaw(fd, " {\"op\":\"x\"}\r\n");
    EXPECT_EQ(readToEnd(fd), "{\"echo\":{\"op\":\"x\"},\"ok\":true}\n");
    ::close(fd);

    // A reply far longer than one read of the client.
    auto big = SocketClient::request({{"op", "big"}}, f.path);
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["text"].get<std::string>().size(), 20000u);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(SocketServer, ARequestSplitAcrossWritesIsReadToItsLineFeed) {
    Fixture f;
    f.server.onRequest = [](const json& request) { return json{{"got", request["op"]}}; };
    f.server.start();
    int fd = connectRaw(f.path);
    sendRaw(fd, "{\"op\":");
    ASSERT_TRUE(waitUntilConsumed(fd));  // the server has read the first part on its own
    sendRaw(fd, "\"late\"}\n");
    EXPECT_EQ(readToEnd(fd), "{\"got\":\"late\"}\n");
    ::close(fd);
}

TEST(SocketServer, BadRequestsGetNoReply) {
    Fixture f;
    int calls = 0;
    f.server.onRequest = [&](const json&) {
        ++calls;
        return json{{"ok", true}};
    };
    f.server.start();
    const std::vector<std::string> bad = {
        "{not json}\n",
        "{\"op\":\"x\"} trailing\n",
        "{\"op\":\"" + std::string(9000, 'a') + "\"}\n",  // beyond the 8192 bytes the server reads
    };
    for (const auto& request : bad) {
        int fd = connectRaw(f.path);
        sendRaw(fd, request);
        EXPECT_EQ(readToEnd(fd), "") << request.substr(0, 40);
        ::close(fd);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(SocketClient::request({{"op", std::string(9000, 'a')}}, f.path));
}

// A path that is not UTF-8 would, made valid, name another file: such a request is refused with
// an answer, never repaired, and a word that is not UTF-8 is no word.
TEST(SocketServer, ARequestThatIsNotUTF8IsRefusedNotRepaired) {
    Fixture f;
    std::vector<json> seen;
    f.server.onRequest = [&](const json& request) {
        seen.push_back(request);
        return json{{"ok", true}};
    };
    f.server.start();
    int fd = connectRaw(f.path);
    sendRaw(fd, "{\"op\":\"pins-export\",\"path\":\"/tmp/\xff\xfe\"}\n");
    EXPECT_EQ(readToEnd(fd), std::string(SocketServer::notUTF8Reply) + "\n");
    ::close(fd);
    fd = connectRaw(f.path);
    sendRaw(fd, "show\xff\n");
    EXPECT_EQ(readToEnd(fd), "");
    ::close(fd);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(f.mainQueue.runPending(), 0);
}

// A burst of clients larger than the connection limit waits in the backlog and is served in
// turn: none of them is refused at connect.
TEST(SocketServer, ABurstBeyondTheConnectionLimitWaitsItsTurn) {
    Fixture f;
    f.server.onRequest = [](const json& request) { return json{{"got", request["n"]}}; };
    f.server.connectionTimeout = 60;
    f.server.start();
    std::vector<int> holders;  // every connection slot taken by a client that sends nothing yet
    for (int i = 0; i < SocketServer::maxConnections; ++i) holders.push_back(connectRaw(f.path));
    auto address = makeSockaddrUn(f.path);
    std::vector<int> burst;
    for (int i = 0; i < 100; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0)
            << "client " << i << ": " << std::strerror(errno);
        burst.push_back(fd);
    }
    for (int fd : holders) ::close(fd);
    for (size_t i = 0; i < burst.size(); ++i) {
        int flags = ::fcntl(burst[i], F_GETFL);
        ::fcntl(burst[i], F_SETFL, flags & ~O_NONBLOCK);
        sendRaw(burst[i], "{\"n\":" + std::to_string(i) + "}\n");
        EXPECT_EQ(readToEnd(burst[i]), "{\"got\":" + std::to_string(i) + "}\n");
        ::close(burst[i]);
    }
}

TEST(SocketServer, WithoutAHandlerRequestsAreNotAnswered) {
    Fixture f;
    f.server.start();
    EXPECT_FALSE(SocketClient::request({{"op", "pins-export"}}, f.path));
}

TEST(SocketServer, AClientThatHangsUpOrStaysSilentDoesNotStopTheServer) {
    Fixture f;
    std::promise<void> hungUp;
    auto clientGone = hungUp.get_future().share();
    f.server.onRequest = [clientGone](const json& request) {
        if (request.value("op", "") == "slow") clientGone.wait();
        return json{{"reply", std::string(300000, 'r')}};  // more than the socket buffer takes
    };
    f.server.connectionTimeout = 0.2;
    f.server.start();

    int quitter = connectRaw(f.path);
    sendRaw(quitter, "{\"op\":\"slow\"}\n");
    ::close(quitter);
    hungUp.set_value();  // the reply now goes to a closed connection: no SIGPIPE may end this process

    int silent = connectRaw(f.path);  // connects and sends nothing
    int half = connectRaw(f.path);
    sendRaw(half, "{\"op\":");  // never finishes its request

    auto reply = SocketClient::request({{"op", "next"}}, f.path);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["reply"].get<std::string>().size(), 300000u);
    ::close(silent);
    ::close(half);
}

TEST(SocketServer, StartReplacesAStaleSocketAndBindsOwnerOnly) {
    Fixture f;
    {  // a socket whose process crashed: the file stays, nobody accepts
        auto address = makeSockaddrUn(f.path);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        ::close(fd);
    }
    f.server.start();
    ASSERT_GE(f.server.fd(), 0);
    EXPECT_TRUE(fs::is_socket(f.path));
    EXPECT_EQ(test::modeOf(f.path), 0600u);
    EXPECT_EQ(SocketProbe::state(f.path, 1), SocketProbe::PathState::live);

    f.server.stop();
    EXPECT_EQ(f.server.fd(), -1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.path)));
    EXPECT_EQ(SocketClient::send("show", f.path), Delivery::unreachable);
}

TEST(SocketServer, AFileThatIsNoSocketIsLeftAlone) {
    Fixture f;
    test::writeFile(f.path, "the user's notes");
    testing::internal::CaptureStderr();
    f.server.start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "varnoli: " + f.path + " is not a socket; not removing it\n");
    EXPECT_EQ(f.server.fd(), -1);
    EXPECT_EQ(test::readFile(f.path), "the user's notes");
}

// A client that connects and is slow to send holds only its own connection: a word sent meanwhile
// is taken (already on the main queue when the sender hears so), and a request answered.
TEST(SocketServer, ASlowClientDoesNotHoldTheOthers) {
    Fixture f;
    f.server.onRequest = [](const json&) { return json{{"ok", true}}; };
    f.server.connectionTimeout = 60;  // only the concurrency can help the others
    f.server.start();
    int silent = connectRaw(f.path);
    int half = connectRaw(f.path);
    sendRaw(half, "{\"op\":");
    ASSERT_TRUE(waitUntilConsumed(half));

    EXPECT_EQ(SocketClient::send("show", f.path), Delivery::taken);
    EXPECT_EQ(f.mainQueue.runPending(), 1);
    EXPECT_EQ(f.commands, std::vector<Command>{Command::show});
    EXPECT_TRUE(SocketClient::request({{"op", "x"}}, f.path));
    ::close(silent);
    ::close(half);
}

// A client that trickles its request a byte at a time is cut off after the exchange's fixed time.
TEST(SocketServer, ATricklingClientIsCutOffAfterTheExchangesTime) {
    Fixture f;
    f.server.connectionTimeout = 0.3;
    f.server.start();
    int slow = connectRaw(f.path);
    bool closed = false;
    for (int round = 0; round < 150 && !closed; ++round) {  // 3 seconds at most, ten times the limit
        closed = ::send(slow, "s", 1, MSG_NOSIGNAL) != 1;
        pollfd hangUp{slow, POLLRDHUP, 0};
        closed = closed || ::poll(&hangUp, 1, 20) == 1;
    }
    EXPECT_TRUE(closed);
    ::close(slow);
}

// A word is reported as sent only when the instance answered that it took it.
TEST(SocketServer, AWordThatIsNotTakenIsReportedUnanswered) {
    test::TempDir dir;
    std::string path = (dir / "varnoli.sock").string();
    auto address = makeSockaddrUn(path);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    std::thread reader([listener] {  // reads the word and hangs up, as an instance that dropped it
        int connection = ::accept(listener, nullptr, nullptr);
        char buffer[64];
        (void)!::recv(connection, buffer, sizeof buffer, 0);
        ::close(connection);
    });
    EXPECT_EQ(SocketClient::send("show", path), Delivery::unanswered);
    reader.join();
    ::close(listener);
}

TEST(SocketServer, StopLeavesASocketFileItDidNotBind) {
    Fixture f;
    f.server.start();
    ASSERT_GE(f.server.fd(), 0);
    // Someone replaced the file meanwhile (a newer instance after a forced unlink).
    ::unlink(f.path.c_str());
    test::writeFile(f.path, "newer");
    f.server.stop();
    EXPECT_EQ(test::readFile(f.path), "newer");
}

TEST(SocketServer, ALiveSocketAtThePathIsLeftAlone) {
    Fixture f;
    Fixture other;
    SocketServer first(f.path, [](Command) {}, other.mainQueue);
    first.start();
    ASSERT_GE(first.fd(), 0);
    auto before = BoundSocketID::ofPath(f.path);

    testing::internal::CaptureStderr();
    f.server.start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "varnoli: another instance is serving " + f.path + "; not binding\n");
    EXPECT_EQ(f.server.fd(), -1);
    EXPECT_EQ(BoundSocketID::ofPath(f.path), before);
    f.server.stop();  // idle: nothing to remove
    EXPECT_EQ(BoundSocketID::ofPath(f.path), before);
}

TEST(SocketServer, ATooLongPathIsReportedOnBothSides) {
    test::TempDir dir;
    std::string path = dir.path().string() + "/" + std::string(104 - dir.path().string().size() - 1, 'd');
    ASSERT_EQ(path.size(), 104u);
    ManualMainQueue mainQueue;
    SocketServer server(path, [](Command) {}, mainQueue);
    testing::internal::CaptureStderr();
    server.start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "varnoli: socket path too long\n");
    EXPECT_EQ(server.fd(), -1);
    EXPECT_EQ(SocketClient::send("show", path), Delivery::unreachable);
    EXPECT_FALSE(SocketClient::request({{"op", "x"}}, path));
}

TEST(SocketServer, AnotherUserIsClosedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Fixture f;
    int calls = 0;
    f.server.onRequest = [&](const json&) {
        ++calls;
        return json{{"ok", true}};
    };
    f.server.start();
    // Let the other user reach the socket at all; the server itself must refuse it.
    ::chmod(f.dir.path().c_str(), 0755);
    ::chmod(f.path.c_str(), 0666);

    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(nobody->pw_uid) != 0) ::_exit(3);
        int fd = connectRaw(f.path);
        if (fd < 0) ::_exit(4);
        const char request[] = "{\"op\":\"x\"}\n";
        (void)!::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char buffer[64];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ::_exit(n <= 0 ? 0 : 5);  // closed without a reply
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(calls, 0);
    // The owner is still served.
    EXPECT_TRUE(SocketClient::request({{"op", "y"}}, f.path));
    EXPECT_EQ(calls, 1);
    appLog().flush();
    EXPECT_THAT(test::readFile(f.dir / "logs" / Logger::fileName),
                testing::HasSubstr("[WARN] socket: refused a connection from another user"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
