// Rows sent over a real ssh to a private sshd, whose forced command is a receiver script that keeps
// what arrived: the header, each target's bytes, and the command line the client asked for.
#include "Platform/ImageCodec.h"
#include "Support/SshPeer.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Remote/RemotePaste.h"
#include "tebrin/Settings/Config.h"

#include <QCoreApplication>
#include <QImage>
#include <QBuffer>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using namespace std::string_literals;

const char* receiver = R"(#!/usr/bin/python3
import hashlib, json, os, sys
d = os.environ["PEER_DIR"]
n = len([x for x in os.listdir(d) if x.startswith("recv-")])
out = os.path.join(d, "recv-%d" % n)
os.mkdir(out)
open(os.path.join(out, "command"), "w").write(os.environ.get("SSH_ORIGINAL_COMMAND", ""))
inp = sys.stdin.buffer
header = inp.readline()
open(os.path.join(out, "header"), "wb").write(header)
targets = json.loads(header)["targets"]
answerFile = os.path.join(d, "answer")
answer = open(answerFile).read().strip() if os.path.exists(answerFile) else "need"
if answer == "silent":
    inp.read()  # says nothing until this side gives up
    sys.exit(0)
sys.stdout.write(answer + "\n"); sys.stdout.flush()
good = True
if answer == "need":
    os.mkdir(os.path.join(out, "targets"))
    for t in targets:
        data = inp.read(t["bytes"])
        good = good and hashlib.sha256(data).hexdigest() == t["sha256"] and len(data) == t["bytes"]
        open(os.path.join(out, "targets", t["name"]), "wb").write(data)
open(os.path.join(out, "rest"), "wb").write(inp.read())
if answer in ("need", "have"):
    print("ok received" if good else "failed digest", flush=True)
)";

class RemotePasteTest : public testing::Test {
protected:
    RemotePasteTest() : peer(receiver) {
        config.remotePasteEnabled = true;
        config.remotePasteHost = test::SshPeer::host;
        environment.settings = [this] { return config; };
        environment.blobsDir = (scratch / "blobs").string();
        environment.sshProgram = peer.sshWrapper.string();
    }

    // Sends and waits for the completion; also checks that no second one follows.
    RemotePaste::SendOutcome sendAndWait(const ClipEntry& row, bool inject) {
        auto outcome = std::make_shared<std::promise<RemotePaste::SendOutcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        bool started = RemotePaste::paste(row, inject, [outcome, calls](const RemotePaste::SendOutcome& o) {
            if (calls->fetch_add(1) == 0) outcome->set_value(o);
        }, environment);
        EXPECT_TRUE(started);
        if (!started) return {};
        auto future = outcome->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        lastCalls = calls;
        return future.get();
    }
    fs::path received(int n = 0) const { return peer.dir / ("recv-" + std::to_string(n)); }
    nlohmann::json header(int n = 0) const { return nlohmann::json::parse(readFile(received(n) / "header")); }

    test::SshPeer peer;
    test::TempDir scratch;
    Config config;
    RemotePaste::Environment environment;
    std::shared_ptr<std::atomic<int>> lastCalls;
};

ClipEntry textRow(const std::string& body) {
    ClipEntry row;
    row.kind = "text";
    row.text = body;
    row.cid = ContentID::text(body);
    row.uid = "u-1";
    return row;
}

std::string logText() {
    appLog().flush();
    return readFile(appLog().fileURL());
}

TEST_F(RemotePasteTest, TextArrivesByteForByteWithTheConfiguredCommand) {
    const std::string body = "line one\nzwei \xE2\x80\x94 drei\r\n\x01 end";
    auto outcome = sendAndWait(textRow(body), true);
    EXPECT_EQ(outcome, (RemotePaste::SendOutcome{RemotePaste::SendOutcome::Kind::ok, "received"}));
    EXPECT_EQ(readFile(received() / "targets" / "body.txt"), body);
    EXPECT_EQ(readFile(received() / "rest"), "");
    EXPECT_EQ(readFile(received() / "command"), Config::defaultRemotePasteCommand);
    auto h = header();
    EXPECT_EQ(h["kind"], "text");
    EXPECT_EQ(h["cid"], ContentID::text(body));
    EXPECT_EQ(h["paste"], true);
    EXPECT_EQ(h["targets"][0]["mime"], "text/plain;charset=utf-8");
    EXPECT_EQ(h["targets"][0]["bytes"], body.size());
    EXPECT_EQ(lastCalls->load(), 1);
}

