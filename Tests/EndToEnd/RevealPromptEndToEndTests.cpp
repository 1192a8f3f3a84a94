// The consent panel of the real running instance on a private X server: an agent's reveal of a
// masked row waits for the user, and Return on the panel declines it.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/HistoryLine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

const std::string credential = "ghp_abcdefghijklmnopqrstuvwxyz0123456789AB";
const std::string uid = "5f0c3a52-7d7e-4d3f-9a55-2b1f0c6e1a01";

test::ProgramResult xdotool(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    return test::runProgram(argv);
}

// The API switched on and one masked text row in the history, before the instance starts.
void seed(const VarnoliHome& home) {
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"apiEnabled": true})");
    ClipEntry row;
    row.kind = "text";
    row.text = credential;
    row.cid = ContentID::text(credential);
    row.tsms = 1'767'225'600'000;
    row.owner = "owner";
    row.uid = uid;
    std::string line;
    HistoryLine::encode(row, line);
    fs::create_directories(home.home);
    test::writeFile(home.home / "history.jsonl", line);
}

TEST(RevealPromptEndToEnd, AnAgentsRevealWaitsForThePanelAndReturnDeclinesIt) {
    for (const char* program : {"Xvfb", "xdotool", "curl"})
        if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    VarnoliHome home;
    seed(home);
    test::BackgroundVarnoli instance(home);
    const std::string apiSocket = (home.home / "api.sock").string();
    ASSERT_TRUE(test::waitUntilServing(apiSocket)) << instance.standardError();

    auto reveal = std::async(std::launch::async, [&] {
        return test::runProgram({"/usr/bin/curl", "-s", "-w", "\n%{http_code}", "-X", "POST", "--unix-socket", apiSocket,
                                 "http://localhost/v1/history/" + uid + "/reveal"});
    });
    std::string panel;
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        panel = test::visibleWindowOfProcess(x.display(), instance.pid());
        return !panel.empty();
    })) << instance.standardError();
    EXPECT_NE(xdotool({"getwindowgeometry", panel}).out.find("Geometry: 380x"), std::string::npos);
    EXPECT_EQ(test::runProgram({"/usr/bin/xprop", "-id", panel, "_NET_WM_DESKTOP"}).out,
              "_NET_WM_DESKTOP(CARDINAL) = 4294967295\n")
        << "the panel follows the user to every workspace";
    EXPECT_EQ(reveal.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "waits for the user";

    // The panel comes up without the keyboard; the user gives it the keyboard (a click) and presses Return.
    xdotool({"windowfocus", "--sync", panel});
    xdotool({"key", "Return"});
    auto answer = reveal.get();
    EXPECT_NE(answer.out.find("\"reveal_denied\""), std::string::npos) << answer.out;
    EXPECT_EQ(answer.out.substr(answer.out.rfind('\n') + 1), "403");
    EXPECT_EQ(answer.out.find(credential), std::string::npos);
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        return test::visibleWindowOfProcess(x.display(), instance.pid()).empty();
    })) << "the panel closed";
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
