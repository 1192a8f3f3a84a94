/*
 * Replaces real folder watching with a table from folder to callback, filled when the factory's
 * function runs and emptied when the watcher it returned is destroyed. The table has its own
 * shared ownership, so a watcher may outlive the object that made it.
 */
#pragma once
#include "Platform/FileWatcher.h"

#include <map>
#include <memory>
#include <mutex>

namespace varnoli {

// Watchers a test fires by hand: `factory()` makes them, `fire(folder)` calls the live watcher of
// a folder, and `isWatching(folder)` tells whether one is alive.
class FakeFileWatchers {
public:
    FileWatcherFactory factory() {
        // The function captures `this`, so it may be called only while this object lives. The
        // table has one entry per folder: a second watcher on the same path replaces the first
        // one's callback.
        return [this](const std::filesystem::path& folder, FolderChanged onChange) -> std::unique_ptr<FileWatcher> {
            std::lock_guard guard(state_->mutex);
            state_->live[folder] = std::move(onChange);
            return std::make_unique<Watch>(state_, folder);
        };
    }
    bool fire(const std::filesystem::path& folder) {
        FolderChanged callback;
        {
            std::lock_guard guard(state_->mutex);
            auto found = state_->live.find(folder);
            if (found == state_->live.end()) return false;
            callback = found->second;
        }
        // Runs on the caller's thread with the mutex released, so the callback may destroy its
        // watcher or make another, both of which take that lock.
        callback();
        return true;
    }
    bool isWatching(const std::filesystem::path& folder) const {
        std::lock_guard guard(state_->mutex);
        return state_->live.contains(folder);
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::filesystem::path, FolderChanged> live;
    };
    struct Watch final : FileWatcher {
        Watch(std::shared_ptr<State> state, std::filesystem::path folder)
            : state(std::move(state)), folder(std::move(folder)) {}
        ~Watch() override {
            std::lock_guard guard(state->mutex);
            state->live.erase(folder);
        }
        std::shared_ptr<State> state;
        std::filesystem::path folder;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace varnoli
