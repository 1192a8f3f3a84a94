#include "tebrin/Update/InstallerUpdate.h"

#include "Platform/AppBundle.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/Foundations/PlistValue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Update/UpdateKey.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

[[noreturn]] void copyFailed() { throw InstallerUpdate::Failure(InstallerUpdate::Failure::Kind::copyFailed, "copyFailed(1)"); }

// The modes an installed copy gets, whatever the image says: the signature covers the bytes, not
// the modes, so a mode comes from the bytes alone. A program (a compiled one, or a script) may be
// run; nothing is set-id or writable by others.
constexpr mode_t folderMode = 0755, programMode = 0755, fileMode = 0644;

bool isProgram(std::string_view start) { return start.starts_with("\x7f" "ELF") || start.starts_with("#!"); }

// A new file with the bytes of `from` and the mode its bytes call for; never follows a link at
// either end.
void copyFile(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buffer(1048576);
    std::string start;
    while (ok) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (start.size() < 4) start.append(buffer.data(), std::min<size_t>(size_t(got), 4 - start.size()));
        ok = ::write(out, buffer.data(), size_t(got)) == got;
    }
    ok = ok && ::fchmod(out, isProgram(start) ? programMode : fileMode) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (!ok) copyFailed();
}

// Copies folders and regular files with the fixed modes; refuses anything else.
void copyTree(const fs::path& from, const fs::path& to, int depth = 0) {
    if (depth > 64 || ::mkdir(to.c_str(), 0700) != 0) copyFailed();
    for (const auto& entry : fs::directory_iterator(from)) {
        struct stat info {};
        fs::path target = to / entry.path().filename();
        if (::lstat(entry.path().c_str(), &info) != 0) copyFailed();
        if (S_ISDIR(info.st_mode)) copyTree(entry.path(), target, depth + 1);
        else if (S_ISREG(info.st_mode)) copyFile(entry.path(), target);
        else copyFailed();
    }
    if (::chmod(to.c_str(), folderMode) != 0) copyFailed();
}

bool isEmptyFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_empty(folder, error) && !error;
}

// The staging folder is made afresh for this user alone: whatever is in the way goes first, and a
// folder that cannot be made new here, or is not this user's own, private and empty, is refused, so
// that no one else can put anything into what is checked and then installed.
void makePrivateFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("staging folder", folder, std::error_code(errno, std::generic_category()));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        ::chmod(folder.c_str(), 0700) != 0 || !isEmptyFolder(folder))
        throw fs::filesystem_error("staging folder", folder, std::make_error_code(std::errc::permission_denied));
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

std::optional<FoundCopy> copyOnVolume(const fs::path& volume, const RunningApp& running) {
    auto bundle = DiskImage::appBundle(volume);
    struct stat status {};
    if (!bundle || ::lstat(bundle->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    auto info = BundleInfo::read(*bundle);
    if (!info || info->identifier != running.info.identifier) return std::nullopt;
    return FoundCopy{*bundle, *info};
}

namespace {

// The installed copy is replaced as a whole folder: only a folder that holds nothing but this
// program's own (bin/varnoli, lib/varnoli, share/varnoli) may be, never a shared prefix such as
// ~/.local or /usr/local, whose other contents (the user's data folder among them) would go with it.
bool holdsOnlyThisProgram(const fs::path& prefix) {
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(prefix, error)) {
        const std::string name = folder.path().filename().string();
        if (name != "bin" && name != "lib" && name != "share") return false;
        for (const auto& entry : fs::directory_iterator(folder.path(), error))
            if (entry.path().filename() != "varnoli") return false;
        if (error) return false;
    }
    return !error;
}

}  // namespace

bool canReplaceRunningApp(const std::optional<RunningApp>& running) {
    if (!running) return false;
    return ::access(running->bundle.parent_path().c_str(), W_OK) == 0 && holdsOnlyThisProgram(running->bundle);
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
    makePrivateFolder(folder);
    std::error_code ignored;
    Staged staged{folder, folder / source.filename(), running->bundle, ""};
    try {
        staged.nonce = *canonicalUUID(newUUID());
        fs::path nonceFile = folder / ".helper-nonce";
        {
            std::ofstream out(fs::path(nonceFile.string() + ".tmp"), std::ios::binary | std::ios::trunc);
            out << staged.nonce;
            if (!out.flush()) copyFailed();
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
    // Reaped in the background: a helper that ends before this process leaves no zombie behind.
    int error = ProgramLauncher::spawn(words);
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
