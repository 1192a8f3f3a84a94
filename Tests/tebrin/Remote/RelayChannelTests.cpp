// The relay channel over a real ssh to a private sshd, whose forced command is a peer script that
// plays back the lines of a plan, answers pings and keeps what it received.
#include "Support/SshPeer.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/Peers.h"
#include "tebrin/Remote/RelayChannel.h"
#include "tebrin/Settings/Config.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using State = RelayChannel::State;
using test::readFile;

// The script notes its process ID and requested command before anything else, so a connection
// counts even if it never gets further. It reads the plan once, at its start, so a new plan only
// affects later connections. It waits for the hello before it sends the planned lines, then stores
// each line it receives and answers pings unless the plan says not to. The shebang has to be the
// very first bytes, hence no line break after the opening parenthesis.
const char* relayPeer = R"(#!/usr/bin/python3
import json, os, sys
d = os.environ["PEER_DIR"]
with open(os.path.join(d, "connections"), "a") as f: f.write("%d %s\n" % (os.getpid(), os.environ.get("SSH_ORIGINAL_COMMAND", "")))
plan = json.load(open(os.path.join(d, "plan.json")))
hello = sys.stdin.readline()
if plan.get("stderr"): sys.stderr.write(plan["stderr"]); sys.stderr.flush()
with open(os.path.join(d, "hellos"), "a") as f: f.write(hello)
for line in plan["send"]:
    sys.stdout.write(line + "\n"); sys.stdout.flush()
if plan.get("exit"): sys.exit(0)
for line in sys.stdin:
    with open(os.path.join(d, "received"), "a") as f: f.write(line)
    record = json.loads(line)
    if record.get("kind") == "ping" and plan.get("pong", True):
        sys.stdout.write(json.dumps({"kind": "pong", "nonce": record["nonce"]}) + "\n"); sys.stdout.flush()
)";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without an indent, `dump` writes no line breaks and escapes those inside strings, so a record
// always fills exactly one line, as the channel's framing needs.
std::string line(const json& record) { return record.dump(); }

// The defaults describe a peer the channel accepts; the refusal cases change one argument at a
// time.
json ack(const std::string& owner, const std::string& cacheRoot = "/remote/cache", int protocol = 2) {
    return json{{"v", 2}, {"kind", "hello-ack"}, {"owner", owner}, {"protocol", protocol},
                {"paths", {{"cacheRoot", cacheRoot}}}, {"label", "desk"}};
}

// The content ID is computed from the same body, so text and ID agree, and a record can only be
// refused for its owner or its place in the sequence.
json text(const std::string& owner, const std::string& body, int64_t tsms) {
    return json{{"v", 2}, {"kind", "text"}, {"owner", owner}, {"tsms", tsms}, {"resident", true},
                {"text", body}, {"cid", ContentID::text(body)}};
}

// Every wait is for an event; the deadline only ends a test that would wait for ever, and is
// generous, since each connection is a real ssh, slow on a busy machine.
template <typename Condition>
bool waitFor(Condition condition) {
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait. The condition is tried before the deadline is looked at, so one that has come true is
    // never reported as a timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string logText() {
    // Lines still held by the logger would be missing from the file, so they are written out
    // before it is read.
    appLog().flush();
    return readFile(appLog().fileURL());
}