TEST_F(RemotePasteTest, ImageRowsSendTheStoredPNGOrAPNGMadeFromTIFF) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QImage image(3, 2, QImage::Format_RGBA8888);
    image.fill(QColor(10, 200, 30));
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes.toStdString();
    };
    const std::string png = encoded("PNG"), tiff = encoded("TIFF");
    ASSERT_FALSE(tiff.empty());
    auto store = [&](const std::vector<std::pair<std::string, std::string>>& representations) {
        ClipEntry row;
        row.kind = "image";
        row.cid = ContentID::image(representations);
        row.uid = "u-img";
        row.types = std::vector<std::string>{};
        fs::path folder = scratch / "blobs" / ContentID::shortId(row.cid);
        fs::create_directories(folder);
        for (const auto& [type, bytes] : representations) {
            std::ofstream(folder / type, std::ios::binary) << bytes;
            row.types->push_back(type);
        }
        return row;
    };

    EXPECT_EQ(sendAndWait(store({{"public.tiff", tiff}, {"public.png", png}}), false).kind, RemotePaste::SendOutcome::Kind::ok);
    EXPECT_EQ(readFile(received(0) / "targets" / "image.png"), png);
    EXPECT_EQ(header(0)["kind"], "image");
    EXPECT_EQ(header(0)["paste"], false);

    EXPECT_EQ(sendAndWait(store({{"public.tiff", tiff}}), false).kind, RemotePaste::SendOutcome::Kind::ok);
    EXPECT_EQ(header(1)["targets"][0]["mime"], "image/png");
    auto decoded = image_codec::decode(readFile(received(1) / "targets" / "image.png"));
    ASSERT_EQ(decoded.status, image_codec::DecodeStatus::decoded);
    EXPECT_EQ(decoded.image.width, 3);
    EXPECT_EQ(decoded.image.height, 2);
}

TEST_F(RemotePasteTest, FilesKeepTheirBytesAndGetUniqueNames) {
    fs::create_directories(scratch / "one");
    fs::create_directories(scratch / "two");
    std::string first(3 * 1024 * 1024 + 17, 'a'), second = "second\0file"s;  // more than one slice
    for (size_t i = 0; i < first.size(); i += 4099) first[i] = char(i % 251);
    std::ofstream(scratch / "one" / "a.txt", std::ios::binary) << first;
    std::ofstream(scratch / "two" / "a.txt", std::ios::binary) << second;
    ClipEntry row;
    row.kind = "file";
    row.uid = "u-files";
    row.cid = "sha256:" + std::string(64, 'c');
    row.files = std::vector<ClipEntry::FileElement>{{"a.txt", {}, {}, (scratch / "one" / "a.txt").string()},
                                                     {"gone", {}, {}, (scratch / "gone.txt").string()},
                                                     {"a.txt", {}, {}, (scratch / "two" / "a.txt").string()}};
    EXPECT_EQ(sendAndWait(row, true).kind, RemotePaste::SendOutcome::Kind::ok);
    auto h = header();
    ASSERT_EQ(h["targets"].size(), 2u);
    EXPECT_EQ(h["kind"], "file");
    EXPECT_EQ(h["targets"][1]["name"], "a-2.txt");
    EXPECT_EQ(readFile(received() / "targets" / "a.txt"), first);
    EXPECT_EQ(readFile(received() / "targets" / "a-2.txt"), second);

    // A peer that already has the content gets no bytes, and its outcome is still read.
    std::ofstream(peer.dir / "answer") << "have";
    EXPECT_EQ(sendAndWait(row, true), (RemotePaste::SendOutcome{RemotePaste::SendOutcome::Kind::ok, "received"}));
    EXPECT_EQ(readFile(received(1) / "rest"), "");
}

