/*
 * Decides when to ask the update feed, fetches it on a detached thread and turns the answer into a
 * panel offer or a stored failure. Timers and the user's request meet in check(), the fetched
 * answer returns through the main queue to handleAnswer(), and decide() compares the manifest with
 * the running build. The flags, the current offer and the feed cache are touched on the main
 * thread, which is why they carry no locks. Times, entity tag and dismissed build persist in the
 * state file, which is loaded afresh before each change.
 */
#include "tebrin/Update/UpdateChecker.h"

#include "AppUpdateKit/DiskImage.h"
#include "AppUpdateKit/UpdateState.h"
#include "Platform/HttpsClient.h"
#include "Platform/MainQueue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <thread>
#include <unistd.h>

namespace varnoli {
namespace fs = std::filesystem;

// The feed's answer, handed from the transfer's thread to the main thread.
struct HttpsAnswer {
    https::Response response;
};

namespace {
using Kind = InstallerUpdatePanel::State::Kind;
// Passed to the request as its body limit; an answer flagged as larger is rejected before parsing.
constexpr int64_t feedBodyLimit = 65536;
constexpr unsigned stateFileMode = 0600;
const char* const userAgent = "Varnoli";

// The last feed answer that was accepted, with its entity tag: a later 304 means this manifest again.
struct FeedCache {
    std::string etag;
    std::optional<UpdateManifest> manifest;
};
// Lives only as long as the process, while the entity tag is also on disk. The first check after a
// launch therefore finds no cached manifest, sends no tag and gets the full feed.
FeedCache& feedCache() {
    static FeedCache cache;  // main thread only
    return cache;
}

InstallerUpdatePanel::State state(Kind kind, std::string version = {}) { return {kind, std::move(version), false, {}}; }

}  // namespace

UpdateChecker::UpdateChecker(InstallerUpdatePanel& panel, Environment environment)
    : panel(panel), env(std::move(environment)) {}

// Yields 0 when there is no installed app or its build number cannot be read.
int64_t UpdateChecker::runningBuild() const {
    if (!env.running) return 0;
    return env.running->info.buildNumber().value_or(0);
}

void UpdateChecker::showOnMain(const InstallerUpdatePanel::State& shown) {
    // The weak pointer lets the checker be destroyed while work is queued; the queued call then
    // does nothing. The state is copied because the caller's object may be gone by then.
    env.mainQueue->post([weak = weak_from_this(), shown] {
        if (auto self = weak.lock()) self->panel.show(shown);
    });
}

void UpdateChecker::notifyStateChanged() {
    env.mainQueue->post([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->onStateChanged) self->onStateChanged();
    });
}

void UpdateChecker::start() {
    if (!env.running) return;
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    // The panel stores these handlers and is not owned here, so they hold weak pointers: a strong
    // one would keep the checker alive for as long as the panel keeps its handlers.
    panel.onInstall = [weak] { if (auto self = weak.lock()) self->startDownload(); };
    panel.onQuit = [weak] { if (auto self = weak.lock(); self && self->env.terminate) self->env.terminate(); };
    panel.onManualDownload = [weak] {
        auto self = weak.lock();
        if (!self || !self->offered) return;
        self->env.openURL(self->offered->releaseNotesURL.value_or(self->offered->dmgURL));
    };
    panel.onDismiss = [weak] { if (auto self = weak.lock()) self->panelDismissed(); };
    // The first check waits 600 seconds, ten minutes after start, and the repeating timer is armed
    // only after it.
    env.scheduleAfter(600, [weak] {
        if (auto self = weak.lock()) {
            self->checkIfDue();
            self->startPeriodicTimer();
        }
    });
}

