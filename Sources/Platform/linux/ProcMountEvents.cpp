/*
 * Reports mounts and unmounts of squashfs images and of the user's removable media by comparing
 * successive readings of the kernel's mount list. The constructor takes the first reading as
 * already known, so those mounts are not reported. A worker thread then sleeps in poll until the
 * list changes or the destructor wakes it, and both handlers run on that thread.
 */
#include "Platform/MountEvents.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;
namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An octal escape such as \040 stands for one byte: 4 * 8 + 0 = 32, a space, so
        // "My\040Disk" becomes "My Disk". A backslash without three octal digits after it stays as
        // it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string userName() {
    if (passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
    return {};
}

// The mount points worth reporting in the current mount list.
std::set<std::string> interestingMounts(const std::string& user) {
    std::set<std::string> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields before the lone "-" varies, so the file system type is
        // found from the dash, while the mount point is the fifth field.
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
        const std::string mountPoint = unescape(fields[4]);
        const std::string& type = *(dash + 1);
        bool image = type == "squashfs" || type.rfind("fuse.squashfuse", 0) == 0;
        // The closing slash keeps user "u" from matching "/media/u2/disk".
        bool removable = !user.empty() && (mountPoint.rfind("/media/" + user + "/", 0) == 0 ||
                                           mountPoint.rfind("/run/media/" + user + "/", 0) == 0);
        if (image || removable) mounts.insert(mountPoint);
    }
    return mounts;
}

class ProcMountEvents final : public MountEvents {
public:
    ProcMountEvents(Handler onMount, Handler onUnmount) : wake(::eventfd(0, EFD_CLOEXEC)) {
        // Opened before the list is first read: the kernel reports every change after the open,
        // so a mount made while the thread starts is not lost between the read and the watch.
        const int list = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        known = interestingMounts(user);
        worker = std::thread([this, list, onMount = std::move(onMount), onUnmount = std::move(onUnmount)] {
            if (list < 0) return;
            while (true) {
                // The kernel flags a changed mount list with POLLPRI, not POLLIN; the eventfd
                // becomes readable once the destructor writes to it.
                pollfd fds[2] = {{list, POLLPRI, 0}, {wake, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) continue;
                if (fds[1].revents) break;
                auto now = interestingMounts(user);
                for (const auto& mount : now)
                    if (!known.count(mount)) onMount(mount);
                for (const auto& mount : known)
                    if (!now.count(mount)) onUnmount(mount);
                known = std::move(now);
            }
            ::close(list);
        });
    }
    ~ProcMountEvents() override {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t wrote = ::write(wake, &one, sizeof one);
        // The worker uses wake and the other members, so it must have ended before they go; a
        // handler still running is waited for.
        worker.join();
        ::close(wake);
    }

private:
    const std::string user = userName();
    int wake;
    // Filled before the worker starts and from then on used by it alone, so it needs no lock.
    std::set<std::string> known;
    std::thread worker;
};

}  // namespace

std::unique_ptr<MountEvents> watchMounts(MountEvents::Handler onMount, MountEvents::Handler onUnmount) {
    return std::make_unique<ProcMountEvents>(std::move(onMount), std::move(onUnmount));
}

}  // namespace varnoli
