#pragma once
// A folder served like a network share that stops answering: its files become a squashfs image that
// squashfuse serves, with their attributes kept by the kernel (a look at a file is answered from
// memory), and stall() stops the server, so that opening or reading a file waits until resume(), as
// on a share whose server went away. Tests use it to show that a window does not wait for a file:
// a watch lets the server answer after a while if the test has not, so that code that waits for the
// file on the test's thread fails the test rather than holding it.
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace varnoli::test {

class StalledShare {
public:
    // Serves the files of `source` from a folder in `work`; available() is false when squashfuse or
    // FUSE cannot serve here.
    StalledShare(const std::filesystem::path& source, const std::filesystem::path& work)
        : source_(source), mount_(work / "share") {
        namespace fs = std::filesystem;
        const auto mksquashfs = programPath("mksquashfs");
        if (!programInstalled("squashfuse") || !mksquashfs || !programInstalled("fusermount3") || !fs::exists("/dev/fuse")) {
            error_ = "squashfuse, mksquashfs, fusermount3 or /dev/fuse is missing";
            return;
        }
        fs::create_directories(mount_);
        const fs::path image = work / "share.squashfs";
        const ProgramResult made = runProgram({*mksquashfs, source.string(), image.string(), "-quiet", "-noappend"});
        if (made.exitCode != 0) {
            error_ = "mksquashfs failed: " + made.err;
            return;
        }
        pid_ = spawnBackground({"squashfuse", "-f", "-o", "attr_timeout=86400,entry_timeout=86400", image.string(),
                                mount_.string()},
                               work / "squashfuse.out");
        if (pid_ < 0) return;
        const fs::path first = fs::directory_iterator(source)->path().filename();
        mounted_ = eventually([&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return true;  // it ended: no FUSE here
            return fs::exists(mount_ / first);
        }) && fs::exists(mount_ / first);
        if (!mounted_) error_ = "squashfuse did not serve the image: " + readFile(work / "squashfuse.out");
    }
    ~StalledShare() {
        if (pid_ < 0) return;
        resume();
        if (watch_.joinable()) watch_.join();
        runProgram({programPath("fusermount3").value_or("fusermount3"), "-u", mount_.string()});
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    StalledShare(const StalledShare&) = delete;
    StalledShare& operator=(const StalledShare&) = delete;

    bool available() const { return mounted_; }
    const std::string& error() const { return error_; }  // why it is not available
    std::filesystem::path folder() const { return mount_; }

    // Stops the server. Every file is looked at first, so that its attributes are known without it.
    // The watch lets it answer again after `patience` unless resume() came first.
    void stall(std::chrono::seconds patience = std::chrono::seconds(20)) {
        resume();
        if (watch_.joinable()) watch_.join();
        for (const auto& entry : std::filesystem::directory_iterator(source_)) {
            struct stat info{};
            ::stat((mount_ / entry.path().filename()).c_str(), &info);
        }
        stalled_ = true;
        watched_ = false;
        ::kill(pid_, SIGSTOP);
        eventually([this] { return state() == 'T'; });
        watch_ = std::thread([this, patience] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, patience, [this] { return !stalled_; })) return;
            stalled_ = false;
            watched_ = true;
            ::kill(pid_, SIGCONT);
        });
    }
    // Lets the server answer again; false when the watch had done so already.
    bool resume() {
        {
            std::lock_guard lock(mutex_);
            stalled_ = false;
        }
        wake_.notify_all();
        ::kill(pid_, SIGCONT);
        std::lock_guard lock(mutex_);
        return !watched_;
    }

private:
    // The server's state letter from /proc ("T" when stopped).
    char state() const {
        const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
        const size_t end = stat.rfind(')');
        return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
    }

    std::filesystem::path source_, mount_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string error_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stalled_ = false, watched_ = false;
    std::thread watch_;
};

}  // namespace varnoli::test
