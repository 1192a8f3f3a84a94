#include "EndToEnd/VarnoliProcess.h"
#include "Support/FailingFolders.h"
#include "Support/Xvfb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

struct Answer {
    std::string status;
    json body;
};

Answer curl(const std::string& socket, const std::string& method, const std::string& target) {
    auto result = runProgram({"/usr/bin/curl", "-s", "-w", "\n%{http_code}", "--unix-socket", socket, "-X", method,
                              "http://localhost" + target});
    const size_t newline = result.out.rfind('\n');
    if (newline == std::string::npos) return {};
    return {result.out.substr(newline + 1), json::parse(result.out.substr(0, newline), nullptr, false)};
}

// The real program with its data folder on a disk that fills up: a copy made on the desktop
// meanwhile stays in the history, the API says its write was not saved and why, and once there is
// room the next write saves everything, so that the next start finds it.
TEST(StorageFull, CopiesMadeWhileTheDiskIsFullAreSavedOnceThereIsRoom) {
    if (!Xvfb::installed() || !programInstalled("xclip")) GTEST_SKIP() << "Xvfb or xclip is not installed";
    VarnoliHome varnoli;
    SmallDisk disk(varnoli.home);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "); the API's storage tests cover the same path with an injected failure";
    // The audit log keeps room of its own: every request is audited before it is answered, and a
    // history request whose line cannot be written is refused, which is not what this test is about.
    ASSERT_TRUE(disk.reserveAtEnd(varnoli.home / "api-audit.jsonl", 128 * 1024)) << std::strerror(errno);
    fs::create_directories(varnoli.dir / "config" / "varnoli");
    writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"apiEnabled": true})");
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    const std::string api = (varnoli.home / "api.sock").string();
    const fs::path store = varnoli.home / "history.jsonl";
    {
        BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}});
        ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
        ASSERT_TRUE(waitUntilServing(api)) << instance.standardError();
        BackgroundProgram first({"xclip", "-quiet", "-selection", "clipboard"}, "copied with room to spare");
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return readFile(store).find("room to spare") != std::string::npos; }));

        disk.fill();
        BackgroundProgram second({"xclip", "-quiet", "-selection", "clipboard"}, "copied on a full disk");
        ASSERT_TRUE(varnoli.waitForLog("history.jsonl write failed: No space left on device"));
        std::string uid;
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            for (const json& item : curl(api, "GET", "/v1/history").body.value("items", json::array()))
                if (item.value("preview", "") == "copied on a full disk") uid = item.value("uid", "");
            return !uid.empty();
        })) << "the copy is in the history while the disk is full";

        Answer pin = curl(api, "PUT", "/v1/history/" + uid + "/pin");
        EXPECT_EQ(pin.status, "507");
        EXPECT_EQ(pin.body["error"]["code"], "storage_full");
        EXPECT_THAT(pin.body["error"]["message"].get<std::string>(), HasSubstr("No space left on device"));
        EXPECT_THAT(readFile(store), testing::Not(HasSubstr("full disk")));

        disk.free();
        EXPECT_EQ(curl(api, "PUT", "/v1/history/" + uid + "/pin").status, "200");
        EXPECT_EQ(instance.stop(), 0);
    }
    const std::string saved = readFile(store);
    EXPECT_THAT(saved, HasSubstr(R"("text":"copied with room to spare")"));
    EXPECT_THAT(saved, HasSubstr(R"("text":"copied on a full disk")"));
    EXPECT_THAT(saved, HasSubstr(R"("pin":)"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
