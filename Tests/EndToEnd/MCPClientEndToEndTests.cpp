// The official MCP TypeScript SDK as a client of `varnoli mcp` against a running instance: the
// script in mcp-client/ connects, lists the tools, calls every tool that only reads and validates
// each structured result against the tool's output schema; a second script copies a masked entry
// while it searches, and the user declines the copy on the real panel.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/HistoryLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <future>
#include <sys/file.h>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::BackgroundVarnoli;
using test::VarnoliHome;

// The client's packages, installed once into the build tree and again only when the lock file
// changes. Tests that run side by side take turns: `npm ci` first empties node_modules, which
// would pull the packages from under a second install or a running proof.
std::optional<std::string> installClient(const fs::path& npm, const fs::path& target) {
    const fs::path source = VARNOLI_MCP_CLIENT_DIR;
    fs::create_directories(target);
    const int lockFd = ::open((target / ".install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) return "cannot lock " + (target / ".install-lock").string();
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lockFd};
    // A script another test is running stays whole: a changed file is put in place by a rename,
    // never rewritten where it stands (node read a half-copied proof.mjs once).
    for (const char* file : {"package.json", "package-lock.json", "proof.mjs", "copy-prompt.mjs"}) {
        const std::string wanted = test::readFile(source / file);
        if (fs::exists(target / file) && test::readFile(target / file) == wanted) continue;
        test::writeFile(target / (std::string(file) + ".new"), wanted);
        fs::rename(target / (std::string(file) + ".new"), target / file);
    }
    const fs::path stamp = target / "node_modules" / ".installed-lock";
    const std::string lock = test::readFile(source / "package-lock.json");
    if (fs::exists(stamp) && test::readFile(stamp) == lock) return std::nullopt;
    auto install = test::runProgram({npm.string(), "ci", "--no-audit", "--no-fund", "--prefix", target.string()});
    if (install.exitCode != 0) return "npm ci failed (" + std::to_string(install.exitCode) + "):\n" + install.out + install.err;
    test::writeFile(stamp, lock);
    return std::nullopt;
}

const std::string maskedUid = "0d6e9a44-4b7e-4f4c-8a51-5f3c2b1a0e9d";

ClipEntry textRow(const std::string& text, const std::string& uid, int64_t tsms) {
    ClipEntry row;
    row.kind = "text";
    row.cid = ContentID::text(text);
    row.text = text;
    row.tsms = tsms;
    row.owner = "owner";
    row.uid = uid;
    row.app = "Terminal";
    return row;
}

// A few rows, one of them a favourite and one masked as a credential, and the local API on.
void seed(const VarnoliHome& home) {
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    ClipEntry favourite = textRow("favourite snippet for the proof", "7c1f0f5e-2a4b-4c8d-9e0f-1a2b3c4d5e6f", now - 3000);
    favourite.pin = ClipEntry::Pin{};
    favourite.pin->displayName = "snippet";
    favourite.pin->key = "k-snippet";
    favourite.pin->rev = 1;
    favourite.pin->pos = "a";
    std::string lines;
    HistoryLine::encode(favourite, lines);
    HistoryLine::encode(textRow("ghp_abcdefghijklmnopqrstuvwxyz0123456789AB", maskedUid, now - 2000), lines);
    HistoryLine::encode(textRow("hello from the MCP proof", "b3a1c2d4-5e6f-4a7b-8c9d-0e1f2a3b4c5d", now - 1000), lines);
    fs::create_directories(home.home);
    test::writeFile(home.home / "history.jsonl", lines);
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", json{{"apiEnabled", true}}.dump());
}

TEST(MCPClientEndToEnd, TheOfficialClientReadsTheHistoryThroughTheBridge) {
    auto node = test::programPath("node");
    auto npm = test::programPath("npm");
    if (!node || !npm) GTEST_SKIP() << "node and npm are needed on PATH for the MCP client proof";
    const fs::path client = test::binDir().parent_path() / "mcp-client";
    if (auto failure = installClient(*npm, client)) FAIL() << *failure;

    VarnoliHome home;
    seed(home);
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilServing((home.home / "api.sock").string())) << instance.standardError();

    const std::string varnoli = (test::binDir() / "varnoli").string();
    auto proof = test::runProgram({*node, (client / "proof.mjs").string(), varnoli}, home.environment());
    EXPECT_EQ(proof.exitCode, 0) << proof.out << proof.err << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
}

test::ProgramResult xdotool(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    return test::runProgram(argv);
}

TEST(MCPClientEndToEnd, ACopyWaitingForTheUserHoldsOnlyItsOwnCall) {
    auto node = test::programPath("node");
    auto npm = test::programPath("npm");
    if (!node || !npm) GTEST_SKIP() << "node and npm are needed on PATH for the MCP client proof";
    for (const char* program : {"Xvfb", "xdotool"})
        if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    const fs::path client = test::binDir().parent_path() / "mcp-client";
    if (auto failure = installClient(*npm, client)) FAIL() << *failure;

    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    VarnoliHome home;
    seed(home);
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilServing((home.home / "api.sock").string())) << instance.standardError();

    const fs::path marker = home.dir / "searched";
    const std::string varnoli = (test::binDir() / "varnoli").string();
    auto proof = std::async(std::launch::async, [&] {
        return test::runProgram({*node, (client / "copy-prompt.mjs").string(), varnoli, maskedUid, marker.string()},
                                home.environment());
    });
    std::string panel;
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        panel = test::visibleWindowOfProcess(x.display(), instance.pid());
        return !panel.empty() && fs::exists(marker);
    })) << "the panel is up and the search answered: " << !panel.empty() << " " << fs::exists(marker);
    EXPECT_EQ(proof.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the copy waits for the user";

    xdotool({"windowfocus", "--sync", panel});
    xdotool({"key", "Return"});  // declines
    auto result = proof.get();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
