#pragma once
#include <filesystem>
#include <functional>
#include <memory>

namespace varnoli {

// Watches one folder for entries written, renamed or deleted in it. The callback runs on the
// watcher's own thread, any number of times per burst; it stops before the destructor returns.
class FileWatcher {
public:
    virtual ~FileWatcher() = default;
};

using FolderChanged = std::function<void()>;
// Makes a watcher of a folder; none when the folder cannot be watched.
using FileWatcherFactory =
    std::function<std::unique_ptr<FileWatcher>(const std::filesystem::path& folder, FolderChanged onChange)>;

// The system's watcher (linux/InotifyFileWatcher.cpp).
std::unique_ptr<FileWatcher> watchFolder(const std::filesystem::path& folder, FolderChanged onChange);

// Asks a cloud drive to download a file it keeps only as a placeholder. Linux drives have no such
// request: nothing happens.
void requestCloudDownload(const std::filesystem::path& file);

}  // namespace varnoli
