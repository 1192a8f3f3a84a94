#pragma once
#include "Platform/FileWatcher.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/Pins/PinSyncDeviceFile.h"
#include "TebrinAPI/Pins/PinsDocument.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

class Clock;
class History;
class MainQueue;
class PinSyncSettings;
struct ClipEntry;
namespace PinSyncMerge {
struct Result;
}

// Keeps this machine's pins in step with other machines through a shared folder (a sync space):
// each pass reads every device file there, merges them with this machine's own, lets the history
// take the result and rewrites this machine's file when it changed. Passes run one at a time on
// the engine's queue; triggers ask for a pass a little later, and a burst of them gives one pass.
class PinSync {
public:
    using Delay = std::chrono::milliseconds;
    static constexpr Delay startDelay{200};
    static constexpr Delay triggerDelay{1500};
    static constexpr Delay periodicInterval{300'000};

    struct Options {
        MainQueue* mainQueue = nullptr;           // where status texts are delivered; required
        PinSyncSettings* settings = nullptr;      // PinSyncSettings::shared() when none
        std::filesystem::path historyBlobsDir;    // the history's blobs folder; the data folder's when empty
        FileWatcherFactory watchFolder;           // the system's watcher when none
        // Runs work on the engine's queue after a delay; the queue's own timer when none.
        std::function<void(Delay, std::function<void()>)> after;
        Clock* clock = nullptr;                   // the system clock when none
        std::function<std::string()> hostName;    // the system's host name when none
    };

    PinSync(History& history, Options options);
    ~PinSync();
    PinSync(const PinSync&) = delete;
    PinSync& operator=(const PinSync&) = delete;

    std::function<void(const std::string&)> onStatus;  // called on the main queue

    void join(const std::filesystem::path& picked);
    void leave();
    void start();
    void stop();
    void schedule(Delay delay);
    void applicationDidBecomeActive() { schedule(triggerDelay); }
    // Runs one pass now on the engine's queue and waits for it.
    void passNow();

    // This machine's device file from the history's pins, publishing image blobs into `blobs`.
    PinSyncDeviceFile ownFile(const std::string& selfId, const std::string& nonce, int64_t lastMergedRev,
                              const std::filesystem::path& blobs);
    // The blob names of an image row's representations, written into `blobs` when missing.
    std::optional<std::map<std::string, std::string>> blobNames(const ClipEntry& row,
                                                                const std::filesystem::path& blobs);
    // A synced image's representations read back from `blobs` and checked; none when any is
    // missing, altered or badly named.
    static std::optional<std::vector<ContentID::Representation>> representations(
        const PinSyncRecord& record, const std::filesystem::path& blobs);
    // The largest device file a pass reads: what a pins document may hold. A blob may be as large
    // as an image the history keeps. A larger file in the space is skipped with one warning,
    // however often it is met.
    static constexpr int64_t maxDeviceFileBytes = int64_t(PinsDocument::maxBytes);
    // The bytes of a file of the space, read up to `cap`; none when it cannot be read (said in
    // the log, as `skipped` says it, unless it is gone).
    static std::optional<std::string> readSpaceFile(const std::filesystem::path& path, int64_t cap);
    // One WARN line for a file of the space that is passed over, the first time it is met at its size.
    static void skipped(const std::filesystem::path& path, const std::string& reason);

private:
    struct Link;
    void pass();
    void resolveCollision(const std::vector<PinSyncDeviceFile>& files, std::string& selfId, std::string& nonce);
    void applyToHistory(const PinSyncMerge::Result& result, const std::string& selfId,
                        const std::set<std::string>& published, const std::filesystem::path& blobs);
    bool write(const PinSyncDeviceFile& file, const std::filesystem::path& space);
    void report(const std::string& text);
    void watch(const std::filesystem::path& devices);
    void armPeriodic(uint64_t generation);
    int64_t nowMs() const;
    std::string hostName() const;

    History& history_;
    Options options_;
    PinSyncSettings& settings_;
    std::shared_ptr<Link> link_;
    // Trigger state, touched from any thread.
    std::mutex triggerMutex_;
    uint64_t pendingGeneration_ = 0;
    uint64_t periodicGeneration_ = 0;
    bool periodicArmed_ = false;
    std::unique_ptr<FileWatcher> watcher_;
    // Touched only on the queue.
    std::optional<std::string> lastWrittenBody_;
    std::map<std::string, std::map<std::string, std::string>> blobNames_;
    // Last, so that it stops (running the work already due) while everything above still exists.
    SerialQueue queue_{"jp.varnoli.app.pin-sync"};
};

}  // namespace varnoli