void UpdateChecker::startPeriodicTimer() {
    int64_t hours = Config::current().updateCheckIntervalHours;
    // An interval of 6 hours gives 21600 seconds. With 0 the timer still fires every 1800 seconds,
    // because checkIfDue() reloads the configuration and so notices when checks are switched on
    // again.
    double period = hours > 0 ? static_cast<double>(hours) * 3600 : 1800;
    env.scheduleAfter(period, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->checkIfDue();
            // Each shot arms the next one, so a changed interval takes effect from the following
            // round without cancelling anything.
            self->startPeriodicTimer();
        }
    });
}

void UpdateChecker::checkIfDue() {
    Config config = Config::reload();
    if (!config.updateCheckEnabled) return;
    // Turns off scheduled checks only; a manual request goes straight to check() and never passes
    // here.
    if (config.updateCheckIntervalHours < 1) {
        logDebug("update: background checks are off (updateCheckIntervalHours is 0)");
        return;
    }
    UpdateState stored = UpdateState::load(env.stateFile);
    if (stored.isDue(static_cast<double>(config.updateCheckIntervalHours) * 3600, UpdateState::nowMs()))
        check(false);
    else
        logDebug("update: not due yet");
}

void UpdateChecker::check(bool manual) {
    // One check or install run at a time. Both flags are read and written on the main thread, so
    // check() must be called there.
    if (checking || downloading) return;
    // A background check must not replace what the user is reading in an open panel.
    if (!manual && panel.isOpen()) return;
    auto url = UpdateManifest::httpsURL(Config::current().updateFeedURL);
    if (!url) {
        appLog().log(LogLevel::error, "update: feed URL is missing or not https; checking is off");
        return recordFailure(UpdateState::load(env.stateFile), "feed", manual);
    }
    // Set before the thread starts and cleared when its answer arrives on the main thread, so a
    // second call in between returns early.
    checking = true;
    https::Request request{*url, {{"User-Agent", userAgent}}, 15, 30, feedBodyLimit};
    // The entity tag is sent only while the manifest that came with it is at hand, so that a 304
    // can be answered with that manifest.
    UpdateState stored = UpdateState::load(env.stateFile);
    if (!stored.etag.empty() && feedCache().etag == stored.etag && feedCache().manifest)
        request.headers.emplace_back("If-None-Match", stored.etag);
    logDebug("update: checking " + *url + " manual=" + (manual ? "true" : "false"));
    // The thread works on copies and never touches the checker's members; only the posted part,
    // back on the main thread, locks the weak pointer.
    std::thread([weak = weak_from_this(), request, manual, queue = env.mainQueue] {
        HttpsAnswer answer{https::fetch(request)};
        queue->post([weak, answer = std::move(answer), manual] {
            if (auto self = weak.lock()) {
                self->checking = false;
                self->handleAnswer(answer, manual);
            }
        });
    }).detach();
}

// A failed check is kept with its reason for the settings window's status line; the time of the
// last check is the caller's (a server not reached leaves it, so that the next cycle is due again).
void UpdateChecker::recordFailure(UpdateState next, const std::string& why, bool manual) {
    next.lastFailedCheckMs = UpdateState::nowMs();
    next.lastFailure = why;
    next.save(env.stateFile, stateFileMode);
    notifyStateChanged();
    // Background failures stay silent on screen and are visible only through the stored reason and
    // the log.
    if (!manual) return;
    InstallerUpdatePanel::State failed = state(Kind::checkFailed);
    failed.failure = why;
    showOnMain(failed);
}

