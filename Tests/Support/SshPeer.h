#pragma once
// A private sshd on a loopback port with a host key and an authorised key of its own, whose forced
// command is a peer script of the test. Clients reach it as the host "testpeer" through the client
// configuration in `sshConfig`: either through `sshWrapper` (the real ssh with that configuration)
// or, for a program that runs /usr/bin/ssh itself, inside runInPrivateHome(), where the user's
// ~/.ssh is the fixture's own.
#include "Support/TestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoli::test {

class SshPeer {
public:
    static constexpr const char* host = "testpeer";

    // `peerScript` is the forced command's body (it starts with its own "#!" line).
    explicit SshPeer(const std::string& peerScript) {
        namespace fs = std::filesystem;
        fs::create_directories(home / ".ssh");
        ::chmod((home / ".ssh").c_str(), 0700);
        writeExecutable(dir / "peer", peerScript);
        run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "hostkey").string()});
        run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "id").string()});
        port = freeLoopbackPort();
        std::ofstream(dir / "authorized_keys") << "command=\"" << (dir / "peer").string() << "\",restrict "
                                               << readFile(dir / "id.pub");
        std::ofstream(dir / "sshd_config")
            << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (dir / "hostkey").string()
            << "\nPidFile " << (dir / "sshd.pid").string() << "\nAuthorizedKeysFile " << (dir / "authorized_keys").string()
            << "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               "PermitRootLogin prohibit-password\nLogLevel ERROR\n"
            // The forced command runs in the account's shell; bash started by sshd reads the
            // account's ~/.bashrc unless it is a nested shell (SHLVL), and a user's .bashrc (pyenv's
            // set-up here: ~2 s a connection) has no business in the peer. sshd takes only the first
            // SetEnv line, so both stand on it.
            << "SetEnv SHLVL=1 PEER_DIR=" << dir.path().string() << "\n";
        std::string hostKey = readFile(dir / "hostkey.pub");
        std::ofstream(dir / "known_hosts") << "[127.0.0.1]:" << port << " " << hostKey.substr(0, hostKey.rfind(' ')) << "\n";
        std::ofstream(sshConfig) << "Host " << host << "\n  HostName 127.0.0.1\n  Port " << port << "\n  User "
                                 << userName() << "\n  IdentityFile " << (dir / "id").string()
                                 << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << (dir / "known_hosts").string()
                                 << "\n  GlobalKnownHostsFile /dev/null\n  LogLevel ERROR\n";
        ::chmod(sshConfig.c_str(), 0600);
        writeExecutable(sshWrapper, "#!/bin/sh\nexec /usr/bin/ssh -F '" + sshConfig.string() + "' \"$@\"\n");
        start();
    }
    ~SshPeer() { stopServer(); }

    // Starts (or starts again) the server and waits until it accepts connections.
    void start() {
        // sshd run by root wants its privilege-separation folder; it gets one in a mount
        // namespace of its own rather than on the machine.
        std::string sshd = "/usr/sbin/sshd -D -e -f '" + (dir / "sshd_config").string() + "'";
        std::string line = ::getuid() == 0
                               ? "exec unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run && mkdir -m 755 "
                                 "/run/sshd && exec " + sshd + "'"
                               : "exec " + sshd;
        pid_ = spawnBackground({"/bin/sh", "-c", line}, dir / "sshd.log");
        VarnoliHomeWait([&] { return accepts(port); });
    }
    void stopServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // The argument vector that runs `argv` with the fixture's folder as the user's ~/.ssh.
    std::vector<std::string> inPrivateHome(const std::vector<std::string>& argv) const {
        std::string userHome = ::getuid() == 0 ? "/root" : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/");
        std::vector<std::string> out = {"unshare", ::getuid() == 0 ? "-m" : "-rm", "--propagation", "private", "/bin/sh",
                                        "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                        "sh", home.string(), userHome};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path sshConfig = home / ".ssh" / "config";
    std::filesystem::path sshWrapper = dir / "ssh";
    int port = 0;

private:
    template <typename Condition>
    static void VarnoliHomeWait(Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    static void writeExecutable(const std::filesystem::path& path, const std::string& body) {
        std::ofstream(path) << body;
        ::chmod(path.c_str(), 0755);
    }
    static std::string userName() {
        auto result = runProgram({"/usr/bin/id", "-un"});
        std::string name = result.out;
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        return name;
    }
    static void run(const std::vector<std::string>& argv) { runProgram(argv); }
    static bool accepts(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    pid_t pid_ = -1;
};

}  // namespace varnoli::test
