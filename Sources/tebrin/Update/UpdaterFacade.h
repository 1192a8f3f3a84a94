#pragma once

namespace varnoli {

// What the application delegate asks of the updater.
class UpdaterFacade {
public:
    virtual ~UpdaterFacade() = default;
    virtual void start() = 0;
    virtual void check(bool manual) = 0;
    // Shows the notice a finished installation left behind, if any.
    virtual void showInstallNotices() = 0;
};

}  // namespace varnoli
