#pragma once
#include "AppUpdateKit/DiskImage.h"
#include "TebrinAPI/Update/InstallerSafety.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnoli {

// What an installed copy says of itself: <prefix>/share/varnoli/Info.json.
struct BundleInfo {
    static constexpr const char* relativePath = DiskImage::installedCopyMark;
    std::optional<std::string> identifier;    // "CFBundleIdentifier"
    std::optional<std::string> version;       // "CFBundleShortVersionString"
    std::optional<std::string> build;         // "CFBundleVersion"
    std::optional<std::string> executable;    // "CFBundleExecutable": the command in <prefix>/bin
    static std::optional<BundleInfo> read(const std::filesystem::path& bundle);
    // "CFBundleVersion" read whole as a decimal integer; none otherwise.
    std::optional<int64_t> buildNumber() const;
};

// The installed copy this process runs from, and the key its updates must be signed with.
struct RunningApp {
    std::filesystem::path bundle;      // the install prefix
    BundleInfo info;
    std::string publicKey;             // raw Ed25519 key (32 bytes); empty: no key built in
    // None when this process does not run from an installed prefix.
    static std::optional<RunningApp> current();
};

// Prepares the replacement of the installed program: staging beside it, the signature check and the
// start of the installer helper.
namespace InstallerUpdate {

// The signature of an update: a detached Ed25519 signature over a list of the digests of every file.
inline constexpr const char* digestsPath = "share/varnoli/Signature/digests";
inline constexpr const char* signaturePath = "share/varnoli/Signature/digests.sig";

struct Staged {
    std::filesystem::path stagingDirectory;
    std::filesystem::path newBundle;
    std::filesystem::path target;
    std::string nonce;
};

struct Failure : std::runtime_error {
    enum class Kind { copyFailed, notReplaceable, untrusted, spawnFailed };
    Kind kind;
    explicit Failure(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
};

// The installed copy at the top of a mounted volume that may take the running one's place: the only
// copy there, a folder with the running copy's identifier.
struct FoundCopy {
    std::filesystem::path bundle;
    BundleInfo info;
};
std::optional<FoundCopy> copyOnVolume(const std::filesystem::path& volume, const RunningApp& running);

bool canReplaceRunningApp(const std::optional<RunningApp>& running);
// The bundle holds only folders and regular files, each listed with its digest in the signed list,
// and the list's signature verifies with the key.
bool isSignedLikeRunningApp(const std::filesystem::path& bundle, const std::string& publicKey);
std::filesystem::path stagingFolder(const std::filesystem::path& runningBundle);
Staged stage(const std::filesystem::path& source, const std::optional<RunningApp>& running);
// Starts `<running>/bin/varnoli installer-helper ...`, then `terminate`; throws spawnFailed.
void swapAndRelaunch(const Staged& staged, InstallerCleanupOption cleanup,
                     const std::optional<DiskImage::MountedImage>& mountedInstaller, const RunningApp& running,
                     const std::function<void()>& terminate);
// The lower-case SHA-256 of a file read in 1 MiB pieces; none when it cannot be opened.
std::optional<std::string> sha256(const std::filesystem::path& file);

}  // namespace InstallerUpdate
}  // namespace varnoli
