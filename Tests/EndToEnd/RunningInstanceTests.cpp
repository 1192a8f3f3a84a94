#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/Foundations/BoundSocketID.h"
#include "tebrin/Foundations/InstanceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::BackgroundVarnoli;
using test::VarnoliHome;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

std::string anotherInstanceLines(const VarnoliHome& home) {
    return "varnoli: another instance is already serving " + home.socketPath +
           ".\nvarnoli: exiting without touching it; use `varnoli show` to bring it up.\n";
}

// A second instance started against the same folders gives up with exit code 5 (started in the
// background so that one that wrongly stays cannot hang the test).
void expectExitFive(const VarnoliHome& home) {
    BackgroundVarnoli second(home);
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(20)), 5);
    EXPECT_THAT(second.standardError(), HasSubstr(anotherInstanceLines(home)));
}

// A client of the test program itself: connects, sends the start of a request, says so on its
// standard output and waits to be killed.
[[maybe_unused]] const bool halfRequest = test::registerChildRole("half-request", [] {
    auto address = makeSockaddrUn(std::getenv("VARNOLI_TEST_SOCKET"));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (!address || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return 3;
    const char part[] = "{\"op\":\"pins-exp";
    if (::send(fd, part, sizeof part - 1, MSG_NOSIGNAL) != ssize_t(sizeof part - 1)) return 4;
    (void)!::write(1, "sent\n", 5);
    for (;;) ::pause();
});

TEST(RunningInstance, ServesTheControlSocketAndAnotherCopyExitsFive) {
    VarnoliHome home;
    BackgroundVarnoli instance(home, {}, {{"TEBRIN_DEBUG", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    EXPECT_EQ(test::modeOf(home.socketPath), 0600u);
    EXPECT_EQ(test::modeOf(home.home), 0700u);
    auto bound = BoundSocketID::ofPath(home.socketPath);
    // The launch report goes to the log alone; the terminal that started the instance gets none.
    EXPECT_TRUE(home.waitForLog("[INFO] config: "));
    EXPECT_TRUE(home.waitForLog("[INFO] ---- launch: v"));
    EXPECT_THAT(instance.standardError(), testing::Not(HasSubstr("config: ")));
    EXPECT_THAT(instance.standardError(), testing::Not(HasSubstr("---- launch")));

    expectExitFive(home);
    EXPECT_EQ(BoundSocketID::ofPath(home.socketPath), bound);  // not touched

    for (const char* word : {"show", "search", "settings"}) {
        auto result = home.run({word});
        EXPECT_EQ(result.exitCode, 0) << word << result.err;
        EXPECT_TRUE(home.waitForLog(std::string("[INFO] socket: ") + word)) << word;
    }
    EXPECT_EQ(instance.stop(SIGTERM), 0);
    EXPECT_TRUE(home.waitForLog("[INFO] quit: SIGTERM"));
    // It removes only its own socket; the lock file stays for the next instance.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.socketPath)));
    EXPECT_TRUE(fs::exists(home.home / InstanceLock::fileName));
}

TEST(RunningInstance, AnInstanceThatHoldsTheLockButHasNotBoundYetIsRespected) {
    VarnoliHome home;
    fs::create_directories(home.home);
    auto lock = InstanceLock::acquire(home.home / InstanceLock::fileName);  // as a starting instance would
    ASSERT_TRUE(lock && lock->isHeld());
    expectExitFive(home);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.socketPath)));
}

TEST(RunningInstance, AStaleSocketFileIsReplaced) {
    VarnoliHome home;
    fs::create_directories(home.home);
    {  // a socket whose process crashed: the file stays, nobody accepts
        auto address = makeSockaddrUn(home.socketPath);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        ::close(fd);
    }
    ASSERT_EQ(SocketProbe::state(home.socketPath, 1), SocketProbe::PathState::stale);

    BackgroundVarnoli instance(home, {"-AppleLanguages", "(ja)"});  // launcher pairs start the instance too
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    EXPECT_EQ(home.run({"show"}).exitCode, 0);
    EXPECT_EQ(instance.stop(SIGINT), 0);
    EXPECT_TRUE(home.waitForLog("[INFO] quit: SIGINT"));
}

TEST(RunningInstance, SocatSpeaksBothExchanges) {
    VarnoliHome home;
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    std::string address = "UNIX-CONNECT:" + home.socketPath;

    auto word = test::runProgram({"/usr/bin/socat", "-", address}, {}, "show\n");
    EXPECT_EQ(word.exitCode, 0) << word.err;
    EXPECT_EQ(word.out, "ok\n");  // the word was taken
    EXPECT_TRUE(home.waitForLog("[INFO] socket: show"));

    auto request = test::runProgram({"/usr/bin/socat", "-", address}, {}, "{\"op\":\"pins-export\",\"path\":\"p\"}\n");
    EXPECT_EQ(request.exitCode, 0) << request.err;
    EXPECT_EQ(request.out, "{\"error\":\"a file path is required\"}\n");
}

TEST(RunningInstance, AClientKilledMidRequestLeavesTheInstanceServing) {
    VarnoliHome home;
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();

    for (int round = 0; round < 2; ++round) {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::string exe = fs::read_symlink("/proc/self/exe");
        std::vector<std::string> env = {"VARNOLI_TEST_CHILD=half-request", "VARNOLI_TEST_SOCKET=" + home.socketPath};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        pid_t client = -1;
        ASSERT_EQ(posix_spawn(&client, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char said[5] = {};
        EXPECT_EQ(::read(out[0], said, sizeof said), 5);  // the half request is on its way
        ::close(out[0]);
        ::kill(client, SIGKILL);
        ::waitpid(client, nullptr, 0);
    }
    // A client that sends a whole request and hangs up before the answer.
    auto address = makeSockaddrUn(home.socketPath);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    const char request[] = "{\"op\":\"x\"}\n";
    ASSERT_EQ(::send(fd, request, sizeof request - 1, MSG_NOSIGNAL), ssize_t(sizeof request - 1));
    ::close(fd);

    auto next = test::runProgram({"/usr/bin/socat", "-", "UNIX-CONNECT:" + home.socketPath}, {},
                                 "{\"op\":\"y\",\"path\":\"/tmp/p\"}\n");
    EXPECT_EQ(next.out, "{\"error\":\"unknown request\"}\n");
    EXPECT_FALSE(instance.waitForExit(std::chrono::milliseconds(0)));
    EXPECT_EQ(instance.stop(), 0);
}

TEST(RunningInstance, ARelaunchWaitsForItsPredecessorInsteadOfExitingFive) {
    VarnoliHome home;
    BackgroundVarnoli old(home);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << old.standardError();

    BackgroundVarnoli successor(home, {}, {{"VARNOLI_RELAUNCH_PID", std::to_string(old.pid())}});
    ASSERT_TRUE(home.waitForLog("instance: waiting for the previous process " + std::to_string(old.pid()) + " to end"))
        << successor.standardError();
    EXPECT_FALSE(successor.waitForExit(std::chrono::milliseconds(0)));

    EXPECT_EQ(old.stop(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << successor.standardError();
    EXPECT_FALSE(successor.waitForExit(std::chrono::milliseconds(0))) << successor.standardError();
    EXPECT_EQ(home.run({"show"}).exitCode, 0);
    EXPECT_EQ(successor.stop(), 0);
}

TEST(RunningInstance, ARelaunchVariableNamingAnotherProgramIsNotWaitedFor) {
    VarnoliHome home;
    BackgroundVarnoli instance(home, {}, {{"VARNOLI_RELAUNCH_PID", "1"}});  // init: not a copy of varnoli
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
    EXPECT_THAT(test::readFile(home.logFile), testing::Not(HasSubstr("waiting for the previous process")));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {
using testing::HasSubstr;
using testing::Not;

// The whole road of one copy through the real program: xclip on a private X server, the running
// instance's clipboard watcher, history.jsonl.
TEST(RunningInstance, RecordsACopyMadeOnTheDesktop) {
    if (!Xvfb::installed() || !programInstalled("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    // The control socket answers before the launch has started the clipboard watcher, which
    // takes what the clipboard holds when it starts as already seen.
    ASSERT_TRUE(varnoli.waitForLog("first-run check: ")) << instance.standardError();

    BackgroundProgram owner({"xclip", "-quiet", "-selection", "clipboard"}, "copied on the desktop");
    ASSERT_TRUE(owner.started());
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        return readFile(varnoli.home / "history.jsonl").find(R"("text":"copied on the desktop")") != std::string::npos;
    })) << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
}

// A user who moved blobs/ and audio/ to another disk with links: the program writes its blobs
// through the link, and its clean-up leaves everything else on that disk alone.
TEST(RunningInstance, KeepsWorkingWithBlobsLinkedToAnotherDiskAndLeavesTheDiskAlone) {
    if (!Xvfb::installed() || !programInstalled("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
    namespace fs = std::filesystem;
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    VarnoliHome varnoli;
    TempDir disk;
    fs::create_directories(disk / "blobs" / "Documents");
    fs::create_directories(disk / "blobs" / "0123456789abcdef");
    fs::create_directories(disk / "audio");
    writeFile(disk / "blobs" / "holiday.jpg", "jpeg");
    writeFile(disk / "blobs" / "Documents" / "tax.pdf", "pdf");
    writeFile(disk / "blobs" / "0123456789abcdef" / "public.png", "an orphan of ours");
    writeFile(disk / "audio" / "song.mp3", "mp3");
    fs::create_directories(varnoli.home);
    fs::permissions(varnoli.home, fs::perms::owner_all);
    fs::create_directory_symlink(disk / "blobs", varnoli.home / "blobs");
    fs::create_directory_symlink(disk / "audio", varnoli.home / "audio");

    BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    std::string large(150 * 1024, 'l');
    auto owner = std::make_unique<BackgroundProgram>(std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard"}, large);
    ASSERT_TRUE(owner->started());
    auto largeTextFile = [&]() -> std::optional<fs::path> {
        for (const auto& entry : fs::directory_iterator(disk / "blobs"))
            if (entry.path().filename().string().starts_with("text-")) return entry.path();
        return std::nullopt;
    };
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return largeTextFile() && readFile(*largeTextFile()) == large; }))
        << instance.standardError();
    owner = std::make_unique<BackgroundProgram>(std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard"}, "short");
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return readFile(varnoli.home / "history.jsonl").find(R"("text":"short")") != std::string::npos;
    })) << instance.standardError();

    EXPECT_TRUE(fs::is_symlink(varnoli.home / "blobs"));
    EXPECT_EQ(readFile(disk / "blobs" / "holiday.jpg"), "jpeg");
    EXPECT_EQ(readFile(disk / "blobs" / "Documents" / "tax.pdf"), "pdf");
    EXPECT_EQ(readFile(disk / "audio" / "song.mp3"), "mp3");
    // The clean-up follows the write that made the file hold "short".
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !fs::exists(disk / "blobs" / "0123456789abcdef"); }));
    EXPECT_TRUE(largeTextFile());

    // The prompts the instance seeded are owner-only: a command finds nothing to tighten.
    auto show = varnoli.run({"show"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_THAT(show.err, Not(HasSubstr("tightened permissions")));
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(RunningInstance, ServesTheLocalAPIOnItsSocket) {
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    const std::string apiSocket = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(waitUntilServing(apiSocket)) << instance.standardError();
    auto health = runProgram({"/usr/bin/curl", "-s", "-w", " %{http_code}", "--unix-socket", apiSocket,
                              "http://localhost/healthz"});
    // One version: the build's, as `varnoli --version` says it.
    EXPECT_EQ(health.out, R"({"ok":true,"version":")" VARNOLI_PROJECT_VERSION R"("} 200)") << health.err;
    EXPECT_EQ(varnoli.run({"--version"}).out.substr(0, 8 + std::string(VARNOLI_PROJECT_VERSION).size()),
              "varnoli " VARNOLI_PROJECT_VERSION);
    EXPECT_EQ(test::modeOf(apiSocket), 0600u);
    EXPECT_EQ(instance.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(apiSocket))) << "removed at quit";
}

// curl, a real HTTP client, reads every answer the wire gives before routing or instead of it:
// oversized heads and bodies, a full house, the interim answer it waits for, HEAD, HTTP/1.0.
TEST(RunningInstance, TheLocalAPIAnswersCurlInEveryCase) {
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli);
    const std::string apiSocket = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(waitUntilServing(apiSocket)) << instance.standardError();
    auto curl = [&](std::vector<std::string> words) {
        std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--unix-socket", apiSocket};
        argv.insert(argv.end(), words.begin(), words.end());
        return runProgram(argv);
    };
    const std::string url = "http://localhost/healthz";
    const std::string status = "%{http_code}";
    writeFile(varnoli.dir / "long-header", "X-Long: " + std::string(600000, 'a') + "\n");
    writeFile(varnoli.dir / "big-body", std::string(11 << 20, 'b'));
    writeFile(varnoli.dir / "body", std::string(1 << 20, 'c'));
    const std::string longHeader = "@" + (varnoli.dir / "long-header").string();
    const std::string bigBody = "@" + (varnoli.dir / "big-body").string();
    const std::string body = "@" + (varnoli.dir / "body").string();

    auto tooLarge = curl({"-o", "/dev/null", "-w", status, "-H", longHeader, url});
    EXPECT_EQ(tooLarge.out, "431") << tooLarge.err;
    auto tooLong = curl({"-o", "/dev/null", "-w", status, "-H", "Expect:", "--data-binary", bigBody, url});
    EXPECT_EQ(tooLong.out, "413") << tooLong.err;

    auto expecting = curl({"-v", "-o", "/dev/null", "-w", status, "-H", "Expect: 100-continue", "--data-binary", "x=1", url});
    EXPECT_EQ(expecting.out, "405") << expecting.err;
    EXPECT_THAT(expecting.err, HasSubstr("< HTTP/1.1 100 Continue"));

    auto head = curl({"-I", url});
    EXPECT_THAT(head.out, testing::StartsWith("HTTP/1.1 405 Method Not Allowed\r\n"));
    EXPECT_THAT(head.out, HasSubstr("\r\nAllow: GET\r\n"));
    auto old = curl({"--http1.0", "-D", "-", "-o", "/dev/null", url});
    EXPECT_THAT(old.out, HasSubstr("\r\nConnection: close\r\n"));

    std::vector<int> silent;  // eight clients that connect and say nothing
    for (int i = 0; i < 8; ++i) {
        auto address = makeSockaddrUn(apiSocket);
        silent.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(silent.back(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    }
    // Idle connections hold nobody up: the ninth client is answered, not turned away with 503.
    auto ninth = curl({"-o", "/dev/null", "-w", status, "-H", "Expect:", "--data-binary", body, url});
    EXPECT_EQ(ninth.out, "405") << ninth.err;
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(instance.stop(), 0);
}

// Started where there is no display, the instance cannot register any hotkey: the log says why,
// once, and blames no other application for it.
TEST(RunningInstance, WithoutADisplayTheHotkeysSayWhyOnce) {
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"TEBRIN_DEBUG", "1"}});
    const std::string why = "— there is no desktop (X display) to register it with; no hotkey works until Varnoli runs on one";
    ASSERT_TRUE(varnoli.waitForLog("[WARN] cannot register hotkey ")) << readFile(varnoli.logFile) << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
    const std::string log = readFile(varnoli.logFile);
    size_t refusals = 0, warnings = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("cannot register hotkey ") == std::string::npos) continue;
        ++refusals;
        warnings += line.find("[WARN]") != std::string::npos;
        EXPECT_NE(line.find(why), std::string::npos) << line;
    }
    EXPECT_GT(refusals, 1u);
    EXPECT_EQ(warnings, 1u);
    EXPECT_THAT(log, Not(HasSubstr("probably holds the combination")));
}

