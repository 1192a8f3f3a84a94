#pragma once
#include <functional>
#include <string>

namespace varnoli {

// The small floating panel through which the updater and the volume watcher speak to the user. Its
// owner sets the callbacks it needs and drives it with show(); the panel picks texts and buttons
// from the state and reports which button was pressed. Main thread only.
class InstallerUpdatePanel {
public:
    struct State {
        enum class Kind {
            offer, updateAvailable, downloading, completed, manualDownload, manual, working, failed,
            upToDate, checkFailed, updateFailed, cleanupFailed
        };
        Kind kind = Kind::upToDate;
        std::string version;         // offer, updateAvailable, downloading, manualDownload
        bool cleanupFailed = false;  // completed
        std::string failure;         // checkFailed: why, as UpdateState::lastFailure names it
        bool operator==(const State&) const = default;
    };

    virtual ~InstallerUpdatePanel() = default;
    virtual void show(const State& state) = 0;
    // Closes without reporting a dismissal.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    std::function<void()> onInstall;
    std::function<void()> onQuit;
    std::function<void()> onManualDownload;
    std::function<void()> onDismiss;  // only when the user closed the window
};

}  // namespace varnoli
