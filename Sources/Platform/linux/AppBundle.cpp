#include "Platform/AppBundle.h"

#include <system_error>

namespace varnoli::app_bundle {
namespace fs = std::filesystem;

std::optional<fs::path> executablePath() {
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

namespace {

// <prefix>/bin for the command, <prefix>/lib/varnoli for the whole program it starts.
std::optional<fs::path> prefixOf(const fs::path& exe) {
    fs::path dir = exe.parent_path();
    if (dir.filename() == "bin") return dir.parent_path();
    if (dir.filename() == "varnoli" && dir.parent_path().filename() == "lib") return dir.parent_path().parent_path();
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> installedPrefix() {
    auto exe = executablePath();
    if (!exe) return std::nullopt;
    auto found = prefixOf(*exe);
    if (!found) return std::nullopt;
    fs::path prefix = *found;
    std::error_code error;
    if (!fs::is_directory(prefix / "share/varnoli/Resources", error)) return std::nullopt;
    return prefix;
}

std::optional<fs::path> commandPath() {
    auto exe = executablePath();
    if (!exe || exe->filename() != "varnoli-app") return exe;
    if (auto prefix = installedPrefix()) return *prefix / "bin/varnoli";
    return exe->parent_path() / "varnoli";
}

fs::path resourcesDir() {
    if (auto prefix = installedPrefix()) return *prefix / "share/varnoli/Resources";
    return VARNOLI_BUILD_RESOURCES;
}

std::optional<fs::path> helpersDir() {
    if (auto prefix = installedPrefix()) return *prefix / "lib/varnoli";
    // Run from the build tree, which lays out its helpers (whisper-cli) as an installed prefix does.
    auto exe = executablePath();
    auto prefix = exe ? prefixOf(*exe) : std::nullopt;
    std::error_code error;
    if (prefix && fs::is_directory(*prefix / "lib/varnoli", error)) return *prefix / "lib/varnoli";
    return std::nullopt;
}

}  // namespace varnoli::app_bundle
