/*
 * Keeps both hooks behind one mutex and runs a message through a copy of its hook.
 */
#include "AppInfra/Foundations/InfraLog.h"

#include <mutex>

namespace varnoli::InfraLog {
namespace {

std::mutex hooksMutex;
Hook infoHook;
Hook errorHook;

void call(const Hook& hook, const std::string& message) {
    Hook copy;
    {
        std::lock_guard lock(hooksMutex);
        copy = hook;
    }
    // Runs with the lock released: a hook that logs or sets a hook itself would otherwise block on
    // hooksMutex.
    if (copy) copy(message);
}

}  // namespace

void setInfo(Hook hook) {
    std::lock_guard lock(hooksMutex);
    infoHook = std::move(hook);
}

void setError(Hook hook) {
    std::lock_guard lock(hooksMutex);
    errorHook = std::move(hook);
}

void info(const std::string& message) { call(infoHook, message); }
void error(const std::string& message) { call(errorHook, message); }

}  // namespace varnoli::InfraLog
