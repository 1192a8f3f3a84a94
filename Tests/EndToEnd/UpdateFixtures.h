/*
 * Provides the raw material for update tests: an Ed25519 key pair, a miniature installed tree
 * signed with it, a local HTTPS feed server and a panel that records what it is shown. makeBundle
 * writes its files first and then calls signBundle, which hashes what is on disk at that moment,
 * so a later change to a file breaks the signature unless the test signs again. FeedServer waits
 * in its constructor for the server's port, which url() then builds on. FeedServer and
 * DetachAtExit clean up in their destructors, so declare them after the temporary directory they
 * work in.
 */
#pragma once
// What the updater's end-to-end tests share: a test signing key and a signed copy of a small program
// in the installed layout.
#include "Platform/DiskImages.h"
#include "Support/TestSupport.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "tebrin/Update/InstallerUpdatePanel.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace varnoli::update_test {
namespace fs = std::filesystem;
using namespace test;

// Makes a new random Ed25519 pair per object, so two TestKeys do not accept each other's
// signatures; tests use a second one as the wrong key. The public half is the 32 raw bytes, not
// PEM or Base64.
struct TestKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::string publicKey;
    TestKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                           EVP_PKEY_CTX_free);
        // Must start as null: keygen then allocates the key itself, and reset() below takes over
        // its ownership.
        EVP_PKEY* made = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &made);
        key.reset(made);
        publicKey.resize(32);
        // In and out: the call reads the room in the buffer from it and writes back the size used.
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(made, reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    }
    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // No digest is named because Ed25519 does its own hashing; OpenSSL refuses one here.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        std::string signature(64, '\0');
        size_t length = 64;
        // Ed25519 signs in a single call, with no update and final steps. Its signatures are 64
        // bytes long, so the buffer needs no sizing call first.
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};

inline void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    writeFile(file, bytes);
}

// Signs a copy as it stands: the digest list of all its files, and the list's signature.
inline void signBundle(const fs::path& bundle, const TestKey& key) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        // Paths are listed relative to the bundle, so the list still holds after the tree is
        // copied, mounted or moved.
        std::string relative = entry.path().lexically_relative(bundle).string();
        // The signature folder stays out: a list cannot hold its own digest, and signing a second
        // time must not pick up the results of the first.
        if (entry.is_regular_file() && relative.rfind("share/varnoli/Signature/", 0) != 0) files.push_back(relative);
    }
    // Directory iteration has no fixed order; sorting gives the same text for the same tree.
    std::sort(files.begin(), files.end());
    std::string digests;
    for (const auto& file : files) digests += *InstallerUpdate::sha256(bundle / file) + "  " + file + "\n";
    put(bundle / InstallerUpdate::digestsPath, digests);
    // Signs the very bytes just written as the list. File modes are in neither, so changing them
    // leaves the signature valid.
    put(bundle / InstallerUpdate::signaturePath, key.sign(digests));
}

// A small program in the installed layout that says which build started.
inline void makeBundle(const fs::path& bundle, const fs::path& mark, const TestKey& key, const std::string& build = "6") {
    // The mark's path is written into the script, so the program reports to the same file wherever
    // the bundle ends up. Build 6 leaves "6" and a newline there, which waitForMark compares.
    put(bundle / "bin/varnoli", "#!/bin/sh\necho " + build + " > '" + mark.string() + "'\n");
    fs::permissions(bundle / "bin/varnoli", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    put(bundle / BundleInfo::relativePath,
              R"({"CFBundleIdentifier":"jp.varnoli.app","CFBundleShortVersionString":"0.2.0",)"
              R"("CFBundleVersion":")" + build + R"(","CFBundleExecutable":"varnoli"})");
    // Comes last, since it hashes the files written above.
    signBundle(bundle, key);
}

// Detaches what is still mounted at the folders when the test leaves, on every path (a failed
// assertion returns early), so that no mount outlives its test and another test never meets it.
struct DetachAtExit {
    std::vector<fs::path> mountPoints;
    ~DetachAtExit() {
        // The result is dropped, because a test may have detached the folder itself by now.
        for (const auto& mountPoint : mountPoints) disk_images::detach(mountPoint);
    }
};

inline bool fuseAvailable() {
    return ::access("/dev/fuse", R_OK | W_OK) == 0 && fs::exists("/usr/bin/squashfuse") && fs::exists("/usr/bin/mksquashfs") &&
           fs::exists("/usr/bin/fusermount3");
}

// The feed server, started for one test and stopped with it.
class FeedServer {
public:
    explicit FeedServer(const fs::path& dir) : folder(dir / "www") {
        fs::create_directories(folder);
        const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
        // A self-signed certificate, which the client is told to accept through CURL_CA_BUNDLE.
        // The address stands in subjectAltName because the URL names the host by IP.
        auto made = runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                "-keyout", key, "-out", cert});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        ::setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
        const std::string script = std::string(VARNOLI_ENDTOEND_FIXTURES) + "/update-feed-server.py";
        const std::string portFile = (dir / "port").string();
        pid = spawnBackground({"/usr/bin/python3", script, folder.string(), cert, key, portFile}, dir / "server.log");
        EXPECT_GT(pid, 0);
        // The port file tells that the server is up. The wait is at most 2000 times 10 ms, about
        // 20 seconds.
        for (int i = 0; i < 2000 && !fs::exists(portFile); ++i) ::usleep(10000);
        base = "https://127.0.0.1:" + test::readFile(portFile);
    }
    ~FeedServer() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string& name) const { return base + "/" + name; }
    std::string requests() const { return readFile(folder / "requests.log"); }

    fs::path folder;
    std::string base;
    pid_t pid = 0;
};

using Kind = InstallerUpdatePanel::State::Kind;

class RecordingPanel final : public InstallerUpdatePanel {
public:
    void show(const State& state) override {
        shown.push_back(state.kind);
        failure = state.failure;
        open = true;
    }
    void close() override { open = false; }
    bool isOpen() const override { return open; }
    // Plays the user closing the panel, which calls onDismiss; close() does not. The panel already
    // counts as closed when the callback runs.
    void dismiss() {
        open = false;
        if (onDismiss) onDismiss();
    }
    // In the order shown, repeats included; close() and dismiss() leave it as it is.
    std::vector<Kind> shown;
    std::string failure;  // of the last state shown
    bool open = false;
};

}  // namespace varnoli::update_test
