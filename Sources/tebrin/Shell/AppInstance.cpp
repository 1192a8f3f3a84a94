#include "tebrin/Shell/AppInstance.h"

#include "Platform/AppBundle.h"
#include "Platform/ProcessInfo.h"

#include <charconv>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::AppInstance {
namespace fs = std::filesystem;
namespace {

std::optional<pid_t> pidFromName(const std::string& name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The executable of the user's own process; none for another user's process or one that is gone.
std::optional<fs::path> executableOf(pid_t pid) {
    fs::path entry = fs::path("/proc") / std::to_string(pid);
    struct stat status;
    if (::stat(entry.c_str(), &status) != 0 || status.st_uid != ::getuid()) return std::nullopt;
    std::error_code error;
    auto exe = fs::read_symlink(entry / "exe", error);
    if (error) return std::nullopt;
    return exe;
}

// A child of this process (or a child's child) forked on its way to start another program: for
// that moment it runs this executable too, with this environment, but it is no copy of the
// application (the session bus library forks one at launch, and a launched helper is one).
bool isOwnFork(pid_t pid) {
    pid_t at = pid;
    for (int depth = 0; depth < 8 && at > 1 && at != ::getpid(); ++depth) {
        auto parent = ProcessInfo::parent(at);
        if (!parent) return false;
        at = *parent;
    }
    if (at != ::getpid()) return false;
    // The auxiliary vector is set when a program starts and kept by a fork: a fork that has not
    // started another program yet holds this process's.
    const std::string theirs = ProcessInfo::auxiliaryVector(pid);
    return !theirs.empty() && theirs == ProcessInfo::auxiliaryVector(::getpid());
}

}  // namespace

std::vector<RunningCopy> otherRunningCopies(const std::optional<std::string>& bundleIdentifier) {
    std::vector<RunningCopy> copies;
    if (bundleIdentifier != applicationBundleIdentifier) return copies;
    auto own = app_bundle::executablePath();
    if (!own) return copies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        auto pid = pidFromName(entry.path().filename().string());
        if (!pid || *pid == ::getpid()) continue;
        auto exe = executableOf(*pid);
        if (!exe || *exe != *own || isOwnFork(*pid)) continue;
        // A fork that started its program (or ended) between the reads above runs this executable no
        // more: only what still runs it after the fork check is a copy.
        if (executableOf(*pid) == exe) copies.push_back({*pid, exe->string()});
    }
    return copies;
}

std::vector<RunningCopy> onDisplay(const std::vector<RunningCopy>& copies, const std::optional<std::string>& display) {
    std::vector<RunningCopy> sharing;
    for (const RunningCopy& copy : copies) {
        std::ifstream in(fs::path("/proc") / std::to_string(copy.pid) / "environ", std::ios::binary);
        if (!in) {
            sharing.push_back(copy);
            continue;
        }
        std::optional<std::string> theirs;
        for (std::string entry; !theirs && std::getline(in, entry, '\0');)
            if (entry.starts_with("DISPLAY=")) theirs = entry.substr(8);
        if (theirs == display) sharing.push_back(copy);
    }
    return sharing;
}

std::vector<RunningCopy> connectedTo(const std::vector<RunningCopy>& copies, const std::optional<std::set<int>>& clients) {
    if (!clients) return copies;
    std::vector<RunningCopy> connected;
    for (const RunningCopy& copy : copies)
        if (clients->contains(copy.pid)) connected.push_back(copy);
    return connected;
}

std::string describe(const std::vector<RunningCopy>& copies) {
    if (copies.empty()) return "none";
    std::string text;
    for (const auto& copy : copies) {
        if (!text.empty()) text += ", ";
        text += "pid " + std::to_string(copy.pid) + " at " + copy.path.value_or("unknown path");
    }
    return text;
}

bool isCopyOfThisProgram(pid_t pid) {
    auto own = app_bundle::executablePath();
    auto exe = executableOf(pid);
    return own && exe && *exe == *own;
}

}  // namespace varnoli::AppInstance
