#pragma once
#include "Support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace varnoli::test {

// The loopback server of Tests/Platform/http-test-server.py: with TLS on 127.0.0.1 and a
// certificate of its own (trusted through CURL_CA_BUNDLE while it lives), or plain http on the
// address given.
class HttpTestServer {
public:
    explicit HttpTestServer(const std::filesystem::path& dir, std::optional<std::string> plainAddress = std::nullopt)
        : log(dir / "requests.log") {
        std::filesystem::create_directories(dir);
        const std::string script =
            (testSources() / "Platform" / "http-test-server.py").string();
        const std::string portFile = (dir / "port").string();
        std::vector<std::string> argv{"/usr/bin/python3", script};
        if (plainAddress) {
            argv.insert(argv.end(), {"plain", *plainAddress, portFile, log.string()});
        } else {
            certificate = dir / "cert.pem";
            const std::string key = (dir / "key.pem").string();
            auto made = runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate.string()});
            if (made.exitCode != 0) throw std::runtime_error("openssl: " + made.err);
            authorities.emplace("CURL_CA_BUNDLE", certificate.string());
            argv.insert(argv.end(), {"tls", certificate.string(), key, portFile, log.string()});
        }
        pid = spawnBackground(argv, dir / "server.out");
        for (int i = 0; i < 2000 && !std::filesystem::exists(portFile); ++i) ::usleep(10000);
        base = std::string(plainAddress ? "http://" + *plainAddress : "https://127.0.0.1") + ":" + readFile(portFile);
    }
    ~HttpTestServer() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::string requests() const { return std::filesystem::exists(log) ? readFile(log) : ""; }
    // The chat-completions requests, one JSON line each.
    std::string chatRequests() const {
        const auto file = std::filesystem::path(log.string() + ".chat");
        return std::filesystem::exists(file) ? readFile(file) : "";
    }
    // The contents the chat scenarios answer with, one per request (the last one repeated).
    void answerWith(const std::string& jsonList) const { writeFile(log.string() + ".content", jsonList); }
    // Lets the "gated" scenario answer.
    void release() const { writeFile(log.string() + ".release", ""); }

    std::filesystem::path log;
    std::filesystem::path certificate;
    std::string base;
    pid_t pid = 0;
    std::optional<ScopedEnv> authorities;
};

}  // namespace varnoli::test
