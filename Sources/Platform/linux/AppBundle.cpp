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

std::optional<fs::path> installedPrefix() {
    auto exe = executablePath();
    if (!exe || exe->parent_path().filename() != "bin") return std::nullopt;
    fs::path prefix = exe->parent_path().parent_path();
    std::error_code error;
    if (!fs::is_directory(prefix / "share/varnoli/Resources", error)) return std::nullopt;
    return prefix;
}

fs::path resourcesDir() {
    if (auto prefix = installedPrefix()) return *prefix / "share/varnoli/Resources";
    return VARNOLI_BUILD_RESOURCES;
}

std::optional<fs::path> helpersDir() {
    if (auto prefix = installedPrefix()) return *prefix / "lib/varnoli";
    return std::nullopt;
}

}  // namespace varnoli::app_bundle
