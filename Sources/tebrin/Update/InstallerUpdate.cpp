#include "tebrin/Update/InstallerUpdate.h"

#include "Platform/AppBundle.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/Foundations/PlistValue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Update/UpdateKey.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t maxInfoBytes = 64 * 1024;
constexpr std::uintmax_t maxDigestsBytes = 16 * 1024 * 1024;

std::optional<std::string> readSmallFile(const fs::path& file, std::uintmax_t limit) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= limit) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return bytes;
}

// Every regular file below `root` as a relative path; false when anything else than folders and
// regular files is met (a link, a device, a socket), so nothing is ever followed.
bool listFiles(const fs::path& root, const fs::path& relative, std::vector<std::string>& files, int depth = 0) {
    if (depth > 64) return false;
    DIR* dir = ::opendir((root / relative).c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path child = relative / name;
        struct stat info {};
        if (::lstat((root / child).c_str(), &info) != 0) ok = false;
        else if (S_ISDIR(info.st_mode)) ok = listFiles(root, child, files, depth + 1);
        else if (S_ISREG(info.st_mode)) files.push_back(child.string());
        else ok = false;
        if (!ok) break;
    }
    ::closedir(dir);
    return ok;
}

// A relative path of plain names: no leading "/", no empty, "." or ".." component.
bool isPlainRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    std::istringstream in(path);
    for (std::string part; std::getline(in, part, '/');)
        if (part.empty() || part == "." || part == "..") return false;
    return path.back() != '/';
}

bool verifyEd25519(const std::string& publicKey, const std::string& message, const std::string& signature) {
    return libcrypto::verifyEd25519(publicKey, message, signature);
}

// Copies folders and regular files (with their permission bits); refuses anything else.
void copyTree(const fs::path& from, const fs::path& to, int depth = 0) {
    if (depth > 64) throw InstallerUpdate::Failure(InstallerUpdate::Failure::Kind::copyFailed, "copyFailed(1)");
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        auto status = entry.symlink_status();
        fs::path target = to / entry.path().filename();
        if (fs::is_directory(status)) {
            copyTree(entry.path(), target, depth + 1);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target);
        } else {
            throw InstallerUpdate::Failure(InstallerUpdate::Failure::Kind::copyFailed, "copyFailed(1)");
        }
        fs::permissions(target, status.permissions() & fs::perms::mask);
    }
}

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const fs::path& bundle) {
    auto bytes = readSmallFile(bundle / relativePath, maxInfoBytes);
    if (!bytes) return std::nullopt;
    nlohmann::json object = BoundedJson::parse(*bytes);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    return BundleInfo{text("CFBundleIdentifier"), text("CFBundleShortVersionString"), text("CFBundleVersion"),
                      text("CFBundleExecutable")};
}

std::optional<int64_t> BundleInfo::buildNumber() const {
    // Whole text only: no blanks around it, which the lenient preference reading would allow.
    if (!build || build->empty() || build->front() == ' ' || build->back() == ' ') return std::nullopt;
    return PlistValue::integer(nlohmann::json(*build));
}

std::optional<RunningApp> RunningApp::current() {
    auto prefix = app_bundle::installedPrefix();
    if (!prefix) return std::nullopt;
    RunningApp app;
    app.bundle = *prefix;
    app.info = BundleInfo::read(*prefix).value_or(BundleInfo{});
    app.publicKey = builtInUpdatePublicKey();
    return app;
}

