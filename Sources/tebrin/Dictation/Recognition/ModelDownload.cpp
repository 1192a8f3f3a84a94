/*
 * Downloads one model into a partial file and renames it into place once it has passed the checks.
 * The main thread owns the phase, the byte counts and the resume data; the transfer runs on a
 * serial queue and posts its results back. A start leads to run, which ends either in install and
 * finished, or in ended when the transfer broke off or was cancelled. What ended keeps lets the
 * next start carry on from there. The file's lock is taken before the partial file is examined and
 * stays with the task.
 */
#include "tebrin/Dictation/Recognition/ModelDownload.h"

#include "Platform/HttpsClient.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/statvfs.h>
#include <system_error>

namespace varnoli {
namespace fs = std::filesystem;

// Shared by the main thread, which sets the flag, and the transfer, which reads it; hence the
// atomic. The lock goes when the last holder of the task lets go.
struct ModelDownload::Task {
    std::atomic<bool> cancelled = false;
    std::shared_ptr<void> lock;  // the one-writer lock of the file, held until the transfer stops writing
};

namespace {
using PhaseKind = ModelDownload::Phase::Kind;
using Failure = ModelDownload::Failure;

// Limits progress posts to about ten a second, so a fast transfer does not flood the main queue.
constexpr std::chrono::milliseconds progressInterval{100};
constexpr size_t maxValidatorLength = 256;

// Room kept free beyond the file itself: 50 MiB for small files, 5 % for files of 1000 MiB or more.
int64_t spaceMargin(int64_t expectedBytes) { return expectedBytes < 1'048'576'000 ? 52'428'800 : expectedBytes / 20; }

std::string inUnits(int64_t bytes, double unit, const char* suffix) {
    // For example, 52,428,800 bytes in megabytes become "50.0 MB".
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(bytes) / unit, suffix);
    return text;
}
std::string gigabytes(int64_t bytes) { return inUnits(bytes, 1024.0 * 1024 * 1024, " GB"); }
std::string megabytes(int64_t bytes) { return inUnits(bytes, 1024.0 * 1024, " MB"); }

// The log gets the English text and the user the localised one, both from the same key and
// arguments.
Failure failureOf(std::string_view key, const std::vector<FormatArg>& args) {
    return {L10n::english(key, args), L10n::localized(key, args)};
}

bool existsHere(const fs::path& path) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symbolic link counts as an
    // existing file.
    return fs::exists(fs::symlink_status(path, error));
}

// What the server called the version of the file it sent, for resuming that same version.
std::string validatorOf(const https::Response& response) {
    // The etag is preferred; the date serves when the tag is absent, empty, too long or weak. With
    // neither usable the result is an empty string.
    for (const char* name : {"etag", "last-modified"}) {
        auto found = response.headers.find(name);
        if (found == response.headers.end() || found->second.empty() || found->second.size() > maxValidatorLength) continue;
        if (found->second.starts_with("W/")) continue;  // a weak tag cannot ask for the rest of a file
        return found->second;
    }
    return {};
}

}  // namespace

