#include "APITestServer.h"

#include "TebrinAPI/API/AuditLog.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::APIServerTest;
using test::Client;
using test::readFile;
using test::TempDir;
using test::writeFile;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::string auditLine(int n) {
    AuditLog::Event event;
    event.ts = 1767225000 + n;
    event.method = "GET";
    event.path = "/v1/history/" + std::string(60, 'a') + "-" + std::to_string(n);
    event.status = 200;
    return AuditLog::line(event);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The file holds whole lines only: every one parses, and the last one ends the file.
void expectWholeLines(const fs::path& file) {
    std::string text = readFile(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
}

std::string logText() {
    appLog().flush();
    return readFile(appLog().fileURL());
}

// A disk that fills up while lines are written: `fill` takes the space, `release` gives it back.
// Lines that no longer fit leave nothing behind, the failure is logged once, and once there is
// room again the next line follows the last whole one. `checkLog`: whether the log file can show
// the failure (a file-size limit holds for the log as well, which is shared by the tests).
void writeUntilFullThenRecover(const fs::path& file, const std::function<void()>& fill,
                               const std::function<void()>& release, bool checkLog = true) {
    APIAudit audit(file);
    audit.write(auditLine(0));
    fill();
    for (int n = 1; n <= 60; ++n) audit.write(auditLine(n));  // about 7 KiB: well past the room left
    expectWholeLines(file);
    std::string reason;
    EXPECT_FALSE(audit.usable(reason)) << "the server refuses what it cannot audit";
    EXPECT_FALSE(reason.empty());
    const std::string whileFull = readFile(file);
    EXPECT_LT(whileFull.size(), 60 * auditLine(1).size());
    if (checkLog) {
        EXPECT_EQ(countOf(logText(), "api: cannot write audit log at " + file.string()), 1u);
    }

    release();
    EXPECT_TRUE(audit.write(auditLine(99)));
    EXPECT_TRUE(audit.usable(reason));
    expectWholeLines(file);
    EXPECT_EQ(readFile(file), whileFull + auditLine(99));
    if (checkLog) {
        EXPECT_EQ(countOf(logText(), "api: cannot write audit log at " + file.string()), 1u);  // logged once
    }
}

TEST(APIAudit, OnAFullFileSystemALineIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const fs::path mountPoint = dir / "small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the file-size limit test covers the short write";
    const fs::path filler = mountPoint / "filler";
    writeUntilFullThenRecover(
        mountPoint / "api-audit.jsonl",
        [&] {
            int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        },
        [&] { fs::remove(filler); });
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// Where no file system can be mounted, the file-size limit makes the same short write.
TEST(APIAudit, AtTheFileSizeLimitALineIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    writeUntilFullThenRecover(
        dir / "api-audit.jsonl",
        [&] {
            rlimit limited = before;
            limited.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        },
        [&] { ::setrlimit(RLIMIT_FSIZE, &before); }, false);
    ::setrlimit(RLIMIT_FSIZE, &before);
}

// A link or a pipe planted where the audit log belongs is not written through, nor waited on.
TEST(APIAudit, APlantedLinkOrPipeIsNeverOpened) {
    for (const char* planted : {"link", "pipe"}) {
        SCOPED_TRACE(planted);
        TempDir dir, elsewhere;
        const fs::path file = dir / "api-audit.jsonl";
        writeFile(elsewhere / "target", "theirs\n");
        if (std::string(planted) == "link") fs::create_symlink(elsewhere / "target", file);
        else ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

        APIAudit audit(file);
        audit.write(auditLine(1));
        audit.write(auditLine(2));

        EXPECT_EQ(readFile(elsewhere / "target"), "theirs\n");
        EXPECT_EQ(countOf(logText(), "api: cannot open audit log at " + file.string()), 1u);
    }
}

class APIAuditClosed : public APIServerTest {};

// The audit fails closed: while no line can be written, nothing of the history is served (the
// health check and the dictation state stay open), and once the log can be written again every
// request is served and audited as before.
TEST_F(APIAuditClosed, RequestsThatReachTheHistoryWaitForAnAuditLogThatCanBeWritten) {
    useRows({textRow("u1", "secret plans")});
    fs::create_directories(auditPath());  // a folder in the log's place: it cannot be opened
    startServer();
    auto get = [&](const std::string& target) {
        Client client(socketPath());
        client.send("GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        return client.readReply();
    };
    for (const char* target : {"/v1/history", "/v1/history/u1", "/v1/nothing"}) {
        SCOPED_TRACE(target);
        test::Reply refused = get(target);
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.json()["error"]["code"], "audit_unavailable");
        EXPECT_THAT(refused.body, HasSubstr("cannot be written (Is a directory)"));
        EXPECT_THAT(refused.body, testing::Not(HasSubstr("secret plans")));
    }
    EXPECT_EQ(get("/healthz").status, 200);
    EXPECT_NE(get("/v1/dictation/state").status, 503);

    fs::remove(auditPath());
    test::Reply served = get("/v1/history/u1");
    EXPECT_EQ(served.status, 200);
    EXPECT_THAT(served.body, HasSubstr("secret plans"));
    ASSERT_FALSE(auditLines().empty());
    EXPECT_EQ(auditLines().back()["path"], "/v1/history/u1");
}

class APIAuditOrder : public APIServerTest {};

// The request is audited before its answer goes out: a client that does not read a large answer
// still finds its request in the audit log.
TEST_F(APIAuditOrder, TheLineIsWrittenBeforeTheAnswer) {
    useRows({textRow("big", std::string(4 * 1024 * 1024, 'x'))});
    startServer();
    Client client(socketPath());
    client.send("GET /v1/history/big HTTP/1.1\r\nHost: x\r\n\r\n");

    bool audited = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !audited && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
        audited = fs::exists(auditPath()) && !readFile(auditPath()).empty();
    }
    EXPECT_TRUE(audited) << "the answer is still being sent, and nothing is audited yet";
    EXPECT_EQ(client.readReply().status, 200);
    ASSERT_EQ(auditLines().size(), 1u);
    EXPECT_EQ(auditLines()[0]["path"], "/v1/history/big");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
