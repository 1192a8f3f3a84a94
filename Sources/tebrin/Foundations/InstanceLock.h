#pragma once
#include <filesystem>
#include <optional>

namespace varnoli {

// The running instance's claim on its data folder: an exclusive advisory lock on a file in it,
// held for the whole life of the process (the system drops it when the process ends, however it
// ends). Two processes started together cannot both hold it, whereas both could find the control
// socket vacant before either has bound it.
class InstanceLock {
public:
    static constexpr const char* fileName = "varnoli.lock";

    // None when another process holds the lock. When the file cannot be opened or locked for any
    // other reason the lock is left out (with a WARN line) and the control socket alone guards.
    static std::optional<InstanceLock> acquire(const std::filesystem::path& file);
    // True while another open of the file holds the lock: a running instance of that data folder.
    // Creates nothing; a missing or unreadable file is no holder.
    static bool isHeldElsewhere(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool isHeld() const { return fd_ >= 0; }

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace varnoli
