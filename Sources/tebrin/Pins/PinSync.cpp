#include "tebrin/Pins/PinSync.h"

#include "Platform/Clock.h"
#include "Platform/DurableFiles.h"
#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/Pins/PinSyncMerge.h"
#include "TebrinAPI/Pins/PinSyncSpace.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Pins/PinSyncSettings.h"

#include <cmath>
#include <ctime>
#include <set>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;

// What callbacks that may outlive the engine hold: the engine while it exists.
struct PinSync::Link {
    std::mutex mutex;
    PinSync* engine = nullptr;
};

namespace {

std::string shortTime(double seconds) {
    std::time_t moment = std::time_t(seconds);
    std::tm local{};
    ::localtime_r(&moment, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

}  // namespace

PinSync::PinSync(History& history, Options options)
    : history_(history),
      options_(std::move(options)),
      settings_(options_.settings ? *options_.settings : PinSyncSettings::shared()),
      link_(std::make_shared<Link>()) {
    link_->engine = this;
    if (options_.historyBlobsDir.empty()) options_.historyBlobsDir = Paths::blobsDir();
    if (!options_.watchFolder) options_.watchFolder = watchFolder;
    if (!options_.after) options_.after = [this](Delay delay, std::function<void()> work) {
        queue_.asyncAfter(delay, std::move(work));
    };
    history_.addObserver([link = link_] {
        std::lock_guard guard(link->mutex);
        if (link->engine) link->engine->schedule(triggerDelay);
    });
}

PinSync::~PinSync() {
    {
        std::lock_guard guard(link_->mutex);
        link_->engine = nullptr;
    }
    stop();
}

int64_t PinSync::nowMs() const {
    const Clock& clock = options_.clock ? *options_.clock : systemClock();
    return int64_t(std::floor(clock.now() * 1000));
}

std::string PinSync::hostName() const {
    if (options_.hostName) return options_.hostName();
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return PinSyncDeviceFile::unnamedMachine;
    return name;
}

void PinSync::join(const fs::path& picked) {
    std::error_code error;
    const fs::path space =
        PinSyncSpace::spaceFolder(picked, fs::exists(picked / PinSyncSpace::spaceFileName, error));
    stop();
    settings_.remintDeviceId();
    settings_.setFolderPath(space.string());
    // A new space has none of the files this process published into the last one.
    queue_.async([this] {
        lastWrittenBody_.reset();
        blobNames_.clear();
    });
    appLog().log(LogLevel::info, "pin sync: joined a space");
    start();
}

void PinSync::leave() {
    auto folder = settings_.folderPath();
    if (!folder) return;
    const std::string selfId = settings_.deviceId();
    queue_.async([this, selfId, space = fs::path(*folder)] {
        PinSyncDeviceFile retired(selfId, settings_.instanceNonce(), hostName(), 0, true, nowMs(), {}, {});
        write(retired, space);
    });
    stop();
    settings_.setFolderPath(std::nullopt);
    appLog().log(LogLevel::info, "pin sync: left the space");
    report("");
}

void PinSync::start() {
    auto folder = settings_.folderPath();
    if (!folder) return;
    watch(fs::path(*folder) / PinSyncSpace::devicesFolderName);
    {
        std::lock_guard guard(triggerMutex_);
        if (!periodicArmed_) {
            periodicArmed_ = true;
            armPeriodic(++periodicGeneration_);
        }
    }
    schedule(startDelay);
}

void PinSync::stop() {
    std::unique_ptr<FileWatcher> watcher;
    {
        std::lock_guard guard(triggerMutex_);
        watcher = std::move(watcher_);
        ++pendingGeneration_;
        ++periodicGeneration_;
        periodicArmed_ = false;
    }
    watcher.reset();  // outside the lock: its thread may be asking for a pass right now
}

void PinSync::watch(const fs::path& devices) {
    std::error_code ignored;
    fs::create_directories(devices, ignored);
    auto watcher = options_.watchFolder(devices, [link = link_] {
        std::lock_guard guard(link->mutex);
        if (link->engine) link->engine->schedule(triggerDelay);
    });
    std::lock_guard guard(triggerMutex_);
    watcher_ = std::move(watcher);
}

// Called with triggerMutex_ held.
void PinSync::armPeriodic(uint64_t generation) {
    options_.after(periodicInterval, [this, generation] {
        std::lock_guard guard(triggerMutex_);
        if (generation != periodicGeneration_) return;
        armPeriodic(generation);
        const uint64_t pending = ++pendingGeneration_;
        options_.after(triggerDelay, [this, pending] {
            {
                std::lock_guard guard(triggerMutex_);
                if (pending != pendingGeneration_) return;
            }
            passNow();
        });
    });
}

void PinSync::schedule(Delay delay) {
    if (!settings_.folderPath()) return;
    std::lock_guard guard(triggerMutex_);
    // A later request replaces an earlier one that has not run yet.
    const uint64_t generation = ++pendingGeneration_;
    options_.after(delay, [this, generation] {
        {
            std::lock_guard guard(triggerMutex_);
            if (generation != pendingGeneration_) return;
        }
        passNow();
    });
}

void PinSync::passNow() {
    queue_.sync([this] { pass(); });
}

void PinSync::report(const std::string& text) {
    if (!options_.mainQueue) return;
    options_.mainQueue->post([link = link_, text] {
        std::lock_guard guard(link->mutex);
        if (link->engine && link->engine->onStatus) link->engine->onStatus(text);
    });
}

bool PinSync::write(const PinSyncDeviceFile& file, const fs::path& space) {
    PinSyncDeviceFile unstamped = file;
    unstamped.writtenAt = 0;
    auto body = unstamped.encoded();
    auto bytes = file.encoded();
    if (!body || !bytes) return false;
    if (lastWrittenBody_ == body) return true;
    try {
        PrivateFiles::write(*bytes, space / PinSyncSpace::devicesFolderName / PinSyncSpace::deviceFileName(file.deviceId),
                            PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        return false;
    }
    lastWrittenBody_ = std::move(body);
    return true;
}

namespace {

// The space's folders and "space.json", made when missing; false when they cannot be.
bool prepareSpace(const fs::path& space, int64_t nowMs) {
    std::error_code error;
    for (std::string_view name : {PinSyncSpace::devicesFolderName, PinSyncSpace::blobsFolderName}) {
        fs::create_directories(space / name, error);
        if (error || !fs::is_directory(space / name)) return false;
    }
    if (fs::exists(space / PinSyncSpace::spaceFileName, error)) return true;
    auto bytes = PinSyncSpace::spaceFileBytes(newUUID(), nowMs);
    if (!bytes) return false;
    try {
        PrivateFiles::write(*bytes, space / PinSyncSpace::spaceFileName, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Every readable device file of the folder, in listing order; placeholders are asked for.
std::vector<PinSyncDeviceFile> readDeviceFiles(const fs::path& devices) {
    std::vector<PinSyncDeviceFile> files;
    std::error_code error;
    for (fs::directory_iterator it(devices, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (PinSyncSpace::isPlaceholder(name)) {
            requestCloudDownload(it->path());
        } else if (name.ends_with(PinSyncSpace::deviceFileExtension)) {
            if (auto bytes = PinSync::readSpaceFile(it->path(), PinSync::maxDeviceFileBytes)) {
                if (auto file = PinSyncDeviceFile::decode(*bytes)) files.push_back(std::move(*file));
                else PinSync::skipped(it->path(), "it is not a device file");
            }
        }
    }
    return files;
}

}  // namespace

// Another installation writing under this machine's device id: this one takes a new id.
void PinSync::resolveCollision(const std::vector<PinSyncDeviceFile>& files, std::string& selfId, std::string& nonce) {
    for (const PinSyncDeviceFile& file : files) {
        if (file.deviceId != selfId || file.instanceNonce == nonce) continue;
        selfId = settings_.remintDeviceId();
        nonce = settings_.instanceNonce();
        lastWrittenBody_.reset();
        appLog().log(LogLevel::info, "pin sync: device id was in use by another machine; took a new one");
        return;
    }
}

void PinSync::pass() {
    auto folder = settings_.folderPath();
    if (!folder) return;
    const fs::path space(*folder);
    const fs::path blobs = space / PinSyncSpace::blobsFolderName;
    if (!prepareSpace(space, nowMs())) {
        report(L10n::localized("settings.pins.sync.error.folder"));
        appLog().log(LogLevel::error, "pin sync: the folder cannot be written");
        return;
    }
    std::string selfId = settings_.deviceId();
    std::string nonce = settings_.instanceNonce();
    const std::vector<PinSyncDeviceFile> files = readDeviceFiles(space / PinSyncSpace::devicesFolderName);
    resolveCollision(files, selfId, nonce);
    // A write of this machine's file killed before its rename leaves its new file in the shared
    // folder. Only this machine's are taken away: another machine's writer may be alive.
    DurableFiles::removeAbandonedVersions(space / PinSyncSpace::devicesFolderName / PinSyncSpace::deviceFileName(selfId));

    // This machine's file first, then everybody else's.
    std::vector<PinSyncDeviceFile> all(1);
    int64_t priorMergedRev = 0;
    bool seenPrior = false;
    for (const PinSyncDeviceFile& file : files) {
        if (file.deviceId != selfId) all.push_back(file);
        else if (!std::exchange(seenPrior, true)) priorMergedRev = file.lastMergedRev;
    }
    all.front() = ownFile(selfId, nonce, priorMergedRev, blobs);
    const PinSyncMerge::Result result = PinSyncMerge::merge(all);
    std::set<std::string> published;
    for (const PinSyncTombstone& tombstone : all.front().tombstones) published.insert(tombstone.key);
    applyToHistory(result, selfId, published, blobs);

    const int64_t clock = history_.pinSyncState().clock;
    if (!write(ownFile(selfId, nonce, std::max(result.maxRev, clock), blobs), space)) {
        report(L10n::localized("settings.pins.sync.error.folder"));
        appLog().log(LogLevel::error, "pin sync: could not write this machine's file");
        return;
    }
    std::set<std::string> devicesSeen(result.liveDevices.begin(), result.liveDevices.end());
    devicesSeen.insert(selfId);
    const Clock& timeSource = options_.clock ? *options_.clock : systemClock();
    report(L10n::localizedCount("settings.pins.sync.status", "settings.pins.sync.status.one", int64_t(devicesSeen.size()),
                                {shortTime(timeSource.now()), std::to_string(devicesSeen.size())}));
}

void PinSync::applyToHistory(const PinSyncMerge::Result& result, const std::string& selfId,
                             const std::set<std::string>& published, const fs::path& blobs) {
    auto images = [blobs](const PinSyncRecord& record) { return representations(record, blobs); };
    auto materialize = [historyBlobs = options_.historyBlobsDir](const std::vector<ContentID::Representation>& list,
                                                                 const std::string& shortId)
        -> std::optional<History::ImageSize> {
        auto size = ImageCapture::materialize(list, shortId, historyBlobs);
        if (!size) return std::nullopt;
        return History::ImageSize{size->width, size->height};
    };
    history_.applySyncedPins(result, selfId, published, images, materialize);
}

}  // namespace varnoli
