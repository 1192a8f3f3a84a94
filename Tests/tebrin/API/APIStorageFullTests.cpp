#include "MCPTestServer.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/mount.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// How the data folder stops taking writes: filled up on a tiny file system of its own, or with
// history.jsonl turned into a folder that the write cannot replace (the fallback where mounting
// is not allowed, and the path of every error other than a full disk).
enum class Fault { diskFull, otherError };

// The server of a data folder whose writes the test breaks and mends: HTTP writes through curl
// on the socket (this thread serves as the main thread), MCP tool calls through the route.
class APIStorageFault : public test::MCPServerTest, public ::testing::WithParamInterface<Fault> {
public:
    bool mounted = false;
    // The audit log lives apart from the broken folder: a refused audit refuses every request
    // before its route is reached, and it is the routes' answers that are tested here.
    test::TempDir auditFolder;

    std::filesystem::path auditPath() const override { return auditFolder / "api-audit.jsonl"; }

    void SetUp() override {
        if (GetParam() == Fault::diskFull) {
            if (::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
                GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                             << "); the other-error case covers the same path";
            mounted = true;
        }
        useRows({textRow("t-plain", "deploy notes", 1767225200), textRow("t-other", "groceries", 1767225100)});
        pasteboard = &board;
        revealPrompt = &prompt;
        startServer();
        setSettings({true, true, true, true});
    }

    void TearDown() override {
        test::MCPServerTest::TearDown();
        server.reset();
        auditLog.reset();
        history.reset();
        if (mounted) ::umount2(home.path().c_str(), MNT_DETACH);
    }

    void breakStorage() {
        if (GetParam() == Fault::otherError) {
            fs::remove(home / "history.jsonl");
            fs::create_directories(home / "history.jsonl" / "in-the-way");
            return;
        }
        int fd = ::open((home / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    void mendStorage() {
        if (GetParam() == Fault::otherError) fs::remove_all(home / "history.jsonl");
        else fs::remove(home / "filler");
    }

    // The status and body of one request made with curl.
    std::pair<int, json> curl(const std::string& method, const std::string& target, const std::string& body = "") {
        std::vector<std::string> arguments{"/usr/bin/curl", "-s",    "--unix-socket", socketPath(),
                                           "-X",            method, "-w",            "\n%{http_code}"};
        if (!body.empty()) arguments.insert(arguments.end(), {"-H", "Content-Type: application/json", "-d", body});
        arguments.push_back("http://localhost" + target);
        auto running = std::async(std::launch::async, [arguments] { return test::runProgram(arguments); });
        auto done = [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        for (int round = 0; round < 3000 && !done(); ++round) mainQueue.runUntil(done, std::chrono::milliseconds(10));
        auto result = running.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const size_t newline = result.out.rfind('\n');
        if (newline == std::string::npos) return {0, nullptr};
        return {std::stoi(result.out.substr(newline + 1)), json::parse(result.out.substr(0, newline), nullptr, false)};
    }

    // The rows a fresh start of the store would find, as text, with "*" for a favourite.
    std::vector<std::string> rowsAfterRestart() {
        History::Options options;
        options.dataFolder = home.path();
        options.clock = &clock;
        History reopened(options);
        std::vector<std::string> rows;
        for (const ClipEntry& row : reopened.recent()) rows.push_back(row.text.value_or("") + (row.pin ? "*" : ""));
        return rows;
    }
};

TEST_P(APIStorageFault, AWriteThatCannotBeSavedIsAnErrorAndTheNextWriteSavesEveryChange) {
    const bool full = GetParam() == Fault::diskFull;
    const std::string reason = full ? "No space left on device" : "Is a directory";
    breakStorage();

    auto [status, body] = curl("PUT", "/v1/history/t-other/pin");
    EXPECT_EQ(status, full ? 507 : 500);
    EXPECT_EQ(body["error"]["code"], full ? "storage_full" : "not_saved");
    EXPECT_EQ(body["error"]["message"],
              full ? "the storage is full (No space left on device), so the history could not be saved; the change "
                     "is kept in memory and saved with the next write that succeeds"
                   : "the history could not be saved (Is a directory); the change is kept in memory and saved with "
                     "the next write that succeeds");
    EXPECT_THAT(log(), HasSubstr("[ERROR] history.jsonl write failed: " + reason));

    std::string toolText = toolErrorText("clipboard_pin_add_text", {{"text", "a favourite"}});
    EXPECT_THAT(toolText, HasSubstr(full ? "Varnoli's storage is full (No space left on device)"
                                         : "Varnoli could not save the clipboard history (Is a directory)"));
    EXPECT_THAT(toolText, HasSubstr("The change is kept in memory"));
    EXPECT_THAT(toolErrorText("clipboard_delete", {{"uid", "t-plain"}}), HasSubstr(reason));

    // A copy would become a row that cannot be kept: nothing goes on the clipboard.
    PasteboardItem before;
    before.dataByType[pasteboard_type::utf8PlainText] = "before";
    board.write({before});
    std::tie(status, body) = curl("POST", "/v1/clipboard", R"({"text":"from an agent"})");
    EXPECT_EQ(status, full ? 507 : 500);
    EXPECT_THAT(body["error"]["message"].get<std::string>(), HasSubstr(reason));
    EXPECT_THAT(body["error"]["message"].get<std::string>(), HasSubstr("; nothing was written"));
    EXPECT_THAT(toolErrorText("clipboard_copy", {{"text", "from an agent"}}),
                HasSubstr("Nothing was put on the clipboard"));
    EXPECT_EQ(board.string(), "before");

    // Once there is room, the next write saves the changes the errors reported, all of them.
    mendStorage();
    std::tie(status, body) = curl("POST", "/v1/clipboard", R"({"text":"from an agent"})");
    EXPECT_EQ(status, 200) << body.dump();
    EXPECT_EQ(board.string(), "from an agent");
    EXPECT_THAT(log(), HasSubstr("history: saved again"));
    EXPECT_THAT(rowsAfterRestart(), UnorderedElementsAre("groceries*", "a favourite*"));
}

INSTANTIATE_TEST_SUITE_P(Faults, APIStorageFault, ::testing::Values(Fault::diskFull, Fault::otherError),
                         [](const auto& info) { return info.param == Fault::diskFull ? "DiskFull" : "OtherError"; });

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