namespace InstallerUpdate {

bool canReplaceRunningApp(const std::optional<RunningApp>& running) {
    if (!running) return false;
    return ::access(running->bundle.parent_path().c_str(), W_OK) == 0;
}

bool isSignedLikeRunningApp(const fs::path& bundle, const std::string& publicKey) {
    auto reject = [&](const std::string& why) {
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "installer: " + bundle.filename().string() + " does not match our signature (" + why + ")");
        return false;
    };
    if (publicKey.empty()) return reject("this build has no update key");
    auto digests = readSmallFile(bundle / digestsPath, maxDigestsBytes);
    auto signature = readSmallFile(bundle / signaturePath, 64);
    if (!digests || !signature) return reject("no signature");
    if (!verifyEd25519(publicKey, *digests, *signature)) return reject("bad signature");
    std::map<std::string, std::string> listed;
    std::istringstream lines(*digests);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 67 || line.substr(64, 2) != "  ") return reject("malformed digest list");
        std::string path = line.substr(66);
        if (!isPlainRelativePath(path) || !listed.emplace(path, line.substr(0, 64)).second)
            return reject("bad path in digest list");
    }
    std::vector<std::string> files;
    if (!listFiles(bundle, "", files)) return reject("a link or special file");
    size_t signatureFiles = 0;
    for (const auto& file : files) {
        if (file == digestsPath || file == signaturePath) {
            ++signatureFiles;
            continue;
        }
        auto it = listed.find(file);
        if (it == listed.end()) return reject("unlisted file " + file);
        auto digest = sha256(bundle / file);
        if (!digest || *digest != it->second) return reject("digest of " + file);
    }
    if (files.size() - signatureFiles != listed.size()) return reject("a listed file is missing");
    return true;
}

fs::path stagingFolder(const fs::path& runningBundle) {
    return runningBundle.parent_path() / ("." + runningBundle.filename().string() + ".update");
}

Staged stage(const fs::path& source, const std::optional<RunningApp>& running) {
    if (!canReplaceRunningApp(running)) throw Failure(Failure::Kind::notReplaceable, "notReplaceable");
    const fs::path folder = stagingFolder(running->bundle);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    Staged staged{folder, folder / source.filename(), running->bundle, ""};
    try {
        staged.nonce = *canonicalUUID(newUUID());
        fs::path nonceFile = folder / ".helper-nonce";
        {
            std::ofstream out(fs::path(nonceFile.string() + ".tmp"), std::ios::binary | std::ios::trunc);
            out << staged.nonce;
            if (!out.flush()) throw Failure(Failure::Kind::copyFailed, "copyFailed(1)");
        }
        fs::rename(nonceFile.string() + ".tmp", nonceFile);
        copyTree(source, staged.newBundle);
        if (!isSignedLikeRunningApp(staged.newBundle, running->publicKey))
            throw Failure(Failure::Kind::untrusted, "untrusted");
    } catch (...) {
        fs::remove_all(folder, ignored);
        throw;
    }
    return staged;
}

void swapAndRelaunch(const Staged& staged, InstallerCleanupOption cleanup,
                     const std::optional<DiskImage::MountedImage>& mountedInstaller, const RunningApp& running,
                     const std::function<void()>& terminate) {
    const fs::path executable = running.bundle / "bin" / running.info.executable.value_or("varnoli");
    InstallerHelperRequest request;
    request.parentPID = static_cast<int32_t>(::getpid());
    request.newBundlePath = staged.newBundle.string();
    request.targetPath = staged.target.string();
    request.stagingPath = staged.stagingDirectory.string();
    request.cleanup = cleanup;
    request.nonce = staged.nonce;
    if (cleanup != InstallerCleanupOption::leave && mountedInstaller) {
        request.mountPath = mountedInstaller->volume.string();
        request.imagePath = mountedInstaller->image.string();
        request.deviceID = mountedInstaller->device;
    }
    std::vector<std::string> words = {executable.string(), "installer-helper"};
    for (auto& word : request.arguments()) words.push_back(word);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        appLog().log(LogLevel::error, std::string("installer: failed to spawn the swap: ") + std::strerror(error));
        std::error_code ignored;
        fs::remove_all(staged.stagingDirectory, ignored);
        throw Failure(Failure::Kind::spawnFailed, "spawnFailed");
    }
    if (terminate) terminate();
}

std::optional<std::string> sha256(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    libcrypto::Sha256 hash;
    std::vector<char> buffer(1048576);
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) hash.update(std::string_view(buffer.data(), size_t(got)));
    ::close(fd);
    if (got < 0) return std::nullopt;  // a file that cannot be read whole has no digest
    return hash.hexDigest();
}

}  // namespace InstallerUpdate
}  // namespace varnoli
