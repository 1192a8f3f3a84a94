#pragma once
// The dictation service of the tests (EndToEnd/Fixtures/brindlex-test-server.py) in a folder of
// its own, and the browser of the tests: an xdg-open that follows the sign-in's redirects with curl
// and keeps the page it ends on.
#include "Support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnoli::test {

class BrindlexTestService {
public:
    BrindlexTestService() {
        const auto script = testSources() / "EndToEnd" / "Fixtures" /
                            "brindlex-test-server.py";
        pid_ = spawnBackground({"/usr/bin/python3", script.string(), dir.path().string()}, dir / "server.out");
        for (int i = 0; i < 3000 && !std::filesystem::exists(dir / "port"); ++i) ::usleep(10000);
        origin = "http://127.0.0.1:" + readFile(dir / "port");
        writeBrowser();
    }
    ~BrindlexTestService() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    BrindlexTestService(const BrindlexTestService&) = delete;
    BrindlexTestService& operator=(const BrindlexTestService&) = delete;

    // Every event the service recorded so far, in order.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> all;
        std::istringstream lines(std::filesystem::exists(dir / "events.jsonl") ? readFile(dir / "events.jsonl") : "");
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) all.push_back(nlohmann::json::parse(line));
        return all;
    }
    std::vector<nlohmann::json> events(const std::string& kind) const {
        std::vector<nlohmann::json> found;
        for (auto& e : events())
            if (e["event"] == kind) found.push_back(e);
        return found;
    }
    // The answers the service gives from now on (see the script).
    void setMode(const nlohmann::json& mode) const {
        std::ofstream(dir / "mode.tmp") << mode.dump();
        std::filesystem::rename(dir / "mode.tmp", dir / "mode.json");
    }
    // The page the browser ended on (empty until it has one), and forgetting it.
    std::string page() const { return std::filesystem::exists(dir / "page.html") ? readFile(dir / "page.html") : ""; }
    void forgetPage() const { std::filesystem::remove(dir / "page.html"); }
    // The folder whose xdg-open is the browser: first on PATH.
    std::filesystem::path browserFolder() const { return dir / "bin"; }
    std::string pathWithBrowser() const { return browserFolder().string() + ":" + std::getenv("PATH"); }

    TempDir dir;
    std::string origin;

private:
    void writeBrowser() const {
        std::filesystem::create_directories(browserFolder());
        const auto opener = browserFolder() / "xdg-open";
        const std::string folder = dir.path().string();
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "# The browser of the tests: follows the redirects and keeps the last page.\n"
                                 "echo \"$1\" >> '" + folder + "/opened'\n"
                                 "( curl -s -L --max-redirs 5 -o '" + folder + "/page.tmp' \"$1\"; mv '" + folder +
                                     "/page.tmp' '" + folder + "/page.html' ) >/dev/null 2>&1 &\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    pid_t pid_ = -1;
};

}  // namespace varnoli::test
