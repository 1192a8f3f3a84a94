#include "tebrin/Foundations/Paths.h"

#include "Platform/AppBundle.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/OncePerProcess.h"

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::Paths {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> createdHome{false};
OncePerProcess<HomeMigration::Resolution> home;
OncePerProcess<fs::path> blobs, transferCache;

// The helper program `name` installed beside the program, when it is there and may be run.
std::optional<std::string> bundledHelper(const char* name) {
    auto helpers = app_bundle::helpersDir();
    if (!helpers) return std::nullopt;
    fs::path program = *helpers / name;
    if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
    return program.string();
}

bool existsAt(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

HomeMigration::Resolution resolve() {
    HomeMigration::Resolution resolution;
    resolution.home = homeLocation();
    if (auto dir = overrideDir()) resolution.outcome = HomeMigration::Overridden{dir->string()};
    else resolution.outcome = HomeMigration::Fresh{};
    createdHome = !existsAt(resolution.home);
    PrivateFiles::ensureDirectory(resolution.home);
    if (auto report = PrivateFiles::tighten(resolution.home).report()) {
        std::string line = "varnoli: " + *report + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    return resolution;
}

fs::path subfolder(const char* name) {
    fs::path dir = resolvedHome().home / name;
    PrivateFiles::ensureDirectory(dir);
    return dir;
}

}  // namespace

const HomeMigration::Resolution& resolvedHome() { return home.get(resolve); }

void forgetResolvedHome() {
    home.forget();
    blobs.forget();
    transferCache.forget();
}

fs::path homeLocation() {
    if (auto dir = overrideDir()) return *dir;
    return xdg::applicationDataDir();
}

bool createdHomeThisLaunch() { return createdHome; }

std::optional<fs::path> overrideDir() {
    auto value = xdg::environment("TEBRIN_HOME");
    if (!value) return std::nullopt;
    std::string text = trimmed(*value);
    if (text.empty()) return std::nullopt;
    return fs::path(xdg::expandTilde(text));
}

fs::path dictationDir() {
    if (auto value = xdg::environment("VARNOLI_CONFIG_DIR"); value && !trimmed(*value).empty())
        return expand(*value);
    return resolvedHome().home;
}

const fs::path& blobsDir() {
    return blobs.get([] { return subfolder("blobs"); });
}

const fs::path& transferCacheDir() {
    return transferCache.get([] { return subfolder("cache"); });
}

std::string expand(const std::string& path) {
    std::string text = trimmed(path);
    if (text == "~") return xdg::homeDir().string();
    if (text.starts_with("~/")) return (xdg::homeDir() / text.substr(2)).string();
    return xdg::expandTilde(text);
}

std::optional<std::string> bundledWhisperCLI() { return bundledHelper("whisper-cli"); }

std::optional<std::string> bundledLlamaServer() { return bundledHelper("llama-server"); }

}  // namespace varnoli::Paths
