/*
 * Declares the watcher that takes mount and unmount events by volume path, looks for an
 * installable copy with the static installer() and keeps at most one pending Candidate. It reports
 * through a panel it borrows and reaches the rest of the program through the functions in
 * Environment.
 */
#pragma once
#include "AppUpdateKit/DiskImage.h"
#include "TebrinAPI/Update/InstallerSafety.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "tebrin/Update/InstallerUpdatePanel.h"

#include <functional>
#include <memory>
#include <optional>

namespace varnoli {

class MainQueue;
class MountEvents;

// Offers to install the copy of the program on a disk image that the user mounts.
class InstallerVolumeWatcher : public std::enable_shared_from_this<InstallerVolumeWatcher> {
public:
    struct Candidate {
        std::filesystem::path source;
        DiskImage::MountedImage mountedInstaller;
    };
    struct Found {
        std::filesystem::path bundle;
        int64_t build = 0;
        std::string versionText;
    };
    using CleanupPrompt = std::function<void(std::function<void(std::optional<InstallerCleanupOption>)>)>;
    // The prompt's callback gets nullopt when the user backs out, so an empty answer is not a
    // clean-up choice.
    struct Environment {
        MainQueue* mainQueue = nullptr;
        std::function<void()> terminate;
        std::optional<RunningApp> running;
        CleanupPrompt presentCleanupPrompt;
        std::filesystem::path ownWorkFolders;  // the updater's own mounts live below it
    };

    InstallerVolumeWatcher(InstallerUpdatePanel& panel, Environment environment);
    // MountEvents is incomplete here, so the destructor must be defined where the full type is
    // known, or the unique_ptr cannot delete it.
    ~InstallerVolumeWatcher();
    void start();
    void volumeDidMount(const std::filesystem::path& volume);
    void volumeDidUnmount(const std::filesystem::path& volume);

    static std::optional<Found> installer(const std::filesystem::path& volume, const RunningApp& running);
    static std::string versionText(const BundleInfo& info);
    const std::optional<Candidate>& pending() const { return source; }

private:
    void install();
    void performInstall(const Candidate& candidate, InstallerCleanupOption cleanup);

    // Borrowed, so the panel has to outlive the watcher.
    InstallerUpdatePanel& panel;
    Environment env;
    std::optional<Candidate> source;
    std::unique_ptr<MountEvents> events;
};

}  // namespace varnoli
