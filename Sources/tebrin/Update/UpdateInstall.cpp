// The install run of the update checker: download, size and digest, mount, the signed copy, staging
// and the hand-over to the installer helper.
#include "AppUpdateKit/DiskImage.h"
#include "Platform/HttpsClient.h"
#include "Platform/MainQueue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/Update/InstallerSafety.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Update/UpdateChecker.h"

#include <chrono>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;
namespace {
using Kind = InstallerUpdatePanel::State::Kind;
const char* const downloadName = "update.squashfs";

void logError(const std::string& line) { appLog().log(LogLevel::error, line); }

// Removes the work folder without following links and without entering another file system, so a
// mount that could not be detached is left alone.
void removeTree(const fs::path& path, dev_t device, int depth = 0) {
    struct stat info {};
    // lstat reports a symbolic link itself, so the link is unlinked and its target stays. An entry
    // on another device is a mount point and is skipped, as is anything nested deeper than 64
    // levels.
    if (::lstat(path.c_str(), &info) != 0 || info.st_dev != device || depth > 64) return;
    if (S_ISDIR(info.st_mode)) {
        // The names are collected and the directory closed before anything is deleted, so the
        // listing does not change while it is read and recursion holds no directory open. A folder
        // that still contains a skipped mount survives, because rmdir fails on a non-empty one.
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
            ::closedir(dir);
        }
        for (const auto& name : names) removeTree(path / name, device, depth + 1);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

void cleanUp(const fs::path& work) {
    // The work folder's own device is the reference for the whole walk; if the folder does not
    // exist, nothing happens.
    struct stat info {};
    if (::lstat(work.c_str(), &info) == 0) removeTree(work, info.st_dev);
}

std::string upper(std::string text) {
    // Changes ASCII letters only, independent of the locale: "3fa-b" becomes "3FA-B".
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

void UpdateChecker::startDownload() {
    if (!offered || downloading) return;
    downloading = true;
    // The offer has been accepted, so closing the panel from now on must not be recorded as a
    // dismissal.
    offerOnScreen = false;
    // The new number identifies this run; posts from an earlier worker carry a smaller one and are
    // ignored.
    const uint64_t run = ++generation;
    panel.show({Kind::downloading, offered->shortVersion, false, {}});
    // The manifest is copied because panelDismissed() resets the offer. The locked pointer keeps
    // the checker alive until download() returns.
    std::thread([weak = weak_from_this(), manifest = *offered, run] {
        if (auto self = weak.lock()) self->download(manifest, run);
    }).detach();
}

// For the worker thread only: it blocks until the main thread has read the flags, so a call on the
// main thread would wait for itself. The result stays false if the checker is gone.
bool UpdateChecker::isStillWanted(uint64_t run) {
    bool wanted = false;
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    postAndWaitFor(*env.mainQueue, [&wanted, weak, run] {
        if (auto self = weak.lock()) wanted = self->downloading && self->generation == run;
    }, std::chrono::hours(1));
    return wanted;
}

void UpdateChecker::finish(const InstallerUpdatePanel::State& shown, uint64_t run) {
    env.mainQueue->post([weak = weak_from_this(), shown, run] {
        auto self = weak.lock();
        // A run that was left behind (the panel was closed, a newer run started) shows nothing.
        if (!self || self->generation != run) return;
        self->downloading = false;
        // Offering the browser is an offer again, so closing the panel now records the build as
        // dismissed.
        if (shown.kind == Kind::manualDownload) self->offerOnScreen = true;
        self->panel.show(shown);
    });
}

// Runs on the worker thread. Each ending after the folder exists removes it, either here or in
// install(), which takes over the folder on success.
void UpdateChecker::download(UpdateManifest manifest, uint64_t run) {
    const fs::path work = env.temporaryDir / ("varnoli-update-" + upper(newUUID()));
    std::error_code error;
    fs::create_directories(env.temporaryDir, error);
    // Plain mkdir fails if the name already exists, so the run always works in a folder it has
    // just created, open to its owner alone.
    if (!error && ::mkdir(work.c_str(), 0700) != 0) error = std::error_code(errno, std::generic_category());
    if (error) {
        logError("update: could not create a download directory: " + error.message());
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    // The announced size is also the body limit: with 1000 bytes announced, a longer body ends as
    // tooLarge below.
    https::Request request{manifest.dmgURL, {{"User-Agent", "Varnoli"}}, 15, 300, manifest.dmgSize};
    https::Response response = https::download(request, work / downloadName);
    // Asked before the result is examined, so a user who closed the panel gets no failure message
    // for a download they gave up.
    if (!isStillWanted(run)) {
        logDebug("update: download abandoned by the user");
        return cleanUp(work);
    }
    if (response.tooLarge) {
        logError("update: size mismatch, got " + std::to_string(response.bodyBytes) + " expected " +
                 std::to_string(manifest.dmgSize));
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    std::optional<std::string> reason = response.transportError;
    if (!reason && response.status != 200) reason = "HTTP " + std::to_string(response.status);
    if (reason) {
        logError("update: download failed: " + *reason);
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    install(work / downloadName, manifest, work, run);
}

// The checks run from cheap to costly, and the image is mounted only once size and digest match
// the manifest. Signature and build number come next, as they need the mounted copy.
void UpdateChecker::install(const fs::path& file, const UpdateManifest& manifest, const fs::path& work, uint64_t run) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    // The error is tested first, because the size is meaningless when file_size fails.
    if (error || !manifest.hasExpectedSize(static_cast<int64_t>(size))) {
        logError("update: size mismatch, got " + (error ? std::string("unknown") : std::to_string(size)) + " expected " +
                 std::to_string(manifest.dmgSize));
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    auto digest = InstallerUpdate::sha256(file);
    if (!digest) {
        logError("update: could not hash the download");
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    if (!manifest.hasExpectedDigest(*digest)) {
        logError("update: SHA-256 mismatch, got " + *digest + " expected " + manifest.dmgSHA256);
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    auto mountPoint = DiskImage::attach(file, work);
    if (!mountPoint) {
        logError("update: could not mount the downloaded dmg");
        cleanUp(work);
        return finish({Kind::updateFailed, {}, false, {}}, run);
    }
    // From here every ending detaches the image before the work folder goes.
    auto end = [&](std::optional<InstallerUpdatePanel::State> shown) {
        if (shown) finish(*shown, run);
        DiskImage::detach(*mountPoint);
        cleanUp(work);
    };
    auto found = env.running ? InstallerUpdate::copyOnVolume(*mountPoint, *env.running) : std::nullopt;
    if (!found) {
        logError("update: no " + (env.running ? env.running->bundle.filename().string() : std::string("varnoli")) +
                 ".app at the root of the mounted volume");
        return end(InstallerUpdatePanel::State{Kind::updateFailed, {}, false, {}});
    }
    // Reached only with a running app present, since the lookup above yields nothing without one;
    // the later uses of env.running rely on that.
    if (!InstallerUpdate::canReplaceRunningApp(env.running) || env.running->publicKey.empty()) {
        logError("update: the downloaded copy cannot be installed here; offering the browser");
        return end(InstallerUpdatePanel::State{Kind::manualDownload, manifest.shortVersion, false, {}});
    }
    // A copy that is not signed like this one is never offered for installing by hand either.
    const fs::path bundle = found->bundle;
    if (!InstallerUpdate::isSignedLikeRunningApp(bundle, env.running->publicKey)) {
        appLog().log(LogLevel::warn, "update: the downloaded copy is not signed like this one; not installing it");
        return end(InstallerUpdatePanel::State{Kind::updateFailed, {}, false, {}});
    }
    // The feed is not signed, the copy's own build number is: an older signed copy, or another one
    // than the feed announced, is never installed.
    const int64_t build = found->info.buildNumber().value_or(0);
    // With build 120 running and 125 announced, only a copy numbered 125 passes. A copy of 118
    // fails the first test, and if the feed announces 118 as well, the second. A copy without a
    // readable number counts as 0.
    if (build != manifest.buildNumber || build <= runningBuild()) {
        logError("update: the downloaded copy is build " + std::to_string(build) + ", the feed announced build " +
                 std::to_string(manifest.buildNumber) + " and this is build " + std::to_string(runningBuild()) +
                 "; not installing it");
        return end(InstallerUpdatePanel::State{Kind::updateFailed, {}, false, {}});
    }
    // Last chance to cancel before staging; the checks above may have taken a while.
    if (!isStillWanted(run)) {
        logDebug("update: install abandoned by the user");
        return end(std::nullopt);
    }
    // Only one installer operation may run at a time. The gate stays held across staging and the
    // posted hand-over, so each path that gives up after this point has to release it.
    if (!InstallerOperationGate::shared().tryAcquire()) {
        logError("update: another installer operation is already active");
        return end(InstallerUpdatePanel::State{Kind::updateFailed, {}, false, {}});
    }
    InstallerUpdate::Staged staged;
    try {
        staged = InstallerUpdate::stage(bundle, env.running);
    } catch (const std::exception& failure) {
        InstallerOperationGate::shared().release();
        logError(std::string("update: staging failed: ") + failure.what());
        return end(InstallerUpdatePanel::State{Kind::updateFailed, {}, false, {}});
    }
    // The staged copy lives outside the image: detach and clean up before the hand-over, so a process
    // that quits at once leaves no mount behind.
    end(std::nullopt);
    // The hand-over moves to the main thread, where the panel and flags live. staged is copied, as
    // this function returns before the post runs.
    env.mainQueue->post([weak = weak_from_this(), staged, run] {
        auto self = weak.lock();
        // A newer run has replaced this one or the checker is gone, so the gate is given back and
        // nothing is installed.
        if (!self || self->generation != run) {
            InstallerOperationGate::shared().release();
            return;
        }
        self->downloading = false;
        self->panel.show({Kind::working, {}, false, {}});
        try {
            // The downloaded image is already detached and deleted, so no clean-up is requested
            // from the helper.
            InstallerUpdate::swapAndRelaunch(staged, InstallerCleanupOption::leave, std::nullopt, *self->env.running,
                                             self->env.terminate);
        } catch (const std::exception&) {
            InstallerOperationGate::shared().release();
            self->panel.show({Kind::failed, {}, false, {}});
        }
    });
}

}  // namespace varnoli
