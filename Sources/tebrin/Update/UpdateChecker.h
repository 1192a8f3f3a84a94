#pragma once
#include "AppUpdateKit/UpdateState.h"
#include "TebrinAPI/Update/UpdateManifest.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "tebrin/Update/InstallerUpdatePanel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace varnoli {

class MainQueue;

// Keeps the running instance informed about newer builds: fetches the update feed on a schedule and
// on demand, offers a newer build in its panel and, when the user accepts, downloads, checks,
// mounts, stages and hands it to the installer helper.
class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    struct Environment {
        MainQueue* mainQueue = nullptr;
        std::function<void(double seconds, std::function<void()> work)> scheduleAfter;
        std::function<void()> terminate;
        std::function<void(const std::string& url)> openURL;
        std::optional<RunningApp> running;   // none: not running from an installed prefix
        std::filesystem::path stateFile;     // update-state.json in the data folder
        std::filesystem::path temporaryDir;  // the user's temporary folder
        SystemVersion system = SystemVersion::make(0, 0, 0);
    };

    UpdateChecker(InstallerUpdatePanel& panel, Environment environment);
    void start();
    void check(bool manual);
    void showOnMain(const InstallerUpdatePanel::State& state);
    std::function<void()> onStateChanged;

    // Exposed for the delegate's launch notices and for tests.
    int64_t runningBuild() const;
    bool isDownloading() const { return downloading; }

private:
    void checkIfDue();
    void startPeriodicTimer();
    void handleAnswer(const struct HttpsAnswer& answer, bool manual);
    void recordFailure(UpdateState next, const std::string& why, bool manual);
    void decide(const UpdateManifest& manifest, int64_t dismissedBuild, bool manual);
    void notifyStateChanged();
    void panelDismissed();
    void startDownload();
    void download(UpdateManifest manifest, uint64_t generation);
    void install(const std::filesystem::path& file, const UpdateManifest& manifest, const std::filesystem::path& work,
                 uint64_t generation);
    void finish(const InstallerUpdatePanel::State& state, uint64_t generation);
    bool isStillWanted(uint64_t generation);

    InstallerUpdatePanel& panel;
    Environment env;
    std::optional<UpdateManifest> offered;
    bool downloading = false;
    bool checking = false;
    bool offerOnScreen = false;
    uint64_t generation = 0;  // of the install run; a closed panel or a new run leaves the old one behind
};

}  // namespace varnoli