std::optional<int64_t> ModelDownload::volumeAvailableBytes(const fs::path& folder) {
    struct statvfs volume {};
    // None means the space is unknown, which is different from a full volume.
    if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
    unsigned long long bytes = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

// The object has to live in a shared_ptr, because run takes a weak pointer to itself for its
// posts.
std::shared_ptr<ModelDownload> ModelDownload::make(ModelAsset asset, MainQueue& mainQueue, SpaceQuery availableBytes) {
    return std::shared_ptr<ModelDownload>(new ModelDownload(std::move(asset), mainQueue, std::move(availableBytes)));
}

ModelDownload::ModelDownload(ModelAsset asset_, MainQueue& mainQueue, SpaceQuery availableBytes)
    : asset(std::move(asset_)), expectedBytes(asset.expectedBytes), mainQueue_(mainQueue),
      availableBytes_(std::move(availableBytes)) {
    if (destinationComplete()) phase.kind = PhaseKind::installed;
}

ModelDownload::~ModelDownload() {
    // The flag must be set before the queue is torn down, otherwise the wait would last for the
    // rest of the download. The wait is needed because run uses this object through a plain
    // pointer.
    if (task_) task_->cancelled = true;
    session_.reset();  // waits for the transfer to notice
}

fs::path ModelDownload::partialFile() const { return ModelStore::partialFile(asset.destination()); }

bool ModelDownload::destinationComplete() const { return ModelStore::isComplete(asset.destination(), asset.minimumBytes); }

// A download only ever writes a file of its own name, and over a file outside the models folder
// never: that one is the user's.
std::optional<Failure> ModelDownload::foreignFileFailure() const {
    fs::path destination = asset.destination();
    bool modelsFolder = ModelStore::inModelsFolder(destination);
    // The file name must match in both cases. Inside the models folder an existing file may be
    // replaced; elsewhere the place must be empty.
    if (destination.filename() == asset.filename && (modelsFolder || !existsHere(destination))) return std::nullopt;
    return failureOf("dictation.model.ownFileKept", {destination.string()});
}

void ModelDownload::setPhase(Phase next) {
    // The phase is stored first, so the listener reads the new one.
    phase = std::move(next);
    if (onPhaseChange) onPhaseChange();
}

void ModelDownload::fail(const Failure& failure) {
    appLog().log(LogLevel::error, asset.filename + ": " + failure.logged);
    setPhase(Phase::failed(failure.shown));
}

void ModelDownload::refresh() {
    // While a transfer runs, the phase is its own to change. Otherwise only installed and not
    // installed are corrected here; a failed phase stays while the file is incomplete.
    if (task_) return;
    bool complete = destinationComplete();
    if (complete && phase.kind != PhaseKind::installed) setPhase({PhaseKind::installed, {}});
    else if (!complete && phase.kind == PhaseKind::installed) setPhase({PhaseKind::idle, {}});
}

void ModelDownload::start() {
    if (task_) return;
    if (destinationComplete()) return setPhase({PhaseKind::installed, {}});
    const fs::path folder = asset.destination().parent_path();
    if (!ModelStore::ensureDirectory(folder))
        return setPhase(Phase::failed(L10n::localized("dictation.model.cannotCreateDirectory", {folder.string()})));
    if (auto foreign = foreignFileFailure()) return fail(*foreign);
    // Another window or process writing the same partial file would corrupt it: one at a time.
    ModelStore::DownloadLock lock = ModelStore::lockDownload(asset.destination());
    if (!lock.held)
        return fail(lock.busy ? failureOf("dictation.model.alreadyDownloading", {})
                              : failureOf("dictation.model.cannotStart", {lock.error}));
    // What a cancel kept is resumed only while the partial file is still that part: another download
    // may have taken it over since.
    std::error_code error;
    // A missing partial file makes file_size return its error value, which becomes -1 here and
    // matches no kept size, since only sizes above 0 are kept.
    if (resumeData_ && static_cast<int64_t>(fs::file_size(partialFile(), error)) != resumeData_->bytes) resumeData_.reset();
    if (!resumeData_) receivedBytes = 0;  // nothing kept: the whole file is fetched again
    // This comes after the resume check, because the bytes already on disk lower the need. A
    // refusal here leaves the resume data for a later try.
    if (auto space = freeSpaceFailure(folder)) return fail(*space);
    session_ = std::make_unique<SerialQueue>("jp.varnoli.app.model-download");
    // The kept part is handed over once; if this transfer breaks off as well, ended supplies a new
    // one.
    std::optional<ResumeData> resume = std::exchange(resumeData_, std::nullopt);
    if (resume)
        appLog().log(LogLevel::info, "resuming " + asset.filename + " (" + megabytes(receivedBytes) + " already)");
    else
        appLog().log(LogLevel::info, "downloading " + asset.filename + " from " + asset.url);
    task_ = std::make_shared<Task>();
    task_->lock = std::move(lock.held);
    // The task already exists when the listener hears of the phase, so a cancel from inside that
    // call takes effect.
    setPhase({PhaseKind::downloading, {}});
    session_->async([this, task = task_, resume] { run(task, resume); });
}

// Only asks for the end. The phase stays at downloading until the transfer has stopped and ended
// runs; a transfer that completes first is still installed.
void ModelDownload::cancel() {
    if (!task_) return;
    cancelRequested_ = true;
    task_->cancelled = true;
}

std::optional<Failure> ModelDownload::freeSpaceFailure(const fs::path& folder) const {
    // A file of 1,600,000,000 bytes has a margin of 80,000,000; with 600,000,000 already received,
    // 1,080,000,000 are needed.
    int64_t needed = expectedBytes + spaceMargin(expectedBytes) - receivedBytes;
    if (needed <= 0) return std::nullopt;
    std::optional<int64_t> available = availableBytes_(folder);
    // Unknown space does not block the download.
    if (!available || *available >= needed) return std::nullopt;
    return failureOf("dictation.model.notEnoughSpace", {gigabytes(*available), asset.filename, gigabytes(needed)});
}

// The transfer, on the download's own queue. It reads only the asset and hands every result to
// the main thread.
void ModelDownload::run(std::shared_ptr<Task> task, std::optional<ResumeData> resume) {
    const fs::path partial = partialFile();
    // The last value is the listed size plus the margin of the space check. It is taken from the
    // asset and not from the member expectedBytes, which the main thread may change meanwhile.
    https::Request request{asset.url, {{"User-Agent", "Varnoli"}}, 60, 21'600, asset.expectedBytes + spaceMargin(asset.expectedBytes)};
    request.idleTimeoutSeconds = 60;
    // The destination can resolve to another folder than before; a part kept for a different path
    // is not resumed.
    if (resume && resume->partial == partial) {
        request.resumeFrom = resume->bytes;
        request.resumeValidator = resume->validator;
    }
    std::weak_ptr<ModelDownload> weak = weak_from_this();
    // Set back by one interval so that the first progress call reports at once.
    auto lastReport = std::chrono::steady_clock::now() - progressInterval;
    request.progress = [&](int64_t fileBytes, int64_t fileTotal) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= progressInterval) {
            lastReport = now;
            // The post carries copies and a weak pointer, because it may run after this function
            // has returned or the download is gone.
            mainQueue_.post([weak, fileBytes, fileTotal] {
                auto self = weak.lock();
                if (!self) return;
                self->receivedBytes = fileBytes;
                // A total of 0 or less tells nothing, so the earlier size stays.
                if (fileTotal > 0) self->expectedBytes = fileTotal;
                if (self->onProgress) self->onProgress();
            });
        }
        // False asks the transfer to stop, so a cancel takes effect at the next progress call.
        return !task->cancelled;
    };
    https::Response response = https::download(request, partial);
    std::error_code error;
    if (response.transportError || response.cancelled || response.tooLarge) {
        std::optional<ResumeData> left;
        auto size = fs::file_size(partial, error);
        // A part is worth keeping only when it has bytes and did not outgrow the limit; anything
        // else is removed so that the next start begins afresh.
        if (!response.tooLarge && !error && size > 0) {
            bool answered = response.status >= 200 && response.status <= 299;
            // Without a successful answer the server said nothing new about the part on disk, so
            // the validator it was resumed with still applies.
            left = ResumeData{partial, static_cast<int64_t>(size),
                              answered ? validatorOf(response) : (resume ? resume->validator : std::string())};
        } else {
            fs::remove(partial, error);
        }
        std::string description = response.cancelled ? "cancelled"
                                  : response.tooLarge ? "the file on the server is larger than " + asset.sizeLabel
                                                      : *response.transportError;
        // No answer at all (no network, no name server, no route): said plainly, with the way
        // that needs no connection; the transfer library's own words go to the log.
        const bool unreachable = !response.cancelled && !response.tooLarge && response.status == 0;
        Failure failure{description, unreachable ? L10n::localized("dictation.model.noConnection") : description};
        mainQueue_.post([weak, failure, left] {
            if (auto self = weak.lock()) self->ended(failure, left);
        });
        return;
    }
    std::optional<Failure> failure = install(partial, response);
    // After a successful install the file has been moved and there is nothing to remove. After a
    // refused one, such as an error page, this keeps it from being resumed.
    fs::remove(partial, error);
    mainQueue_.post([weak, failure] {
        if (auto self = weak.lock()) self->finished(failure);
    });
}