// Sets up a history in a temporary folder and channel options that lead to the private sshd. Each
// test creates its channel as a local variable, so the channel is gone before the history, config
// and peer it uses are destroyed.
class RelayChannelTest : public testing::Test {
protected:
    RelayChannelTest() : peer(relayPeer) {
        config.relayEnabled = true;
        config.remotePasteHost = test::SshPeer::host;
        History::Options historyOptions;
        historyOptions.dataFolder = scratch / "data";
        historyOptions.scratchDir = scratch / "open";
        historyOptions.owner = [] { return MachineIdentity::owner(); };
        history = std::make_unique<History>(historyOptions);
        // The channel gets its settings through this callback, as a copy made under the lock, so
        // `setHost` can change the host while a channel exists. A change takes effect in these
        // tests through `applyConfig`.
        options.settings = [this] {
            std::lock_guard guard(configLock);
            return config;
        };
        options.sshProgram = peer.sshWrapper.string();
        options.backoffScale = 0.01;
        // No random part is added to the waits, so the backoff test can look for exact figures
        // such as 2.0s and 4.0s in the log.
        options.jitter = [] { return 0.0; };
    }
    void plan(const std::vector<json>& lines, bool pong = true, bool exitAfter = false, const std::string& stderrText = "") {
        // Each record is sent as a ready-made string, which the peer writes out unchanged.
        // Starting from an explicit array keeps an empty plan a list; a default json value would
        // be null, which the script could not loop over.
        json send = json::array();
        for (const json& record : lines) send.push_back(line(record));
        std::ofstream(peer.dir / "plan.json")
            << json{{"send", send}, {"pong", pong}, {"exit", exitAfter}, {"stderr", stderrText}}.dump();
    }
    // One entry per start of the peer script, oldest first, in the form "pid command". Attempts
    // that never became steady are counted too.
    std::vector<std::string> connections() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(peer.dir / "connections"));
        for (std::string entry; std::getline(in, entry);) out.push_back(entry);
        return out;
    }
    std::optional<ClipEntry> row(const std::string& body) {
        for (const ClipEntry& entry : history->recent())
            if (entry.text == body) return entry;
        return std::nullopt;
    }
    void setHost(const std::string& host) {
        std::lock_guard guard(configLock);
        config.remotePasteHost = host;
    }

    test::SshPeer peer;
    test::TempDir scratch;
    // Guards `config`, which the settings callback reads and `setHost` writes.
    std::mutex configLock;
    Config config;
    std::unique_ptr<History> history;
    RelayChannel::Options options;
    const std::string remote = "remote-owner-1";
};

