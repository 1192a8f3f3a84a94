#pragma once
#include <filesystem>
#include <optional>

// The installed program as a whole. Installed, the command `varnoli` lives in <prefix>/bin (the whole
// program it starts, varnoli-app, in <prefix>/lib/varnoli) with its resources in <prefix>/share/varnoli/Resources and bundled helpers in <prefix>/lib/varnoli;
// run from the build tree, none of that exists and resources come from the source tree.
namespace varnoli::app_bundle {

std::optional<std::filesystem::path> executablePath();  // this process's executable
std::optional<std::filesystem::path> commandPath();     // the `varnoli` a user runs, even from varnoli-app
std::optional<std::filesystem::path> installedPrefix();  // none when not running from an install
std::filesystem::path resourcesDir();
std::optional<std::filesystem::path> helpersDir();       // <prefix>/lib/varnoli, installed or in the build tree

}  // namespace varnoli::app_bundle