// Clients that send their requests a byte at a time, from a thread of their own: a byte to each
// every quarter of a second, and a new client in place of each whose connection the server ended.
// What each ended connection heard is kept.
class SlowSenders {
public:
    SlowSenders(const std::string& socketPath, size_t count) : thread_([this, socketPath, count] { run(socketPath, count); }) {}
    ~SlowSenders() {
        stop_ = true;
        thread_.join();
    }
    SlowSenders(const SlowSenders&) = delete;
    SlowSenders& operator=(const SlowSenders&) = delete;

    // Clients connected that have sent a part of their request.
    size_t sending() const { return sending_; }
    std::vector<std::string> answers() const {
        std::lock_guard guard(lock_);
        return answers_;
    }

private:
    struct Held {
        int fd = -1;
        size_t sent = 0;
        std::string heard;
    };

    void run(const std::string& socketPath, size_t count) {
        auto address = makeSockaddrUn(socketPath);
        const std::string request = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(100000, 'a');
        std::vector<Held> held;
        while (!stop_) {
            while (held.size() < count) {
                Held fresh;
                fresh.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fresh.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
                    ::close(fresh.fd);
                    break;
                }
                held.push_back(fresh);
            }
            for (Held& each : held) {
                char chunk[4096];
                ssize_t got;
                while ((got = ::recv(each.fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) each.heard.append(chunk, size_t(got));
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    std::lock_guard guard(lock_);
                    answers_.push_back(got == 0 ? each.heard : "reset: " + std::string(std::strerror(errno)));
                    ::close(each.fd);
                    each.fd = -1;
                    continue;
                }
                if (each.heard.empty() && ::send(each.fd, request.data() + each.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++each.sent;
            }
            std::erase_if(held, [](const Held& each) { return each.fd < 0; });
            sending_ = size_t(std::count_if(held.begin(), held.end(), [](const Held& each) { return each.sent > 0; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        for (const Held& each : held) ::close(each.fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<size_t> sending_{0};
    mutable std::mutex lock_;
    std::vector<std::string> answers_;
    std::thread thread_;  // last: it starts once the rest is made
};

// A hundred clients that trickle their requests a byte at a time, and come back as soon as their
// connections end, do not hold curl up: each of its requests is answered. Each slow one hears, once
// its head's time is up, that it was too slow; the log says how long that time is.
TEST(RunningInstance, ClientsThatTrickleTheirRequestsDoNotShutCurlOut) {
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    const std::string apiSocket = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(waitUntilServing(apiSocket)) << instance.standardError();
    EXPECT_TRUE(varnoli.waitForLog("[INFO] api: serving " + apiSocket +
                                   " (a request's head within 3000 ms, an answer read within 10000 ms)"))
        << readFile(varnoli.logFile);
    {
        SlowSenders slow(apiSocket, 100);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return slow.sending() == 100; }));
        // Until some slow sender has heard its answer, and thirty requests at least.
        std::string statuses;
        size_t requests = 0;
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            auto asked = runProgram({"/usr/bin/curl", "-sS", "--unix-socket", apiSocket, "-o", "/dev/null", "-w",
                                     "%{http_code}", "http://localhost/healthz"});
            if (asked.out != "200") statuses += asked.out + " " + asked.err + "\n";
            return ++requests >= 30 && !slow.answers().empty();
        })) << statuses;
        EXPECT_EQ(statuses, "") << "of " << requests << " requests";
        for (const std::string& answer : slow.answers())
            EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
    }
    EXPECT_EQ(instance.stop(), 0);
}

// A burst of 500 requests from curl, all at once, while slow senders hold connections: each request
// gets a whole answer, served or "busy", none a reset connection.
TEST(RunningInstance, ABurstOfCurlRequestsAllHearAnAnswer) {
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    const std::string apiSocket = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(waitUntilServing(apiSocket)) << instance.standardError();
    SlowSenders slow(apiSocket, 16);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return slow.sending() == 16; }));
    auto burst = runProgram({"/usr/bin/curl", "-sS", "--parallel", "--parallel-immediate", "--parallel-max", "500",
                             "--unix-socket", apiSocket, "-w", "\\nstatus %{http_code}\\n",
                             "http://localhost/healthz?n=[1-500]"});
    size_t answered = 0;
    std::string others;
    std::istringstream answers(burst.out);
    for (std::string line; std::getline(answers, line);) {
        if (!line.starts_with("status ")) continue;
        if (line == "status 200" || line == "status 503") ++answered;
        else others += line + "\n";
    }
    EXPECT_EQ(answered, 500u) << others << burst.err;
    // curl draws its progress of parallel transfers even when silenced; an error line is "curl: (N) ...".
    EXPECT_THAT(burst.err, Not(HasSubstr("curl: (")));
    EXPECT_EQ(burst.exitCode, 0);
    EXPECT_EQ(instance.stop(), 0);
}

