#pragma once
#include <filesystem>
#include <functional>
#include <memory>

namespace varnoli {

// Tells when volumes are mounted and unmounted: the system's mount list changes (it signals a
// change to poll()) and the mount points that came or went are reported, on a thread of the
// watcher's own, until the object is destroyed. Reported mounts are images (SquashFS, in the kernel
// or in user space) and the user's removable volumes under /media/<user> and /run/media/<user>.
class MountEvents {
public:
    using Handler = std::function<void(const std::filesystem::path& mountPoint)>;
    virtual ~MountEvents() = default;
};

std::unique_ptr<MountEvents> watchMounts(MountEvents::Handler onMount, MountEvents::Handler onUnmount);

}  // namespace varnoli