TEST_F(RemotePasteTest, RefusalsAndFailuresEndWithOneCompletion) {
    using K = RemotePaste::SendOutcome::Kind;
    std::ofstream(peer.dir / "answer") << "refused busy now";
    EXPECT_EQ(sendAndWait(textRow("x"), false), (RemotePaste::SendOutcome{K::failed, "busy"}));
    std::ofstream(peer.dir / "answer") << "what";
    EXPECT_EQ(sendAndWait(textRow("x"), false), (RemotePaste::SendOutcome{K::failed, "no-response"}));
    fs::remove(peer.dir / "answer");

    // A file that shrank after it was scanned stops the exchange instead of shifting bytes.
    std::ofstream(scratch / "f.bin", std::ios::binary) << std::string(1000, 'f');
    ClipEntry row;
    row.kind = "file";
    row.uid = "u-f";
    row.cid = "sha256:" + std::string(64, 'd');
    row.files = std::vector<ClipEntry::FileElement>{{"f.bin", {}, {}, (scratch / "f.bin").string()}};
    auto payload = RemotePaste::payload(row, true, environment);
    ASSERT_TRUE(payload);
    std::ofstream(scratch / "f.bin", std::ios::binary | std::ios::trunc) << "short";
    auto outcome = std::make_shared<std::promise<RemotePaste::SendOutcome>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto collect = [outcome, calls](const RemotePaste::SendOutcome& o) {
        if (calls->fetch_add(1) == 0) outcome->set_value(o);
    };
    ASSERT_TRUE(RemotePaste::send(*payload, true, collect, environment));
    auto future = outcome->get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(future.get(), (RemotePaste::SendOutcome{K::failed, "source-changed"}));

    // An ssh that cannot start still ends the send.
    environment.sshProgram = (scratch / "no-such-ssh").string();
    auto failed = std::make_shared<std::promise<RemotePaste::SendOutcome>>();
    ASSERT_TRUE(RemotePaste::paste(textRow("y"), false, [failed](const RemotePaste::SendOutcome& o) { failed->set_value(o); },
                                   environment));
    auto failedFuture = failed->get_future();
    ASSERT_EQ(failedFuture.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(failedFuture.get(), (RemotePaste::SendOutcome{K::failed, "ssh-failed-to-start"}));
    EXPECT_EQ(calls->load(), 1);
}

TEST_F(RemotePasteTest, APeerThatStallsIsGivenUp) {
    // The peer takes the header and then neither answers nor reads: the idle watchdog ends ssh.
    std::ofstream(peer.dir / "answer") << "silent";
    environment.idleTimeoutSeconds = 1;
    EXPECT_EQ(sendAndWait(textRow("x"), false), (RemotePaste::SendOutcome{RemotePaste::SendOutcome::Kind::failed, "no-response"}));
    EXPECT_NE(logText().find("remote paste: idle for 1s, giving up"), std::string::npos);
    EXPECT_EQ(lastCalls->load(), 1);
}

TEST_F(RemotePasteTest, HostileSettingsRunNothing) {
    const fs::path witness = scratch / "ran";
    const std::string hosts[] = {"-oProxyCommand=touch " + witness.string(), "testpeer -oProxyCommand=x", "test\npeer",
                                 std::string("test\0peer", 9), "-"};
    int calls = 0;
    for (const std::string& host : hosts) {
        config.remotePasteHost = host;
        EXPECT_FALSE(RemotePaste::paste(textRow("x"), false, [&](const RemotePaste::SendOutcome&) { ++calls; }, environment));
    }
    config.remotePasteHost = test::SshPeer::host;
    config.remotePasteCommand = "receive\ntouch " + witness.string();
    EXPECT_FALSE(RemotePaste::paste(textRow("x"), false, [&](const RemotePaste::SendOutcome&) { ++calls; }, environment));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_FALSE(fs::exists(received()));
    EXPECT_NE(logText().find("remote paste: the host setting is invalid (begins with \"-\"), not sending"), std::string::npos);
    EXPECT_NE(logText().find("remote paste: the receiver command holds a control character, not sending"), std::string::npos);

    // Rows that are not sent at all: lost at a migration, or no host.
    ClipEntry lost = textRow("x");
    lost.cid = StoreMigration::unresolvedCID("text", lost.uid);
    EXPECT_FALSE(RemotePaste::paste(lost, false, nullptr, environment));
    config.remotePasteHost.clear();
    EXPECT_FALSE(RemotePaste::paste(textRow("x"), false, nullptr, environment));
    EXPECT_FALSE(RemotePaste::isConfigured(config));
}

TEST(RemotePasteTarget, RemoteDesktopClientsInFront) {
    Config config;
    config.remotePasteEnabled = true;
    config.remotePasteHost = "peer";
    EXPECT_TRUE(RemotePaste::appliesTo("org.remmina.Remmina", config));
    EXPECT_TRUE(RemotePaste::appliesTo("com.microsoft.rdc.macos", config));
    EXPECT_FALSE(RemotePaste::appliesTo("rustdesk", config));  // its switch is off by default
    config.remotePasteRustDeskEnabled = true;
    EXPECT_TRUE(RemotePaste::appliesTo("RustDesk", config));
    EXPECT_FALSE(RemotePaste::appliesTo("org.gnome.TextEditor", config));
    EXPECT_FALSE(RemotePaste::appliesTo(std::nullopt, config));
    config.remotePasteHost.clear();
    EXPECT_FALSE(RemotePaste::appliesTo("org.remmina.Remmina", config));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