TEST_F(RelayChannelTest, TextCopiedOnTheRemoteSideBecomesARowOfThatMachine) {
    const int64_t now = nowMs();
    // One good record stands among ones that must not become rows: a text ahead of the ack, texts
    // under our own and a third owner's name, and a decline. The last two texts test the limits of
    // the time stamp, one below zero and one a day (86,400,000 ms) ahead.
    plan({text(remote, "before the ack", 1), ack(remote), text(remote, "from remote", 1'700'000'000'000),
          text(MachineIdentity::owner(), "in our name", 2), text("someone-else", "another owner", 3),
          json{{"v", 2}, {"kind", "decline"}, {"owner", remote}, {"tsms", 4}, {"reason", "text-oversize"}, {"bytes", 9000}},
          text(remote, "from before 1970", -5'000), text(remote, "from the future", now + 86'400'000)},
         true, false, "warning one\n2024-01-01 00:00:00.000 [ERROR] forged\r\nthree\x1b[0m\n");
    RelayChannel channel(*history, options);
    channel.applyConfig();
    // The awaited text is the last line of the plan. Lines are handled in order, so once it is a
    // row the earlier ones have been dealt with, and the checks for absent rows below mean
    // something.
    ASSERT_TRUE(waitFor([&] { return row("from the future").has_value(); })) << logText();
    EXPECT_EQ(channel.state(), State::steady);

    auto relayed = row("from remote");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->owner, remote);
    EXPECT_EQ(relayed->tsms, 1'700'000'000'000);
    EXPECT_EQ(relayed->cid, ContentID::text("from remote"));
    EXPECT_EQ(relayed->bundleId, std::nullopt);
    // The clock is read again here, later than when the row was stored, so the bound holds however
    // long the test took.
    EXPECT_LE(row("from the future")->tsms, nowMs() + 60'000);  // held to our clock plus a small skew
    EXPECT_EQ(row("from before 1970")->tsms, 0);
    // The peer's standard error: one log line per line, nothing of it at the start of a line.
    ASSERT_TRUE(waitFor([&] { return logText().find("relay: three\\x1b[0m") != std::string::npos; })) << logText();
    std::string log = logText();
    EXPECT_NE(log.find("relay: warning one\n"), std::string::npos);
    // The peer ended this line with a carriage return and a line feed; the match on "forged"
    // followed directly by a line feed shows that the carriage return is dropped.
    EXPECT_NE(log.find("relay: 2024-01-01 00:00:00.000 [ERROR] forged\n"), std::string::npos);
    // The peer's text imitates the start of a genuine log entry. The "relay: " prefix keeps it
    // from standing at the beginning of a line, where it could pass for one.
    EXPECT_EQ(log.find("\n2024-01-01"), std::string::npos);
    EXPECT_FALSE(row("before the ack"));
    EXPECT_FALSE(row("in our name"));
    EXPECT_FALSE(row("another owner"));
    EXPECT_EQ(Peers::shared().label(remote), "desk");

    json hello = json::parse(readFile(peer.dir / "hellos"));
    EXPECT_EQ(hello["kind"], "hello");
    EXPECT_EQ(hello["owner"], MachineIdentity::owner());
    EXPECT_EQ(hello["paths"]["cacheRoot"], Paths::transferCacheDir().string());
    // The entry is cut after its first space, which leaves the command the client asked for. sshd
    // passes that on in SSH_ORIGINAL_COMMAND when a forced command runs in its place.
    EXPECT_EQ(connections().at(0).substr(connections().at(0).find(' ') + 1), Config::defaultRelayCommand);

    channel.stop();
    EXPECT_EQ(channel.state(), State::disabled);
}

TEST_F(RelayChannelTest, PingsWhileSteadyAndReconnectsWhenThePeerDies) {
    options.pingIntervalSeconds = 0.05;
    plan({ack(remote)});
    RelayChannel channel(*history, options);
    channel.applyConfig();
    // Answered pings keep the channel steady on one connection. (On a busy machine a first
    // connection may miss its hello-ack and be tried again: the pings are counted from the one
    // that answered.)
    auto pings = [&] {
        // The peer stores one line per record received after the hello, so counting line feeds
        // counts pings. The file grows across connections and is never reset.
        const std::string received = readFile(peer.dir / "received");
        return std::count(received.begin(), received.end(), '\n');
    };
    ASSERT_TRUE(waitFor([&] { return pings() >= 1 && channel.state() == State::steady; }));
    const size_t steadyConnections = connections().size();
    // Four more answered pings without a new connection show that the pongs are recognised;
    // otherwise the channel would have given up after three.
    ASSERT_TRUE(waitFor([&] { return pings() >= 5; }));
    EXPECT_NE(readFile(peer.dir / "received").find("\"kind\":\"ping\""), std::string::npos);
    EXPECT_EQ(connections().size(), steadyConnections);
    EXPECT_EQ(channel.state(), State::steady);

    // The peer killed: the channel notices, backs off and connects again.
    int pid = std::stoi(connections().back());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Both conditions are needed: the count rises as soon as the script starts, before the ack has
    // made the channel steady again.
    ASSERT_TRUE(waitFor([&] { return connections().size() > steadyConnections && channel.state() == State::steady; })) << logText();
    std::string log = logText();
    // The end of the ssh process and the end of its output can be noticed in either order, so
    // either message will do.
    EXPECT_TRUE(log.find("relay: ssh exited status=") != std::string::npos || log.find("relay: channel closed") != std::string::npos) << log;

    // A peer that stops answering pings is given up after three and connected again.
    plan({ack(remote)}, false);
    ::kill(std::stoi(connections().back()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return logText().find("relay: 3 missed pongs") != std::string::npos; })) << logText();
    // One more connection follows the first kill, one the second and one the missed pongs:
    // starting from 1, at least 4.
    ASSERT_TRUE(waitFor([&] { return connections().size() >= steadyConnections + 3; }));
    channel.stop();
}

TEST_F(RelayChannelTest, BackoffGrowsForAPeerThatDropsRightAfterItsAck) {
    appLog().setDebugEnabled(true);
    // The peer exits straight after its ack, so each connection does become steady for a moment.
    // If that alone reset the backoff, every wait would be 2.0s and the 16.0s awaited below would
    // never be logged.
    plan({ack(remote)}, true, true);
    RelayChannel channel(*history, options);
    channel.applyConfig();
    ASSERT_TRUE(waitFor([&] { return logText().find("relay: reconnecting in 16.0s") != std::string::npos; })) << logText();
    std::string log = logText();
    size_t two = log.find("relay: reconnecting in 2.0s"), four = log.find("relay: reconnecting in 4.0s"),
           eight = log.find("relay: reconnecting in 8.0s");
    // A line that is not found gives `npos`, the largest value, so a missing 2.0s or 4.0s fails
    // the comparisons below by itself. Only the last position needs its own check.
    ASSERT_NE(eight, std::string::npos);
    EXPECT_LT(two, four);
    EXPECT_LT(four, eight);
    EXPECT_NE(log.find("relay: steady, peer=desk"), std::string::npos);
    channel.stop();
}

TEST_F(RelayChannelTest, AnOversizedLineClosesTheChannel) {
    // The padding alone is 5,242,880 bytes, above the limit of 4,194,304. The text behind it shows
    // whether reading goes on past the long line; a reconnect replays the same plan, so it stays
    // out of reach every time.
    plan({ack(remote), json{{"kind", "pong"}, {"pad", std::string(5 * 1024 * 1024, 'p')}}, text(remote, "after the big line", 1)});
    RelayChannel channel(*history, options);
    channel.applyConfig();
    // A second connection can only follow the end of the first, so by then the closing has been
    // logged.
    ASSERT_TRUE(waitFor([&] { return connections().size() >= 2; })) << logText();
    std::string log = logText();
    EXPECT_NE(log.find("relay: a line exceeded 4194304 bytes; closing the channel"), std::string::npos);
    EXPECT_NE(log.find("relay: channel closed"), std::string::npos);
    EXPECT_FALSE(row("after the big line"));
    channel.stop();
}

TEST_F(RelayChannelTest, IncompatiblePeersAreRefused) {
    struct Case {
        json ack;
        State state;
        const char* logLine;
    };
    // The last two cases advertise the same cache root, our own. Under a foreign owner it is
    // refused, but under our own owner the peer is this very machine and the shared folder is
    // expected, so the channel becomes steady.
    const Case cases[] = {
        {ack(remote, "/remote/cache", 3), State::incompatible, "relay: incompatible peer (incompatibleVersion)"},
        {ack(remote, "/remote/../cache"), State::incompatible, "relay: incompatible peer (invalidCacheRoot)"},
        {ack(remote, Paths::transferCacheDir().string()), State::incompatible,
         "relay: peer advertised this machine's own cache root, refusing"},
        {ack(MachineIdentity::owner(), Paths::transferCacheDir().string()), State::steady, "relay: "},
    };
    RelayChannel channel(*history, options);
    for (const Case& c : cases) {
        // The plan must be in place before `applyConfig`, which makes the one channel start over
        // and so launches a peer that reads it.
        plan({c.ack});
        channel.applyConfig();
        EXPECT_TRUE(waitFor([&] { return channel.state() == c.state; })) << c.ack.dump();
        EXPECT_NE(logText().find(c.logLine), std::string::npos) << c.logLine;
    }
    channel.stop();
}

TEST_F(RelayChannelTest, SettingsDecideWhetherItConnects) {
    // This file would appear only if ssh took the host setting as an option and ran the command in
    // it.
    const fs::path witness = scratch / "ran";
    plan({ack(remote)});
    setHost("");
    RelayChannel channel(*history, options);
    channel.applyConfig();
    // The state is checked without waiting: an unusable host is decided on before `applyConfig`
    // returns.
    EXPECT_EQ(channel.state(), State::disabled);
    setHost("-oProxyCommand=touch " + witness.string());
    channel.applyConfig();
    EXPECT_EQ(channel.state(), State::disabled);
    EXPECT_NE(logText().find("relay: the host setting is invalid (begins with \"-\"), not connecting"), std::string::npos);
    EXPECT_FALSE(fs::exists(witness));
    // Neither setting may have started the peer, although a plan was ready for it.
    EXPECT_TRUE(connections().empty());

    // The same channel is used on: being disabled is not final, and a valid host with another
    // `applyConfig` brings it up.
    setHost(test::SshPeer::host);
    channel.applyConfig();
    ASSERT_TRUE(waitFor([&] { return channel.state() == State::steady; })) << logText();
    // A steady channel starts over at once. On a busy machine a connection may miss its hello-ack
    // and be tried again, so the count is a lower bound.
    const size_t before = connections().size();
    // Nothing in the settings has changed, yet the call still replaces the running connection.
    channel.applyConfig();
    ASSERT_TRUE(waitFor([&] { return connections().size() > before && channel.state() == State::steady; })) << logText();
    channel.stop();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