// Called before the phase changes, so a listener that starts again at once is not turned away by
// the old task.
void ModelDownload::endTask() {
    task_.reset();
    session_.reset();
}

void ModelDownload::finished(std::optional<Failure> failure) {
    endTask();
    // A cancel that came too late is forgotten here; left set, it would make the next download's
    // failure look like a cancel.
    cancelRequested_ = false;
    if (failure) return fail(*failure);
    appLog().log(LogLevel::info, asset.filename + " installed at " + asset.destination().string());
    // Progress is reported at intervals, so the last count may lie short of the end.
    receivedBytes = expectedBytes;
    setPhase({PhaseKind::installed, {}});
}

void ModelDownload::ended(const Failure& failure, std::optional<ResumeData> resume) {
    endTask();
    if (resume) {
        resumeData_ = resume;
        receivedBytes = resume->bytes;
    }
    // After a cancel the user sees idle and no error, whatever the transfer gave as its reason.
    if (cancelRequested_) {
        cancelRequested_ = false;
        return setPhase({PhaseKind::idle, {}});
    }
    appLog().log(LogLevel::error, asset.filename + " download failed: " + failure.logged);
    setPhase(Phase::failed(failure.shown));
}

std::optional<Failure> ModelDownload::install(const fs::path& downloaded, const https::Response& response) const {
    // The status comes first, because the body of an error answer was written to the same file and
    // could pass for a download.
    if (response.status < 200 || response.status > 299) return failureOf("dictation.model.httpStatus", {response.status});
    const fs::path destination = asset.destination();
    if (!ModelStore::ensureDirectory(destination.parent_path()))
        return failureOf("dictation.model.cannotCreateDirectory", {destination.parent_path().string()});
    std::error_code error;
    auto size = fs::file_size(downloaded, error);
    // A size that cannot be read counts as 0 bytes.
    int64_t got = error ? 0 : static_cast<int64_t>(size);
    if (got < asset.minimumBytes) return failureOf("dictation.model.truncatedDownload", {megabytes(got), asset.sizeLabel});
    // Asked again because a file may have appeared at the destination during the transfer.
    if (auto foreign = foreignFileFailure()) return foreign;
    // The old file stays until the new one is in place, and comes back when the new one cannot be.
    fs::path aside;
    if (existsHere(destination)) {
        aside = destination;
        // The old file stays in the same folder, so moving it is a plain rename on one volume. The
        // random part keeps it from landing on a leftover of an earlier attempt.
        aside += ".replacing-" + newUUID().substr(0, 8);
        fs::rename(destination, aside, error);
        if (error) return failureOf("dictation.model.cannotReplace", {describe(error)});
    }
    fs::rename(downloaded, destination, error);
    if (!error) {
        std::error_code ignored;
        // Failing to delete the old file does not undo the install: the new model is already in
        // place.
        if (!aside.empty()) fs::remove(aside, ignored);
        return std::nullopt;
    }
    // A separate code keeps the reason of the failed save for the message at the end. It stays
    // clear when there was no old file to bring back.
    std::error_code restore;
    if (!aside.empty()) fs::rename(aside, destination, restore);
    if (restore)
        appLog().log(LogLevel::error, "could not restore the previous " + asset.filename + " from " + aside.string() +
                                          " — it is still there, move it back by hand");
    return failureOf("dictation.model.cannotSave", {describe(error)});
}

}  // namespace varnoli
