#include "Platform/XdgDirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace varnoli::xdg {
namespace fs = std::filesystem;

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

static std::optional<std::string> passwordHome(const passwd* entry) {
    if (!entry || !entry->pw_dir) return std::nullopt;
    return std::string(entry->pw_dir);
}

static std::optional<std::string> homeOfUser(const std::string& user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (user.empty()) getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    else getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    return passwordHome(found);
}

fs::path homeDir() {
    if (auto home = environment("HOME"); home && !home->empty()) return *home;
    return homeOfUser("").value_or("/");
}

static fs::path rootOr(const char* variable, const char* fallback) {
    if (auto value = environment(variable); value && !value->empty() && (*value)[0] == '/') return *value;
    return homeDir() / fallback;
}

fs::path dataHome() { return rootOr("XDG_DATA_HOME", ".local/share"); }
fs::path stateHome() { return rootOr("XDG_STATE_HOME", ".local/state"); }
fs::path configHome() { return rootOr("XDG_CONFIG_HOME", ".config"); }
fs::path cacheHome() { return rootOr("XDG_CACHE_HOME", ".cache"); }

fs::path temporaryDir() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (auto value = environment(name); value && !value->empty()) return *value;
    }
    return "/tmp";
}

fs::path applicationDataDir() { return dataHome() / "Varnoli"; }
fs::path logsDir() { return stateHome() / "Varnoli"; }

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    auto slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::optional<std::string> home = user.empty() ? std::optional<std::string>(homeDir().string()) : homeOfUser(user);
    if (!home) return path;
    return *home + rest;
}

}  // namespace varnoli::xdg
