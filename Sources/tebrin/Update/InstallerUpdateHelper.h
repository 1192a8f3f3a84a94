#pragma once
#include "TebrinAPI/Update/InstallerSafety.h"

#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

class PreferencesStore;

// The short-lived second process that replaces the installed program once it has quit:
// `varnoli installer-helper ...`. Its reports are its exit status and two notices in the preferences.
namespace InstallerUpdateHelper {
// 0 when the new program was started, 1 in every other case.
int run(const InstallerHelperRequest& request, PreferencesStore& preferences);
bool hasMatchingNonce(const InstallerHelperRequest& request);
std::optional<std::filesystem::path> executable(const std::filesystem::path& bundle);
}  // namespace InstallerUpdateHelper

namespace InstallerCleanupNotice {
inline constexpr const char* key = "installerCleanupNotice";
std::optional<std::string> consume(PreferencesStore& preferences);
}  // namespace InstallerCleanupNotice

namespace InstallerCompletionNotice {
inline constexpr const char* key = "installerCompletionNotice";
void record(const std::filesystem::path& target, PreferencesStore& preferences);
// True when the notice describes this very installation (path and build); only then is it removed.
bool consume(const std::filesystem::path& bundle, const std::optional<std::string>& build, PreferencesStore& preferences);
}  // namespace InstallerCompletionNotice

}  // namespace varnoli
