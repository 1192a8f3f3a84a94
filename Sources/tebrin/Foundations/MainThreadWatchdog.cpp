#include "tebrin/Foundations/MainThreadWatchdog.h"

#include "Platform/AppBundle.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/PreferenceValues.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <spawn.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace {

// Starts the program with the standard streams of this process and nothing else of its open files,
// so that the new copy holds no socket or lock of the one it replaces.
int spawnDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

std::optional<std::string> ownExecutable() {
    auto path = app_bundle::executablePath();
    if (!path) return std::nullopt;
    return path->string();
}

// Held by the watchdog thread for each round, so that stop() waits for a round under way. A
// watchdog runs while no stop() came after its start, so that a later start is not stopped already.
std::mutex stopLock;
uint64_t stops = 0;

std::string unresponsiveFor(double silentFor) {
    return "main thread unresponsive for " + std::to_string(static_cast<long long>(silentFor)) + "s — ";
}

}  // namespace

std::vector<std::string> relaunchCommand(const std::string& executable) {
    return {"/bin/sh", "-c", "sleep 1; exec \"$0\"", executable};
}

MainThreadWatchdog::MainThreadWatchdog(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = &systemClock();
    if (!deps_.log) deps_.log = &appLog();
    if (!deps_.spawn) deps_.spawn = spawnDetached;
    if (!deps_.exit) deps_.exit = [](int code) { ::_exit(code); };
    if (!deps_.executablePath) deps_.executablePath = ownExecutable;
}

void MainThreadWatchdog::start(MainQueue& mainQueue, PreferencesStore& preferences) {
    Dependencies dependencies;
    dependencies.mainQueue = &mainQueue;
    dependencies.preferences = &preferences;
    auto* watchdog = new MainThreadWatchdog(std::move(dependencies));  // lives as long as the process
    uint64_t stopsBefore = 0;
    {
        std::lock_guard guard(stopLock);
        stopsBefore = stops;
    }
    std::thread([watchdog, stopsBefore] {
        // Linux keeps at most 15 characters of a thread name: the end of the label.
        std::string label = "jp.varnoli.app.main-watchdog";
        pthread_setname_np(pthread_self(), label.substr(label.size() - 15).c_str());
        for (;;) {
            std::this_thread::sleep_for(std::chrono::duration<double>(pingPeriod));
            std::lock_guard guard(stopLock);
            if (stops != stopsBefore) return;
            watchdog->step();
        }
    }).detach();
}

void MainThreadWatchdog::stop() {
    std::lock_guard guard(stopLock);
    ++stops;
}

void MainThreadWatchdog::step() {
    // Not awaited: a hung main thread must not hold up the check.
    deps_.mainQueue->post([this] {
        std::lock_guard guard(lock_);
        lastPong_ = deps_.clock->uptime();
    });
    double silence;
    {
        std::lock_guard guard(lock_);
        double now = deps_.clock->uptime();
        if (!lastPong_) lastPong_ = now;
        silence = now - *lastPong_;
    }
    if (silence >= stallLimit) relaunchFromBackground(silence);
}

void MainThreadWatchdog::relaunchFromBackground(double silentFor) {
    PreferencesStore& preferences = *deps_.preferences;
    double lastRelaunch = Preferences::doubleFrom(preferences.value(relaunchTimeKey)).value_or(0);
    double now = deps_.clock->now();
    if (now - lastRelaunch < relaunchGuard) {
        deps_.log->log(LogLevel::error, unresponsiveFor(silentFor) + "relaunched recently, not again");
        std::lock_guard guard(lock_);
        lastPong_ = deps_.clock->uptime();  // the next report needs another full stall
        return;
    }
    preferences.set(relaunchTimeKey, now);
    preferences.synchronize();
    deps_.log->log(LogLevel::error, unresponsiveFor(silentFor) + "relaunching");
    deps_.log->flush();

    // Run from its installed prefix the program is started again the same way: by its executable.
    auto executable = deps_.executablePath();
    if (!executable) return;
    // The new copy waits for this process to be gone before it claims the data folder.
    ::setenv(relaunchPredecessorVariable, std::to_string(::getpid()).c_str(), 1);
    int error = deps_.spawn(relaunchCommand(*executable));
    if (error == 0) {
        deps_.exit(0);
        return;
    }
    deps_.log->log(LogLevel::error,
                   "relaunch: failed to spawn: " + describe(std::error_code(error, std::generic_category())));
}

}  // namespace varnoli
