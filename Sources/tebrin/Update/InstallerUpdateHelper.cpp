#include "tebrin/Update/InstallerUpdateHelper.h"

#include "AppUpdateKit/DiskImage.h"
#include "Platform/PreferencesStore.h"
#include "tebrin/Update/InstallerUpdate.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace fs = std::filesystem;
namespace {

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool move(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
}

// Puts `incoming` in the place of `installed` in one step where the file system can, so that a
// kill at any moment leaves a whole program in place; else in two renames through `aside`. The copy
// that left is then moved to `aside` (it stays where `incoming` was when that move fails).
bool exchange(const fs::path& incoming, const fs::path& installed, const fs::path& aside) {
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
        move(incoming, aside);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (!move(installed, aside)) return false;
    if (move(incoming, installed)) return true;
    move(aside, installed);
    return false;
}

void removeTree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Moves the image file to the user's trash as the freedesktop trash specification lays it out.
bool moveToTrash(const fs::path& file) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path trash = dataHome && *dataHome ? fs::path(dataHome) / "Trash" : fs::path(home ? home : "/") / ".local/share/Trash";
    std::error_code error;
    fs::create_directories(trash / "files", error);
    fs::create_directories(trash / "info", error);
    if (error) return false;
    std::string name = file.filename().string();
    for (int n = 1; present(trash / "files" / name) || present(trash / "info" / (name + ".trashinfo")); ++n)
        name = file.stem().string() + "." + std::to_string(n) + file.extension().string();
    {
        std::ofstream info(trash / "info" / (name + ".trashinfo"));
        info << "[Trash Info]\nPath=" << file.string() << "\nDeletionDate=2000-01-01T00:00:00\n";
        if (!info) return false;
    }
    if (move(file, trash / "files" / name)) return true;
    fs::remove(trash / "info" / (name + ".trashinfo"), error);
    return false;
}

// A process that has ended but was not yet reaped by its parent still answers signal 0; it counts
// as gone.
bool isRunning(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Starts the command with no arguments, detached from this short-lived process.
bool start(const fs::path& executable) {
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv, environ) == 0;
}

void cleanUpInstaller(const InstallerHelperRequest& request, PreferencesStore& preferences) {
    if (request.cleanup == InstallerCleanupOption::leave) return;
    auto notice = [&](const char* text) { preferences.set(InstallerCleanupNotice::key, text); };
    if (!request.mountPath || !request.imagePath) return notice("eject");
    auto mounted = DiskImage::mountedImage(*request.mountPath);
    if (!mounted) return notice("eject");
    if (mounted->image.lexically_normal() != fs::path(*request.imagePath).lexically_normal() || !request.deviceID ||
        mounted->device != *request.deviceID)
        return notice("eject");
    if (!DiskImage::detach(mounted->volume)) return notice("eject");
    if (request.cleanup == InstallerCleanupOption::ejectAndTrash && !moveToTrash(mounted->image)) notice("trash");
}

}  // namespace

namespace InstallerUpdateHelper {

bool hasMatchingNonce(const InstallerHelperRequest& request) {
    const fs::path stage = fs::path(request.stagingPath).lexically_normal();
    const fs::path newBundle = fs::path(request.newBundlePath).lexically_normal();
    const fs::path target = fs::path(request.targetPath).lexically_normal();
    if (resolved(newBundle.parent_path()) != resolved(stage)) return false;
    if (resolved(target.parent_path()) != resolved(stage.parent_path())) return false;
    if (InstallerUpdate::stagingFolder(target) != stage) return false;
    // The staging folder is this user's own and private, as the staging step made it.
    struct stat folder {};
    if (::lstat(stage.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0)
        return false;
    const fs::path nonceFile = stage / ".helper-nonce";
    struct stat info {};
    if (::lstat(nonceFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096) return false;
    std::ifstream in(nonceFile, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) return false;
    std::string text = bytes.str();
    auto first = text.find_first_not_of(" \t\r\n");
    auto last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    auto nonce = canonicalUUID(std::string_view(text).substr(first, last - first + 1));
    return nonce && *nonce == request.nonce;
}

std::optional<fs::path> executable(const fs::path& bundle) {
    auto info = BundleInfo::read(bundle);
    if (!info || !info->executable) return std::nullopt;
    const std::string& name = *info->executable;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    fs::path file = bundle / "bin" / name;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(file.c_str(), X_OK) != 0)
        return std::nullopt;
    return file;
}

int run(const InstallerHelperRequest& request, PreferencesStore& preferences) {
    if (!hasMatchingNonce(request)) return 1;
    bool parentGone = false;
    for (int round = 0; round < 100 && !parentGone; ++round) {
        if (!isRunning(request.parentPID)) parentGone = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!parentGone) return 1;

    const fs::path newBundle = request.newBundlePath, target = request.targetPath, stage = request.stagingPath;
    const fs::path aside = stage / "previous.app";
    // A copy that cannot be started is not put in place at all.
    if (!executable(newBundle)) return 1;
    if (!present(target)) {
        if (!move(newBundle, target)) return 1;
    } else if (!exchange(newBundle, target, aside)) {
        return 1;
    }
    // The old copy stays aside until the new one has been started.
    auto rollBack = [&] {
        const fs::path old = present(aside) ? aside : newBundle;
        if (present(old)) exchange(old, target, stage / "failed.app");
        return 1;
    };
    auto command = executable(target);
    if (!command) return rollBack();
    cleanUpInstaller(request, preferences);
    InstallerCompletionNotice::record(target, preferences);
    preferences.synchronize();
    if (!start(*command)) {
        preferences.remove(InstallerCompletionNotice::key);
        preferences.synchronize();
        return rollBack();
    }
    removeTree(stage);
    return 0;
}

}  // namespace InstallerUpdateHelper

std::optional<std::string> InstallerCleanupNotice::consume(PreferencesStore& preferences) {
    nlohmann::json value = preferences.value(key);
    if (value.is_null()) return std::nullopt;  // nothing to remove: the preferences file stays untouched
    preferences.remove(key);
    preferences.synchronize();
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

void InstallerCompletionNotice::record(const fs::path& target, PreferencesStore& preferences) {
    auto info = BundleInfo::read(target);
    if (!info || !info->build) return;
    preferences.set(key, nlohmann::json{{"path", resolved(target).string()}, {"build", *info->build}});
}

bool InstallerCompletionNotice::consume(const fs::path& bundle, const std::optional<std::string>& build,
                                        PreferencesStore& preferences) {
    nlohmann::json value = preferences.value(key);
    if (!value.is_object()) return false;
    auto path = value.find("path");
    if (path == value.end() || !path->is_string() || path->get<std::string>() != resolved(bundle).string()) return false;
    auto stored = value.find("build");
    std::optional<std::string> storedBuild;
    if (stored != value.end() && stored->is_string()) storedBuild = stored->get<std::string>();
    if (storedBuild != build) return false;
    preferences.remove(key);
    preferences.synchronize();
    return true;
}

}  // namespace varnoli
