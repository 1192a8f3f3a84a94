#include "tebrin/Update/InstallerVolumeWatcher.h"

#include "Platform/MainQueue.h"
#include "Platform/MountEvents.h"
#include "tebrin/Foundations/Logger.h"

#include <sys/stat.h>
#include <thread>

namespace varnoli {
namespace fs = std::filesystem;
namespace {
using Kind = InstallerUpdatePanel::State::Kind;
}

InstallerVolumeWatcher::InstallerVolumeWatcher(InstallerUpdatePanel& panel, Environment environment)
    : panel(panel), env(std::move(environment)) {}

InstallerVolumeWatcher::~InstallerVolumeWatcher() = default;

void InstallerVolumeWatcher::start() {
    if (!env.running) return;
    std::weak_ptr<InstallerVolumeWatcher> weak = weak_from_this();
    panel.onInstall = [weak] { if (auto self = weak.lock()) self->install(); };
    panel.onQuit = [weak] { if (auto self = weak.lock(); self && self->env.terminate) self->env.terminate(); };
    panel.onDismiss = [weak] { if (auto self = weak.lock()) self->source.reset(); };
    MainQueue* queue = env.mainQueue;
    auto forward = [weak, queue](bool mounted) {
        return [weak, queue, mounted](const fs::path& volume) {
            queue->post([weak, volume, mounted] {
                auto self = weak.lock();
                if (!self) return;
                if (mounted) self->volumeDidMount(volume);
                else self->volumeDidUnmount(volume);
            });
        };
    };
    events = watchMounts(forward(true), forward(false));
}

std::string InstallerVolumeWatcher::versionText(const BundleInfo& info) {
    if (info.version && info.build) return *info.version + " (" + *info.build + ")";
    if (info.version) return *info.version;
    return info.build.value_or("");
}

std::optional<InstallerVolumeWatcher::Found> InstallerVolumeWatcher::installer(const fs::path& volume,
                                                                              const RunningApp& running) {
    auto found = InstallerUpdate::copyOnVolume(volume, running);
    auto build = found ? found->info.buildNumber() : std::nullopt;
    if (!build) return std::nullopt;
    return Found{found->bundle, *build, versionText(found->info)};
}

void InstallerVolumeWatcher::volumeDidMount(const fs::path& volume) {
    if (source) return;
    // The updater's own download mounts are not offers.
    if (!env.ownWorkFolders.empty() && volume.lexically_relative(env.ownWorkFolders).string().rfind("varnoli-update-", 0) == 0)
        return;
    std::thread([weak = weak_from_this(), volume, running = *env.running, queue = env.mainQueue] {
        auto mounted = DiskImage::mountedImage(volume);
        if (!mounted) return;
        auto found = installer(mounted->volume, running);
        if (!found || found->build < running.info.buildNumber().value_or(0)) return;
        // A copy that is not signed like this one is not offered at all, not even to be copied
        // into place by hand.
        if (!InstallerUpdate::isSignedLikeRunningApp(found->bundle, running.publicKey)) {
            appLog().log(LogLevel::warn, "installer: " + found->bundle.string() +
                                             " is not signed like this copy; not offering it");
            return;
        }
        bool installable = InstallerUpdate::canReplaceRunningApp(running);
        queue->post([weak, candidate = Candidate{found->bundle, *mounted}, installable, text = found->versionText] {
            auto self = weak.lock();
            if (!self || self->source) return;
            self->source = candidate;
            self->panel.show({installable ? Kind::offer : Kind::manual, text, false, {}});
        });
    }).detach();
}

void InstallerVolumeWatcher::volumeDidUnmount(const fs::path&) {
    if (!source) return;
    struct stat status {};
    if (::lstat(source->source.c_str(), &status) != 0) {
        source.reset();
        panel.close();
    }
}

void InstallerVolumeWatcher::install() {
    if (!source) return;
    if (!InstallerOperationGate::shared().tryAcquire()) return;
    std::weak_ptr<InstallerVolumeWatcher> weak = weak_from_this();
    env.presentCleanupPrompt([weak, candidate = *source](std::optional<InstallerCleanupOption> option) {
        auto self = weak.lock();
        if (!option || !self) {
            InstallerOperationGate::shared().release();
            return;
        }
        self->performInstall(candidate, *option);
    });
}

void InstallerVolumeWatcher::performInstall(const Candidate& candidate, InstallerCleanupOption cleanup) {
    panel.show({Kind::working, {}, false, {}});
    std::thread([weak = weak_from_this(), candidate, cleanup, running = *env.running, queue = env.mainQueue] {
        try {
            auto staged = InstallerUpdate::stage(candidate.source, running);
            queue->post([weak, staged, candidate, cleanup, running] {
                auto self = weak.lock();
                try {
                    InstallerUpdate::swapAndRelaunch(staged, cleanup, candidate.mountedInstaller, running,
                                                     self ? self->env.terminate : std::function<void()>());
                } catch (const std::exception&) {
                    InstallerOperationGate::shared().release();
                    if (self) self->panel.show({Kind::failed, {}, false, {}});
                }
            });
        } catch (const std::exception& failure) {
            appLog().log(LogLevel::error, std::string("installer: staging failed: ") + failure.what());
            queue->post([weak] {
                InstallerOperationGate::shared().release();
                if (auto self = weak.lock()) self->panel.show({Kind::failed, {}, false, {}});
            });
        }
    }).detach();
}

}  // namespace varnoli
