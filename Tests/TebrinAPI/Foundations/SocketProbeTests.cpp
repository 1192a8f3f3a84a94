#include "TebrinAPI/Foundations/BoundSocketID.h"
#include "TebrinAPI/Foundations/SocketProbe.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::TempDir;
using PathState = SocketProbe::PathState;
constexpr double shortTimeout = 0.05;

// A listening socket of this process at the path, never accepting; -1 when it cannot be set up.
int listenAt(const std::string& path, int backlog = 8) {
    auto address = makeSockaddrUn(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address || fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A path of exactly `bytes` UTF-8 bytes inside the folder.
std::string pathOfLength(const TempDir& dir, size_t bytes) {
    std::string path = dir.path().string() + "/";
    return path + std::string(bytes - path.size(), 's');
}

// `socat UNIX-LISTEN:<path> /dev/null` in the background: another process serving the path.
// Ready once socat reports that it listens; terminated at the end of the test.
class SocatListener {
public:
    explicit SocatListener(const std::string& path) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // No fork: a forked child would hold the listening socket open after the parent is killed. The
        // file stays when socat ends, as it does after a crash.
        std::string address = "UNIX-LISTEN:" + path + ",unlink-close=0";
        std::vector<std::string> argv = {"socat", "-d", "-d", address, "/dev/null"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, "socat", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        if (pid_ > 0) ready_ = waitForListening(err[0]);
        ::close(err[0]);
    }
    ~SocatListener() { stop(SIGTERM); }

    bool ready() const { return ready_; }
    // Ends socat; SIGKILL leaves its socket file behind, as a crash would.
    void stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Reads socat's diagnostics until it says it listens (bounded, in case it never does).
    static bool waitForListening(int fd) {
        std::string seen;
        char buffer[512];
        pollfd readable{fd, POLLIN, 0};
        while (seen.find("listening on") == std::string::npos) {
            if (::poll(&readable, 1, 10'000) <= 0) return false;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, size_t(n));
        }
        return true;
    }

    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(SocketProbe, tellsVacantStaleAndLiveFromWhatIsAtThePath) {
    TempDir dir;
    std::string path = dir / "varnoli.sock";
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::vacant);
    std::string dangling = dir / "dangling.sock";
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(SocketProbe::state(dangling, shortTimeout), PathState::vacant);

    test::writeFile(path, "not a socket");
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::stale);
    ::unlink(path.c_str());

    int listener = listenAt(path);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::live);
    std::string link = dir / "link.sock";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(SocketProbe::state(link, shortTimeout), PathState::live);

    // The listener goes away and leaves its socket file: connections are refused.
    ::close(listener);
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::stale);
    EXPECT_EQ(SocketProbe::state(link, shortTimeout), PathState::stale);
}

TEST(SocketProbe, anotherProcessListeningIsLiveUntilItDies) {
    TempDir dir;
    std::string path = dir / "api.sock";
    SocatListener socat(path);
    ASSERT_TRUE(socat.ready()) << "socat did not start listening";
    EXPECT_EQ(SocketProbe::state(path, SocketProbe::probeTimeoutSeconds), PathState::live);

    socat.stop(SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_EQ(SocketProbe::state(path, SocketProbe::probeTimeoutSeconds), PathState::stale);
}

TEST(SocketProbe, aListenerThatNeverAcceptsStaysLiveWhenItsBacklogIsFull) {
    TempDir dir;
    std::string path = dir / "varnoli.sock";
    int listener = listenAt(path, 0);
    ASSERT_GE(listener, 0);
    auto address = makeSockaddrUn(path);
    std::vector<int> waiting;
    bool full = false;
    while (!full && waiting.size() < 1000) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        waiting.push_back(fd);
        full = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0;
    }
    ASSERT_TRUE(full) << "the backlog never filled";

    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::live);
    for (int fd : waiting) ::close(fd);
    ::close(listener);
}

TEST(SocketProbe, aPathTooLongForAnAddressIsItsOwnStateWhateverIsThere) {
    TempDir dir;
    std::string longPath = pathOfLength(dir, 104);
    EXPECT_EQ(SocketProbe::state(longPath, shortTimeout), PathState::tooLong);
    test::writeFile(longPath, "left over");
    EXPECT_EQ(SocketProbe::state(longPath, shortTimeout), PathState::tooLong);

    // One byte less is still an address that a server can bind and a probe can reach.
    std::string longest = pathOfLength(dir, 103);
    int listener = listenAt(longest);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(SocketProbe::state(longest, shortTimeout), PathState::live);
    ::close(listener);
}

TEST(makeSockaddrUn, takesAtMost103UTF8BytesEndedByNUL) {
    std::string kana;
    for (int i = 0; i < 34; ++i) kana += "\u3042";  // three bytes each
    struct Case {
        std::string path;
        bool hasAddress;
    };
    const Case cases[] = {
        {std::string(103, 'a'), true},
        {kana + "x", true},    // 103 bytes, 35 characters
        {kana + "xy", false},  // 104 bytes
        {std::string(104, 'a'), false},
        {std::string(300, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto address = makeSockaddrUn(c.path);
        ASSERT_EQ(address.has_value(), c.hasAddress);
        if (!address) continue;
        EXPECT_EQ(address->sun_family, AF_UNIX);
        EXPECT_EQ(std::memcmp(address->sun_path, c.path.data(), c.path.size()), 0);
        for (size_t i = c.path.size(); i < sizeof address->sun_path; ++i) EXPECT_EQ(address->sun_path[i], '\0');
    }
}

TEST(BoundSocketID, unlinkIfOwnedRemovesOnlyTheSocketItRecorded) {
    TempDir dir;
    std::string path = dir / "varnoli.sock";
    EXPECT_EQ(BoundSocketID::ofPath(path), std::nullopt);

    int first = listenAt(path);
    ASSERT_GE(first, 0);
    auto firstID = BoundSocketID::ofPath(path);
    ASSERT_TRUE(firstID);

    // A newer instance removes the file and binds its own socket at the same path.
    ::unlink(path.c_str());
    int second = listenAt(path);
    ASSERT_GE(second, 0);
    auto secondID = BoundSocketID::ofPath(path);
    ASSERT_TRUE(secondID);
    EXPECT_NE(*firstID, *secondID);

    BoundSocketID::unlinkIfOwned(path, firstID);
    BoundSocketID::unlinkIfOwned(path, std::nullopt);
    EXPECT_EQ(BoundSocketID::ofPath(path), secondID);
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::live);

    BoundSocketID::unlinkIfOwned(path, secondID);
    EXPECT_EQ(SocketProbe::state(path, shortTimeout), PathState::vacant);
    ::close(first);
    ::close(second);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