void UpdateChecker::handleAnswer(const HttpsAnswer& answer, bool manual) {
    const https::Response& response = answer.response;
    UpdateState stored = UpdateState::load(env.stateFile);
    if (response.transportError) {
        appLog().log(LogLevel::error, "update: check failed: " + *response.transportError);
        return recordFailure(stored, "network", manual);
    }
    UpdateState next = stored;
    // An answer from the server counts as a check even if it is rejected below, so a broken feed
    // is asked again only after the full interval. The network branch above returns before this.
    next.lastCheckMs = UpdateState::nowMs();
    // Captures next by reference, so an entity tag assigned further down is still part of what
    // gets saved.
    auto saveAndNotify = [&] {
        next.lastFailedCheckMs = 0;
        next.lastFailure.clear();
        next.save(env.stateFile, stateFileMode);
        notifyStateChanged();
    };
    // Runs before the new entity tag is taken over, so a rejected manifest never leaves its tag in
    // the state file.
    auto failed = [&] { recordFailure(next, "answer", manual); };
    if (response.status == 304) {
        logDebug("update: 304, nothing new");
        // A 304 has no body; without the cached manifest there is nothing to compare, so it counts
        // as a failed answer.
        if (!feedCache().manifest) return failed();
        saveAndNotify();
        return decide(*feedCache().manifest, stored.dismissedBuild, manual);
    }
    if (response.tooLarge) {
        appLog().log(LogLevel::error, "update: manifest is " + std::to_string(response.bodyBytes) +
                                          " bytes, refusing to parse it");
        return failed();
    }
    if (response.status != 200 || response.body.empty()) {
        appLog().log(LogLevel::error, "update: check got HTTP " + std::to_string(response.status));
        return failed();
    }
    auto parsed = UpdateManifest::parse(response.body);
    if (!parsed.manifest) {
        appLog().log(LogLevel::error, "update: manifest rejected: " + parsed.error->text());
        return failed();
    }
    if (auto etag = response.headers.find("etag"); etag != response.headers.end()) next.etag = etag->second;
    feedCache() = {next.etag, parsed.manifest};
    saveAndNotify();
    decide(*parsed.manifest, stored.dismissedBuild, manual);
}

void UpdateChecker::decide(const UpdateManifest& manifest, int64_t dismissedBuild, bool manual) {
    if (!manifest.isNewer(runningBuild())) {
        logDebug("update: build " + std::to_string(manifest.buildNumber) + " is not newer than " +
              std::to_string(runningBuild()));
        if (manual) showOnMain(state(Kind::upToDate));
        return;
    }
    if (!manifest.isSupported(env.system)) {
        logDebug("update: " + manifest.shortVersion + " needs macOS " + manifest.minimumSystemVersion.text() +
              "; not offered");
        if (manual) showOnMain(state(Kind::upToDate));
        return;
    }
    // With build 120 dismissed, a background check stays quiet about 120 and speaks up at 121. A
    // manual check offers 120 again, since the user asked.
    if (!manual && dismissedBuild >= manifest.buildNumber) {
        logDebug("update: build " + std::to_string(manifest.buildNumber) + " was already dismissed");
        return;
    }
    // Set before the panel is shown, because its buttons act on this offer and closing it records
    // this build.
    offered = manifest;
    offerOnScreen = true;
    // A build without an update key can only send the user to the download.
    bool installable = InstallerUpdate::canReplaceRunningApp(env.running) && !env.running->publicKey.empty();
    panel.show(state(installable ? Kind::updateAvailable : Kind::manualDownload, manifest.shortVersion));
}

void UpdateChecker::panelDismissed() {
    // Only closing a visible offer counts as a refusal. Closing the panel during a download stores
    // nothing, so that build can be offered again.
    if (offered && offerOnScreen && !downloading) {
        UpdateState stored = UpdateState::load(env.stateFile);
        // The stored number only rises: after 120 was dismissed, closing an offer of 119 leaves
        // 120 in place.
        if (stored.dismissedBuild < offered->buildNumber) {
            stored.dismissedBuild = offered->buildNumber;
            stored.save(env.stateFile, stateFileMode);
            notifyStateChanged();
        }
    }
    offerOnScreen = false;
    // This is how closing the panel cancels a run: the worker sees the cleared flag at its next
    // isStillWanted() and cleans up. Resetting the offer does not disturb it, as it holds its own
    // copy of the manifest.
    downloading = false;
    offered.reset();
}

}  // namespace varnoli
