// The running instance with the relay switched on in its settings file: its own /usr/bin/ssh
// reaches a private sshd (the user's ~/.ssh is the fixture's, in a mount namespace of the
// instance's own), a copy made on the "remote" side lands in history.jsonl with the remote owner,
// and a killed peer is connected again. A hostile host setting runs nothing.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/SshPeer.h"
#include "TebrinAPI/History/ContentID.h"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::BackgroundVarnoli;
using test::readFile;
using test::VarnoliHome;

const char* peerScript = R"(#!/usr/bin/python3
import hashlib, json, os, sys
d = os.environ["PEER_DIR"]
with open(os.path.join(d, "connections"), "a") as f: f.write("%d\n" % os.getpid())
hello = json.loads(sys.stdin.readline())
with open(os.path.join(d, "hellos"), "a") as f: f.write(json.dumps(hello) + "\n")
def send(record): sys.stdout.write(json.dumps(record) + "\n"); sys.stdout.flush()
send({"v": 2, "kind": "hello-ack", "owner": "remote-desk-7", "protocol": 2, "label": "desk",
      "paths": {"cacheRoot": "/home/remote/.cache/varnoli"}})
body = "copied on the remote desk %d" % len(open(os.path.join(d, "connections")).read().splitlines())
send({"v": 2, "kind": "text", "owner": "remote-desk-7", "tsms": 1700000000000, "resident": True, "text": body,
      "cid": "sha256:" + hashlib.sha256(b"text\0" + body.encode()).hexdigest()})
for line in sys.stdin:
    record = json.loads(line)
    if record.get("kind") == "ping": send({"kind": "pong", "nonce": record["nonce"]})
)";

void writeSettings(const VarnoliHome& home, const json& settings) {
    fs::path file = home.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << settings.dump();
}

std::vector<std::string> inPrivateHome(const test::SshPeer& peer) {
    auto argv = peer.inPrivateHome({(test::binDir() / "varnoli").string()});
    argv[0] = "/usr/bin/unshare";
    return argv;
}

std::optional<json> historyRow(const VarnoliHome& home, const std::string& text) {
    std::istringstream in(readFile(home.home / "history.jsonl"));
    for (std::string line; std::getline(in, line);) {
        json row = json::parse(line, nullptr, false);
        if (row.is_object() && row.value("text", "") == text) return row;
    }
    return std::nullopt;
}

// The number of the newest connection whose copy is in the history; 0 while none is. On a busy
// machine a connection may miss its hello-ack and be tried again, so the tests never assume which
// connection is the first to deliver.
int newestDeliveredConnection(const VarnoliHome& home) {
    const std::string prefix = "copied on the remote desk ";
    int newest = 0;
    std::istringstream in(readFile(home.home / "history.jsonl"));
    for (std::string line; std::getline(in, line);) {
        json row = json::parse(line, nullptr, false);
        const std::string text = row.is_object() ? row.value("text", "") : "";
        if (text.starts_with(prefix)) newest = std::max(newest, std::atoi(text.c_str() + prefix.size()));
    }
    return newest;
}

std::string lastLine(const std::string& text) {
    std::string last;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    return last;
}

TEST(RelayEndToEnd, RemoteCopiesEnterTheHistoryAndAKilledPeerIsConnectedAgain) {
    test::SshPeer peer(peerScript);
    VarnoliHome home;
    writeSettings(home, {{"relayEnabled", true}, {"remotePasteHost", test::SshPeer::host}});
    auto argv = inPrivateHome(peer);
    BackgroundVarnoli instance(home, std::vector<std::string>(argv.begin() + 1, argv.end()), {}, argv[0]);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();

    ASSERT_TRUE(VarnoliHome::waitFor([&] { return newestDeliveredConnection(home) > 0; }))
        << readFile(home.logFile) << readFile(peer.dir / "sshd.log");
    const int first = newestDeliveredConnection(home);
    const std::string firstText = "copied on the remote desk " + std::to_string(first);
    json row = *historyRow(home, firstText);
    EXPECT_EQ(row["owner"], "remote-desk-7");
    EXPECT_EQ(row["cid"], ContentID::text(firstText));
    EXPECT_EQ(row["tsms"], 1700000000000);
    json hello = json::parse(readFile(peer.dir / "hellos").substr(0, readFile(peer.dir / "hellos").find('\n')));
    EXPECT_EQ(hello["kind"], "hello");
    EXPECT_EQ(hello["app"], "varnoli");
    EXPECT_THAT(readFile(home.home / "peers.json"), testing::HasSubstr("remote-desk-7"));

    // The peer dies: the instance backs off, connects again and the new connection's copy arrives.
    ASSERT_EQ(::kill(std::stoi(lastLine(readFile(peer.dir / "connections"))), SIGKILL), 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return newestDeliveredConnection(home) > first; }, std::chrono::seconds(60)))
        << readFile(home.logFile);
    std::string log = readFile(home.logFile);
    EXPECT_TRUE(log.find("relay: ssh exited status=") != std::string::npos ||
                log.find("relay: channel closed") != std::string::npos)
        << log;
    EXPECT_EQ(instance.stop(), 0);
}

TEST(RelayEndToEnd, AHostileHostSettingRunsNothing) {
    test::SshPeer peer(peerScript);
    VarnoliHome home;
    const fs::path witness = home.dir / "proxy-ran";
    writeSettings(home, {{"relayEnabled", true}, {"remotePasteHost", "-oProxyCommand=touch " + witness.string()}});
    auto argv = inPrivateHome(peer);
    BackgroundVarnoli instance(home, std::vector<std::string>(argv.begin() + 1, argv.end()), {}, argv[0]);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    ASSERT_TRUE(home.waitForLog("relay: the host setting is invalid (begins with \"-\"), not connecting"))
        << readFile(home.logFile);
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_FALSE(fs::exists(peer.dir / "connections"));
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