// A writer killed before its rename leaves its new file beside the old one, where nobody would
// ever remove it: the settings, the dictionary, the data folder's files. Started again, the
// instance takes them away; the files they were written for stay as they are.
TEST(RunningInstance, WhatKilledWritersLeftIsRemovedAtStart) {
    VarnoliHome varnoli;
    const std::filesystem::path settings = varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    const std::vector<std::filesystem::path> leftovers = {
        std::filesystem::path(settings.string() + ".tmp-k1ll3dmidway"),
        varnoli.home / "dictionary" / "ja.tsv.tmp-k1ll3dmidway",
        varnoli.home / "update-state.json.tmp-k1ll3dmidway",
        varnoli.home / "pin-state.json.tmp-k1ll3dmidway",
    };
    std::filesystem::create_directories(settings.parent_path());
    std::filesystem::create_directories(varnoli.home / "dictionary");
    test::writeFile(settings, "{\"spoken_language\": \"ja\"}\n");
    test::writeFile(varnoli.home / "dictionary" / "ja.tsv", "ProjectNightjar\n");
    for (const std::filesystem::path& leftover : leftovers) test::writeFile(leftover, "half of a file");

    BackgroundVarnoli instance(varnoli, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(test::waitUntilLaunched(varnoli)) << instance.standardError();
    for (const std::filesystem::path& leftover : leftovers)
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return !std::filesystem::exists(leftover); })) << leftover;
    EXPECT_EQ(test::readFile(varnoli.home / "dictionary" / "ja.tsv"), "ProjectNightjar\n");
    EXPECT_THAT(test::readFile(settings), HasSubstr("\"spoken_language\": \"ja\""));
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
