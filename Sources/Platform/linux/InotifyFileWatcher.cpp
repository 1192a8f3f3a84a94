/*
 * Calls a callback from a background thread when something changes in a folder. watchFolder opens
 * both descriptors and adds the watch, then hands them to the watcher, which owns them and starts
 * its thread at once. The thread sleeps in poll until events arrive or the destructor writes to
 * the stop eventfd.
 */
#include "Platform/FileWatcher.h"

#include <array>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {

// One inotify descriptor on the folder and one thread that waits on it and on a stop signal.
class InotifyFileWatcher final : public FileWatcher {
public:
    InotifyFileWatcher(int inotify, int stop, FolderChanged onChange)
        : inotify_(inotify), stop_(stop), onChange_(std::move(onChange)), thread_([this] { run(); }) {}

    ~InotifyFileWatcher() override {
        uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        // Waits out a callback in progress, so none runs after destruction and the descriptors
        // close unused. The callback must therefore not destroy its own watcher.
        thread_.join();
        ::close(inotify_);
        ::close(stop_);
    }

private:
    void run() {
        std::array<char, 4096> buffer{};
        for (;;) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Looked at before the events, so a change that arrives together with the stop signal
            // is not reported.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            // The events themselves do not matter: any of them means "look again".
            if (::read(inotify_, buffer.data(), buffer.size()) > 0) onChange_();
        }
    }

    int inotify_;
    int stop_;
    FolderChanged onChange_;
    // Declared last: members are initialised in this order, and the thread uses the three above as
    // soon as it starts.
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FileWatcher> watchFolder(const std::filesystem::path& folder, FolderChanged onChange) {
    int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) return nullptr;
    constexpr uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int stop = ::eventfd(0, EFD_CLOEXEC);
    if (::inotify_add_watch(inotify, folder.c_str(), events) < 0 || stop < 0) {
        ::close(inotify);
        if (stop >= 0) ::close(stop);
        return nullptr;
    }
    return std::make_unique<InotifyFileWatcher>(inotify, stop, std::move(onChange));
}

void requestCloudDownload(const std::filesystem::path&) {}

}  // namespace varnoli
