#pragma once
#include "tebrin/Update/UpdaterFacade.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;

// The update checker with its own panel, as the application delegate uses it.
struct UpdaterServices {
    MainQueue* mainQueue = nullptr;
    std::function<void(double seconds, std::function<void()> work)> scheduleAfter;
    std::function<void()> terminate;
    std::function<int(const std::vector<std::string>& argv, const std::vector<std::string>& environment)> spawn;
    // Told on the main thread after every write of update-state.json by the checker.
    std::function<void()> onStateChanged;
};
std::unique_ptr<UpdaterFacade> makeUpdater(UpdaterServices services);

}  // namespace varnoli
