#include "tebrin/Update/Updater.h"

#include "AppUpdateKit/UpdateState.h"
#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Update/InstallerUpdateHelper.h"
#include "tebrin/Update/InstallerVolumeWatcher.h"
#include "tebrin/Update/UpdateChecker.h"
#include "tebrin/Update/ui/InstallerCleanupPrompt.h"
#include "tebrin/Update/ui/QtInstallerUpdatePanel.h"

#include <gnu/libc-version.h>

namespace varnoli {
namespace {
using Kind = InstallerUpdatePanel::State::Kind;

// The system a build needs at least is, on Linux, the C library its programs were linked against: a
// build for a newer one does not start here. (The kernel's release says nothing about that.)
SystemVersion runningSystem() {
    auto version = SystemVersion::parse(::gnu_get_libc_version());
    if (!version) return SystemVersion::make(0, 0, 0);
    version->components.resize(3, 0);
    return *version;
}

class Updater final : public UpdaterFacade {
public:
    explicit Updater(UpdaterServices services)
        : panel(makeQtInstallerUpdatePanel()), watcherPanel(makeQtInstallerUpdatePanel()) {
        UpdateChecker::Environment env;
        env.mainQueue = services.mainQueue;
        env.scheduleAfter = services.scheduleAfter;
        env.terminate = services.terminate;
        env.openURL = [spawn = services.spawn](const std::string& url) { spawn({"xdg-open", url}, {}); };
        env.running = RunningApp::current();
        env.stateFile = Paths::homeLocation() / UpdateState::fileName;
        env.temporaryDir = xdg::temporaryDir();
        env.system = runningSystem();
        InstallerVolumeWatcher::Environment watching{services.mainQueue, services.terminate, env.running,
                                                     InstallerCleanupPrompt::present, env.temporaryDir};
        checker = std::make_shared<UpdateChecker>(*panel, std::move(env));
        checker->onStateChanged = services.onStateChanged;
        watcher = std::make_shared<InstallerVolumeWatcher>(*watcherPanel, std::move(watching));
    }
    // The volume watcher first, then the checker; both stay idle outside an installed prefix.
    void start() override {
        watcher->start();
        checker->start();
    }
    void check(bool manual) override { checker->check(manual); }
    // The notices the installer helper left for this launch: the clean-up one first.
    void showInstallNotices() override {
        auto preferences = openApplicationPreferences();
        bool cleanupFailed = InstallerCleanupNotice::consume(*preferences).has_value();
        auto running = RunningApp::current();
        bool completed = running && InstallerCompletionNotice::consume(running->bundle, running->info.build, *preferences);
        if (completed) appLog().log(LogLevel::info, "update: now running build " + running->info.build.value_or("?"));
        if (completed) checker->showOnMain({Kind::completed, {}, cleanupFailed, {}});
        else if (cleanupFailed) checker->showOnMain({Kind::cleanupFailed, {}, false, {}});
    }

private:
    std::unique_ptr<InstallerUpdatePanel> panel;
    std::unique_ptr<InstallerUpdatePanel> watcherPanel;
    std::shared_ptr<UpdateChecker> checker;
    std::shared_ptr<InstallerVolumeWatcher> watcher;
};

}  // namespace

std::unique_ptr<UpdaterFacade> makeUpdater(UpdaterServices services) { return std::make_unique<Updater>(std::move(services)); }

}  // namespace varnoli
