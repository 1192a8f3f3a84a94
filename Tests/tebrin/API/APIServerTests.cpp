/*
 * Exercises the life of the API server's Unix socket: binding, dealing with what already sits at
 * the path, stopping and starting again, and then the hand-over of work from other threads to the
 * main thread. The lifecycle tests build on the fixture of APITestServer.h and judge the outcome
 * by isListening(), by what lies at the path afterwards and by the text of the log. The MainCall
 * tests need no server. The last test makes such a hop through the server, with this thread
 * playing the main thread by running the queue by hand.
 */
#include "APITestServer.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <atomic>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::APIServerTest;
using test::Client;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A socket file at the path that nobody listens on any more, as a crashed instance leaves it.
void leaveSocketAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = makeSockaddrUn(path);
    // bind() creates the socket file and close() does not remove it, so the path keeps a socket
    // that refuses every connect.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ::close(fd);
}

bool isSocket(const std::string& path) {
    struct stat status{};
    // lstat() looks at the path itself, so a link that leads to a socket does not count, and a
    // missing path gives false.
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

using APIServerLifecycle = APIServerTest;

TEST_F(APIServerLifecycle, BindsAnOwnerOnlySocketAndRemovesItAtStop) {
    startServer();
    EXPECT_TRUE(isSocket(socketPath()));
    EXPECT_EQ(test::modeOf(socketPath()), 0600u);
    server->start();  // already listening: nothing changes
    {
        Client client(socketPath());
        client.send("GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(client.readReply().status, 200);
    }
    server->stop();
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(fs::exists(socketPath()));
    server->start();  // and it can listen again
    EXPECT_TRUE(server->isListening());
}

TEST_F(APIServerLifecycle, ReplacesASocketLeftBehind) {
    leaveSocketAt(socketPath());
    startServer();
    Client client(socketPath());
    client.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readReply().status, 200);
}

TEST_F(APIServerLifecycle, NeverRemovesAFileThatIsNoSocket) {
    test::writeFile(socketPath(), "the user's own file");
    // startServer() would fail the test here, since it expects the server to listen; a refused
    // bind needs makeServer().start().
    makeServer().start();
    EXPECT_FALSE(server->isListening());
    // Comparing the content shows that the file was neither removed nor emptied and written anew.
    EXPECT_EQ(test::readFile(socketPath()), "the user's own file");
    EXPECT_THAT(log(), HasSubstr("[ERROR] api: " + socketPath() + " is not a socket; not removing it"));
}

TEST_F(APIServerLifecycle, LeavesTheSocketOfALiveInstanceAlone) {
    startServer();
    // Built by hand, because makeServer() would replace the fixture's server and audit log, which
    // the first instance still uses. The second one borrows the same history and audit log.
    APIServer::Options options;
    options.path = socketPath();
    options.history = history.get();
    options.audit = auditLog.get();
    auto second = std::make_shared<APIServer>(options);
    second->start();
    EXPECT_FALSE(second->isListening());
    EXPECT_THAT(log(), HasSubstr("[ERROR] api: another instance is serving " + socketPath() + "; not binding"));
    second->stop();  // it bound nothing, so it removes nothing
    EXPECT_TRUE(isSocket(socketPath()));
    // The file alone would not prove that the first instance still serves, so it has to answer a
    // request too.
    Client client(socketPath());
    client.send("GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readReply().status, 200);
}

TEST_F(APIServerLifecycle, StopLeavesASocketThatReplacedItsOwn) {
    startServer();
    // After these two lines the path holds a socket again, but not the one the server bound. The
    // name is the same, so stop() cannot decide by the path alone.
    fs::remove(socketPath());
    leaveSocketAt(socketPath());
    server->stop();
    EXPECT_TRUE(isSocket(socketPath()));
}

TEST_F(APIServerLifecycle, BindsOnlyInsideAPrivateFolder) {
    ::chmod(home.path().c_str(), 0755);
    makeServer().start();
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(fs::exists(socketPath()));
    EXPECT_THAT(log(), HasSubstr("[ERROR] api: the folder of " + socketPath() + " is not private to this user; not binding"));
}

// The data folder may be a link the user made to a folder elsewhere: the folder it leads to is
// the one that must be private.
TEST_F(APIServerLifecycle, ADataFolderThatIsALinkIsJudgedByTheFolderItLeadsTo) {
    // Called only to create the history and the audit log that the options below borrow; this
    // server is never started.
    makeServer();
    test::TempDir elsewhere;
    for (bool priv : {true, false}) {
        SCOPED_TRACE(priv ? "a private folder" : "an open folder");
        const fs::path target = elsewhere / (priv ? "private" : "open");
        fs::create_directories(target);
        ::chmod(target.c_str(), priv ? 0700 : 0755);
        // Each round has its own link name, as both links stay in the home folder until the test
        // ends.
        const fs::path link = home / (priv ? "linked-private" : "linked-open");
        fs::create_symlink(target, link);
        APIServer::Options options;
        options.path = (link / "api.sock").string();
        options.history = history.get();
        options.audit = auditLog.get();
        auto linked = std::make_shared<APIServer>(options);
        linked->start();
        EXPECT_EQ(linked->isListening(), priv);
        // Looks through the target and not the link, which shows that the socket landed in the
        // folder the link leads to.
        EXPECT_EQ(fs::exists(target / "api.sock"), priv);
        linked->stop();
    }
}

TEST_F(APIServerLifecycle, ReportsAPathTooLongForASocket) {
    makeServer();
    APIServer::Options options;
    // A Unix socket address holds 108 bytes of path on Linux, so a name of 120 characters is too
    // long whatever folder stands before it.
    options.path = (home / std::string(120, 'p')).string();
    options.history = history.get();
    options.audit = auditLog.get();
    auto longPath = std::make_shared<APIServer>(options);
    longPath->start();
    EXPECT_FALSE(longPath->isListening());
    EXPECT_THAT(log(), HasSubstr("[ERROR] api: socket path too long: " + options.path));
}

TEST_F(APIServerLifecycle, ClosesConnectionsFromOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    startServer();
    // Let another user reach the socket, which only the peer check then keeps out.
    ::chmod(home.path().c_str(), 0711);
    ::chmod(socketPath().c_str(), 0666);
    // Changing the user would affect the whole test process, so a child does it. It leaves through
    // _exit(), which keeps it from running the fixture's clean-up or the test runner's exit
    // handlers a second time.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto address = makeSockaddrUn(socketPath());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) ::_exit(3);
        const char request[] = "GET /healthz HTTP/1.1\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char answer[256];
        ::_exit(::recv(fd, answer, sizeof answer, 0) <= 0 ? 0 : 1);  // closed without a word
    }
    // The exit code tells what happened: 0 closed without an answer, 1 some bytes came back, 2 the
    // user could not be changed, 3 the connect failed.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(log(), HasSubstr("[WARN] api: closed a connection from another user"));
}

TEST(MainCall, WorkThatHasNotStartedIsAbandonedForGood) {
    MainCall<int> call;
    // Nobody has run the call, so the wait gives up at once. That also settles the call: the run()
    // below must skip its work.
    EXPECT_EQ(call.wait(0ms), std::nullopt);
    bool ran = false;
    call.run([&] {
        ran = true;
        return 1;
    });
    EXPECT_FALSE(ran);
}

TEST(MainCall, AWaiterWhoseTimeRunsOutDuringTheWorkGetsItsResult) {
    MainCall<int> call;
    // The first promise reports that the work has begun, the second holds it there until the
    // waiter has been launched.
    std::promise<void> started, release;
    std::thread main([&] {
        call.run([&] {
            started.set_value();
            release.get_future().wait();
            return 42;
        });
    });
    started.get_future().wait();
    // The waiter may reach wait() before or after the release; 42 is the right result in both
    // cases.
    auto waiter = std::async(std::launch::async, [&] { return call.wait(0ms); });
    release.set_value();
    EXPECT_EQ(waiter.get(), 42);  // the write happened, so the caller must not hear "busy"
    main.join();
}

TEST_F(APIServerTest, HopsToTheMainQueueOrAnswersBusy) {
    makeServer();
    // Nobody is running the queue at this point, so a queued job could not return 7; it has to run
    // inside the call.
    EXPECT_EQ(server->onMainThread<int>(0ms, [] { return 7; }), 7);  // already on the main thread

    std::atomic<bool> taken = false;
    auto answered = std::async(std::launch::async, [&] {
        return server->onMainThread<int>(5s, [&] {
            taken = true;
            return 8;
        });
    });
    // The queue must be served before get(): blocking this thread first would leave nobody to run
    // the job, and the five seconds would pass.
    EXPECT_TRUE(mainQueue.runUntil([&] { return taken.load(); }, 5s));
    EXPECT_EQ(answered.get(), 8);

    bool ran = false;
    auto busy = std::async(std::launch::async, [&] {
        return server->onMainThread<int>(1ms, [&] {
            ran = true;
            return 9;
        });
    });
    // Here get() blocks the thread that would serve the queue, so the 1 ms runs out.
    EXPECT_EQ(busy.get(), std::nullopt);
    // Serving the queue afterwards shows that a job given up on does nothing even when its turn
    // comes.
    mainQueue.runPending();
    EXPECT_FALSE(ran);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
