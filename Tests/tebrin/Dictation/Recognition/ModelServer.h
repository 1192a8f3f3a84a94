/*
 * Makes a self-signed certificate, starts a Python child process with it, and builds the base
 * address from the port the child writes to a file. Tests fill the served folder, for which put
 * and randomBytes can supply the files, and pass url results to the code under test. The
 * requests.log in that same folder is what requests reads back.
 */
#pragma once
// A loopback HTTPS server for model downloads (model-server.py beside this file), its certificate
// trusted through CURL_CA_BUNDLE while the server lives, and the files it serves.
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnoli::test {

class ModelServer {
public:
    explicit ModelServer(const std::filesystem::path& dir) : folder(dir / "www") {
        std::filesystem::create_directories(folder);
        const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
        auto made = runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                      "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        authorities.emplace("CURL_CA_BUNDLE", cert);
        const std::string portFile = (dir / "port").string();
        pid = spawnBackground({"/usr/bin/python3", std::string(VARNOLI_RECOGNITION_FIXTURES) + "/model-server.py",
                                     folder.string(), cert, key, portFile},
                                    dir / "server.log");
        // Polls every 10 ms, for about 20 seconds at most, since the port is unknown until the
        // child writes it.
        for (int i = 0; i < 2000 && !std::filesystem::exists(portFile); ++i) ::usleep(10000);
        base = "https://127.0.0.1:" + readFile(portFile);
    }
    // Waiting after the signal reaps the child, so it has ended before the members, authorities
    // first, are destroyed.
    ~ModelServer() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& path) const { return base + "/" + path; }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::string all = std::filesystem::exists(folder / "requests.log") ? readFile(folder / "requests.log") : "";
        // Takes only lines ended by a newline: "a\nb" yields just "a".
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }

    std::filesystem::path folder;
    std::string base;
    pid_t pid = 0;
    // Optional because the certificate's path is known only inside the constructor.
    std::optional<ScopedEnv> authorities;
};

inline void put(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
}

// The same size and seed give the same bytes; each keeps the low eight bits of one draw.
inline std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

}  // namespace varnoli::test
