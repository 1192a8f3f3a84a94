/*
 * Keeps unfinished dictations on disk, one folder per item, and carries each through another
 * attempt. An item enters with its recording written before its item.json, and a listing reads
 * back just the folders whose item is whole. A resend runs on the queue's own work queue: it asks
 * the service or the local recogniser, records a failure on the item, or takes the answer through
 * the remaining steps and deletes the folder. `lock` covers the disk and the set of running
 * resends but is released for the slow work and for callbacks, which go to the main queue if there
 * is one.
 */
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"

#include "Platform/BoundedFile.h"
#include "Platform/DurableFiles.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DictationFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <utility>

namespace varnoli {
namespace {

namespace fs = std::filesystem;
using ResendResult = DictationRetryQueue::ResendResult;
using ResendKind = ResendResult::Kind;
// item.json is a few kilobytes even with a long dictionary; anything bigger was not written by us.
constexpr int64_t longestItemFile = 1 << 20;
// One gibibyte, the most that is read into memory for a recording, both when it is kept and when
// it is sent again.
constexpr int64_t longestKeptRecording = int64_t(1) << 30;

void retryLog(LogLevel level, const std::string& line) { appLog().log(level, line); }

// A prompt file of the dictation configuration folder, read as a dictation reads it: one that is
// there and cannot be read counts as empty, and the log says why.
std::string promptFile(const char* name) { return DictationFiles::readPrompt(Paths::dictationDir() / name); }

// For log lines and failure texts only. The return after the switch covers a value outside the
// enum.
const char* endingName(RecognitionRoutingDecision::Ending::Kind kind) {
    switch (kind) {
    case RecognitionRoutingDecision::Ending::Kind::failed: return "failed";
    case RecognitionRoutingDecision::Ending::Kind::keptForRetry: return "keptForRetry";
    case RecognitionRoutingDecision::Ending::Kind::nothingTranscribed: return "nothingTranscribed";
    case RecognitionRoutingDecision::Ending::Kind::cancelled: return "cancelled";
    }
    return "failed";
}

// whisper-cli over a kept recording, with the word dictionary's hints of its language.
DictationRetryQueue::HereRecognition whisperHere(const fs::path& wav, const Config& config, const std::string& language) {
    // The hints are joined with "、". A language that is not concrete has no dictionary of its own,
    // and the vocabulary stays empty.
    std::string vocab;
    if (DictionaryStore::isConcreteRecognitionLanguage(language))
        for (const std::string& hint : DictionaryStore::load(language).hints()) vocab += (vocab.empty() ? "" : "、") + hint;
    try {
        Transcriber::Transcriber transcriber = Transcriber::make(config, vocab);
        // A token of its own, which nothing here fires: this recognition runs to its end.
        transcriber.cancellation = std::make_shared<Transcriber::Cancellation>();
        return {transcriber.transcribeResult(wav, RecordingStopReason::manual).text, {}};
    } catch (const std::exception& error) {
        // An exception becomes a failure text, so that the caller can keep the item and note the
        // reason.
        return {std::nullopt, error.what()};
    }
}

}  // namespace

// Makes the item for a recording that could not be recognised here; the caller still has to
// `enqueue` it with the audio file.
DictationRetryItem DictationRetryQueue::recognitionFailure(const std::string& language, int64_t durationMs,
                                                           const std::string& failure, std::vector<ServerStep> rest) {
    DictationRetryItem item;
    const auto now = std::chrono::system_clock::now();
    // One UUID serves as folder name and idempotency key, so whatever is sent for this item later
    // carries the same key.
    item.id = item.idempotencyKey = BrindlexIDs::uuidV7(now);
    item.createdAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A negative duration becomes 0. Setting a duration at all is what makes this an audio item.
    item.kind = {std::max<int64_t>(durationMs, 0)};
    item.lastFailure = failure;
    // The enum is set to `ja` for every language but "en"; `language` keeps the exact one.
    item.spokenLanguage = language == "en" ? BrindlexDictationRequest::SpokenLanguage::en : BrindlexDictationRequest::SpokenLanguage::ja;
    item.language = language;
    item.rest = std::move(rest);
    item.recognizer = "whisper";
    return item;
}

// The gate for ids that come from callers: a UUID holds neither a slash nor dots, so it cannot
// lead out of the root folder.
bool isRetryItemId(const std::string& id) { return BrindlexIDs::isUUID(id); }

DictationRetryQueue& DictationRetryQueue::shared() {
    static DictationRetryQueue queue(Paths::dictationDir() / "retry-queue");
    return queue;
}

// Stores a plain pointer, so the main queue must outlive its use here. Until this is called, the
// shared queue runs its callbacks directly on the calling thread.
void DictationRetryQueue::install(MainQueue& mainQueue) { shared().mainQueue_ = &mainQueue; }

DictationRetryQueue::DictationRetryQueue(fs::path root, MainQueue* mainQueue)
    : root(std::move(root)), mainQueue_(mainQueue),
      sendQueue_(std::make_unique<SerialQueue>("jp.varnoli.dictation.retry")) {}

// The send queue goes first, while the lock and the other members still exist, since its jobs
// capture `this`.
DictationRetryQueue::~DictationRetryQueue() { sendQueue_.reset(); }

// Without a main queue the work runs at once, inside this call. Callers therefore do not hold
// `lock` here, or an observer that asks for the items would wait for it.
void DictationRetryQueue::onMain(std::function<void()> work) {
    if (mainQueue_) mainQueue_->post(std::move(work));
    else work();
}

void DictationRetryQueue::announce() {
    if (!postsNotifications) return;
    // The notice is captured by copy. Copies share one list of observers, so the posted job does
    // not need this queue to be alive.
    onMain([notice = didChange]() mutable { notice.post(); });
}

// The item in the folder of that name: none when item.json is missing, not a regular file, too
// big, not an item, or an item of another id (the WARN line for all but a missing file).
std::optional<DictationRetryItem> DictationRetryQueue::readItem(const std::string& name) {
    // A hidden name or one with a slash is not an item's folder, and is passed over without a log
    // line.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root / name, error))) return std::nullopt;  // never through a link
    BoundedFile::Contents file = BoundedFile::read(root / name / "item.json", longestItemFile, BoundedFile::Links::refuse);
    std::string reason;
    if (file.ok()) {
        try {
            DictationRetryItem item = DictationRetryItem::decoded(file.bytes);
            // Updates and removals find the folder through the item's id, so an item with another
            // id would act on the wrong folder.
            if (item.id == name) return item;
            reason = "its id is not its folder's name";
        } catch (const std::exception& error) {
            reason = error.what();
        }
    } else if (file.status == BoundedFile::Status::cannotOpen && file.error == ENOENT) {
        return std::nullopt;  // an item still being written, or taken away meanwhile
    } else {
        reason = file.reason(longestItemFile);
    }
    retryLog(LogLevel::warn, "retry queue: " + name + " cannot be read (" + reason + ") — left on disk");
    return std::nullopt;
}

// A keep killed between the recording's rename and the item's leaves a folder with the speech and
// a whole new item.json that never took its name; one killed earlier, or an update, leaves new
// files beside the old. The first listing of the process moves a new item.json that reads as
// this folder's item into place when there is none, and removes the other new files; a folder
// that still holds no item stays a stray one.
void DictationRetryQueue::recoverInterrupted() {
    // The caller holds `lock`, so no write of this queue is under way whose new file could be
    // taken for an abandoned one.
    std::error_code error;
    std::string removed;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.empty() || name.front() == '.' || !fs::is_directory(fs::symlink_status(it->path(), ignored))) continue;
        const fs::path folder = root / name;
        struct stat status{};
        // lstat looks at the name itself, so even a dangling link counts as an item.json that is
        // there. Only a name that does not exist starts the rescue.
        if (::lstat((folder / "item.json").c_str(), &status) != 0 && errno == ENOENT)
            for (const fs::path& version : DurableFiles::abandonedVersions(folder / "item.json"))
                if (finishInterrupted(name, version)) break;
        // Comes after the rescue: a version moved into place no longer bears a temporary name, and
        // this removes what is left.
        for (const std::string& left : DurableFiles::removeAbandoned(folder, DurableFiles::FolderLink::refuse))
            removed += (removed.empty() ? "" : ", ") + name + "/" + left;
    }
    if (!removed.empty()) retryLog(LogLevel::info, "retry queue: removed what an interrupted write left: " + removed);
}

// True ends the search among the abandoned versions. Each check that fails returns false, and the
// next version is tried.
bool DictationRetryQueue::finishInterrupted(const std::string& name, const fs::path& version) {
    const BoundedFile::Contents written = BoundedFile::read(version, longestItemFile, BoundedFile::Links::refuse);
    if (!written.ok()) return false;
    try {
        const DictationRetryItem item = DictationRetryItem::decoded(written.bytes);
        // An audio item is whole only with its recording beside it as a regular file; without one,
        // a resend would have nothing to send.
        struct stat audio{};
        if (item.id != name || (item.kind.isAudio() && (::lstat((root / name / "audio.wav").c_str(), &audio) != 0 ||
                                                       !S_ISREG(audio.st_mode))))
            return false;
    } catch (const std::exception&) {
        return false;  // cut short by the kill: not an item
    }
    const fs::path target = root / name / "item.json";
    // The rename gives the item its name, and syncing the folder makes that name survive a power
    // loss.
    if (::rename(version.c_str(), target.c_str()) != 0 || DurableFiles::syncFolderOf(target)) return false;
    retryLog(LogLevel::info, "retry queue: " + name + " kept whole from what an interrupted write left");
    return true;
}

// The caller holds `lock`. The exchange lets the recovery run on the first listing only, and
// before it, so that rescued items already appear in the result.
std::vector<DictationRetryItem> DictationRetryQueue::readAll() {
    if (!std::exchange(recovered_, true)) recoverInterrupted();
    std::vector<DictationRetryItem> items;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (auto item = readItem(name)) items.push_back(std::move(*item));
    }
    std::sort(items.begin(), items.end(), [](const DictationRetryItem& a, const DictationRetryItem& b) {
        // Times are whole seconds, so two items can be equal; the id then decides and the order
        // stays the same from one listing to the next.
        return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    return items;
}

// Names in the root that do not read as items, plain files included. The caller holds `lock`.
std::vector<std::string> DictationRetryQueue::strayDirectories() {
    std::vector<std::string> strays;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (!readItem(name)) strays.push_back(name);
    }
    return strays;
}

// The atomic write replaces item.json as a whole, so a reader finds the old item or the new one.
// Throws on failure; the caller holds `lock`.
void DictationRetryQueue::write(const DictationRetryItem& item) {
    PrivateFiles::write(item.encoded(), root / item.id / "item.json", PrivateFiles::WriteOptions::atomic);
}

void DictationRetryQueue::remove(const std::string& name) {
    // These names would reach beyond one entry: an empty one or "." means the root itself, ".."
    // its parent, and remove_all would delete the whole tree.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    std::error_code ignored;
    fs::remove_all(root / name, ignored);
}

// False means that nothing was kept and the folder is gone again; the caller must then deal with
// the dictation itself.
bool DictationRetryQueue::enqueue(const DictationRetryItem& item, const std::optional<fs::path>& audio) {
    {
        std::lock_guard guard(lock);
        try {
            if (!isRetryItemId(item.id)) throw std::runtime_error("the id is not a UUID");
            PrivateFiles::createDirectory(root);
            PrivateFiles::createDirectory(root / item.id);
            // The recording goes in before item.json, whose presence marks the folder as complete.
            // In the reverse order, a kill in between would leave an item without its speech.
            if (item.kind.isAudio()) {
                if (!audio) throw std::runtime_error("missingAudio: an audio item came without its recording");
                BoundedFile::Contents recording = BoundedFile::read(*audio, longestKeptRecording);
                if (!recording.ok()) throw std::runtime_error("the recording " + recording.reason(longestKeptRecording));
                PrivateFiles::write(recording.bytes, root / item.id / "audio.wav", PrivateFiles::WriteOptions::atomic);
            }
            write(item);
        } catch (const std::exception& error) {
            retryLog(LogLevel::error, "retry queue: could not keep " + item.id + ": " + error.what());
            // The failed id check also ends up here, and such an id must not be used to delete
            // anything.
            if (isRetryItemId(item.id)) remove(item.id);
            return false;
        }
    }
    announce();
    return true;
}

// A failure is logged, not returned, and the observers are told either way.
void DictationRetryQueue::update(const DictationRetryItem& item) {
    {
        std::lock_guard guard(lock);
        try {
            // A dictation may be discarded while it is being sent. Without its folder the late
            // update is refused, so it does not come back.
            if (!isRetryItemId(item.id) || !fs::is_directory(fs::symlink_status(root / item.id)))
                throw std::runtime_error("no such kept dictation");
            write(item);
        } catch (const std::exception& error) {
            retryLog(LogLevel::error, "retry queue: could not update " + item.id + ": " + error.what());
        }
    }
    announce();
}

// Takes `lock` itself, so code that already holds it calls `remove` instead.
void DictationRetryQueue::discard(const std::string& id) {
    {
        std::lock_guard guard(lock);
        if (isRetryItemId(id)) remove(id);
    }
    retryLog(LogLevel::info, "retry queue: discarded " + id);
    announce();
}

void DictationRetryQueue::discardAll() {
    std::set<std::string> names;
    {
        std::lock_guard guard(lock);
        // The full listing comes first because it may run the recovery, which changes what counts
        // as stray. Strays are deleted too, as they may hold speech that no menu action could
        // reach.
        for (const DictationRetryItem& item : readAll()) names.insert(item.id);
        for (const std::string& stray : strayDirectories()) names.insert(stray);
        for (const std::string& name : names) remove(name);
    }
    retryLog(LogLevel::info, "retry queue: discarded every kept dictation (" + std::to_string(names.size()) + ")");
    announce();
}

// Counts from the disk on each call, leaving out items refused for good.
int DictationRetryQueue::resendableCount() {
    std::lock_guard guard(lock);
    const auto all = readAll();
    return int(std::count_if(all.begin(), all.end(), [](const DictationRetryItem& item) { return !item.terminalFailure; }));
}

std::vector<DictationRetryItem> DictationRetryQueue::items() {
    std::lock_guard guard(lock);
    return readAll();
}

// The completion is called once in either case: with `skipped` when the id is no UUID, is already
// being resent or has no readable item, otherwise with the result of the attempt.
void DictationRetryQueue::resend(const std::string& id, BrindlexDictationSend send,
                                 std::function<void(const ResendResult&)> completion) {
    bool accepted = false;
    {
        std::lock_guard guard(lock);
        // Check and reservation happen under one lock, so of two quick requests for the same id
        // the second is skipped and the dictation is not sent twice.
        accepted = isRetryItemId(id) && !inFlight_.count(id) && readItem(id);
        if (accepted) inFlight_.insert(id);
    }
    if (!accepted) {
        onMain([completion, id] { completion({ResendKind::skipped, id, {}, {}}); });
        return;
    }
    sendQueue_->async([this, id, send = std::move(send), completion = std::move(completion)] {
        // The settings are loaded when the job starts, not when it was asked for, so a change made
        // while it waited counts. The empty prompts mean that the prompt files are read.
        ResendResult result = resendNow(id, send, Config::reload(), std::nullopt, std::nullopt);
        {
            std::lock_guard guard(lock);
            // Released before the completion is delivered, which may therefore resend the same id
            // at once.
            inFlight_.erase(id);
        }
        onMain([completion, result] { completion(result); });
    });
}

// One whole attempt, on the calling thread. The item is read afresh, since it may have been
// discarded or refused for good while the job waited.
ResendResult DictationRetryQueue::resendNow(const std::string& id, const BrindlexDictationSend& sendWith, const Config& config,
                                      const std::optional<std::string>& systemPrompt,
                                      const std::optional<std::string>& translatePrompt) {
    // The caller's sender comes first, then the queue's default, then the shared client.
    const BrindlexDictationSend send = sendWith      ? sendWith
                                       : defaultSend ? defaultSend
                                                     : BrindlexDictationClient::sharedSend();
    // Held only while files are read. It is released on each path before the request, which may
    // take long, and before `update` or `discard`, which lock for themselves.
    std::unique_lock guard(lock);
    std::optional<DictationRetryItem> item = isRetryItemId(id) ? readItem(id) : std::nullopt;
    if (!item || item->terminalFailure) return {ResendKind::skipped, id, {}, {}};
    if (item->recognizedHere()) {
        guard.unlock();
        return recognizeAgain(std::move(*item), send, config, systemPrompt, translatePrompt);
    }
    BrindlexDictationRequest::Input input = BrindlexDictationRequest::Text{item->text.value_or("")};
    if (item->kind.isAudio()) {
        BoundedFile::Contents recording =
            BoundedFile::read(root / id / "audio.wav", longestKeptRecording, BoundedFile::Links::refuse);
        guard.unlock();
        if (!recording.ok()) {
            retryLog(LogLevel::error, "retry queue: the recording of " + id + " cannot be read");
            // No attempt is counted, because nothing was sent.
            return {ResendKind::stillKept, id, {}, "the recording cannot be read"};
        }
        input = ServerDictationRun::audioInput(std::move(recording.bytes), *item->kind.audioDurationMs);
    } else {
        guard.unlock();
    }
    retryLog(LogLevel::info, "retry queue: sending " + id + " again (attempt " + std::to_string(item->attempts + 1) + ")");
    const ServerJob job{item->spokenLanguage, item->language, item->formattingPreset, item->translationTarget, item->terms};
    // The stored key goes with the stored options, so the service can recognise a request that it
    // has already answered.
    const BrindlexDictationOutcome answer = send(job.request(std::move(input), item->formatting, item->translation),
                                                 item->idempotencyKey, nullptr);
    if (answer.kind == BrindlexDictationOutcome::Kind::failed) {
        // Silence is an answer, not a fault: sending the recording again would not find words in
        // it, so the item goes.
        if (answer.failure.is(BrindlexDictationResult::Failure::nothingRecognized)) {
            discard(id);
            return {ResendKind::nothingHeard, id, {}, {}};
        }
        // Records the failure in the copy in memory, and `update` writes it out. This also decides
        // whether the item is now terminal, which the branch below reads.
        item->recordFailure(answer.failure);
        update(*item);
        const std::string logged = answer.failure.logged();
        if (item->terminalFailure) {
            retryLog(LogLevel::warn, "retry queue: " + id + " " + logged +
                                    " — the same key can only replay this; no longer sent, kept until discarded");
            return {ResendKind::failedPermanently, id, {}, logged};
        }
        retryLog(LogLevel::warn, "retry queue: " + id + " " + logged + " — still kept");
        return {ResendKind::stillKept, id, {}, logged};
    }
    // A cancelled request leaves the item as it was, with no attempt counted.
    if (answer.kind == BrindlexDictationOutcome::Kind::cancelled) return {ResendKind::stillKept, id, {}, "cancelled"};
    return finishResend(*item, answer, send, config, systemPrompt, translatePrompt);
}

// A recording whisper could not recognise, recognised here again: a failure keeps it (never for
// good: a mended model may still read it), a text goes on as the service's answer would.
ResendResult DictationRetryQueue::recognizeAgain(DictationRetryItem item, const BrindlexDictationSend& send,
                                                 const Config& settings, const std::optional<std::string>& systemPrompt,
                                                 const std::optional<std::string>& translatePrompt) {
    const fs::path wav = root / item.id / "audio.wav";
    std::error_code error;
    // The status of the name itself is tested, so a link in place of the recording is refused, as
    // in a resend to the service.
    if (!fs::is_regular_file(fs::symlink_status(wav, error))) {
        retryLog(LogLevel::error, "retry queue: the recording of " + item.id + " cannot be read");
        return {ResendKind::stillKept, item.id, {}, "the recording cannot be read"};
    }
    retryLog(LogLevel::info, "retry queue: recognising " + item.id + " again on this computer (attempt " +
                                 std::to_string(item.attempts + 1) + ")");
    // A copy, so that the item's language can replace the configured one for this recording alone.
    Config config = settings;
    if (DictionaryStore::isConcreteRecognitionLanguage(item.language)) config.spokenLanguage = item.language;
    const HereRecognition heard = recognizeHere ? recognizeHere(wav, config) : whisperHere(wav, config, item.language);
    if (!heard.text) {
        // Set by hand rather than through `recordFailure`, which could mark the item terminal.
        item.lastFailure = heard.failure;
        item.attempts += 1;
        update(item);
        retryLog(LogLevel::warn, "retry queue: " + item.id + " " + heard.failure + " — still kept");
        return {ResendKind::stillKept, item.id, {}, heard.failure};
    }
    // Wrapped as a completed answer that holds only the recognised text, so both kinds of item
    // share one ending.
    return finishResend(item, BrindlexDictationOutcome::completed(heard.text, std::nullopt, std::nullopt), send, config,
                        systemPrompt, translatePrompt);
}

// The service answered: the text found, judged and carried through the steps still ahead.
ResendResult DictationRetryQueue::finishResend(const DictationRetryItem& item, const BrindlexDictationOutcome& answer,
                                         const BrindlexDictationSend& send, const Config& config,
                                         const std::optional<std::string>& systemPrompt,
                                         const std::optional<std::string>& translatePrompt) {
    // A text item starts from its stored words; for a recording this is replaced below by what was
    // recognised.
    std::string text = item.text.value_or("");
    if (item.kind.isAudio()) {
        const std::string recognized = answer.recognized.value_or("");
        // An answer of nothing but whitespace counts as nothing heard.
        if (trimmed(recognized).empty()) {
            discard(item.id);
            return {ResendKind::nothingHeard, item.id, {}, {}};
        }
        // The replacement rules belong to the recognised language; without a concrete one the
        // replacer has no rules.
        const Replacer replacer = DictionaryStore::isConcreteRecognitionLanguage(item.language)
                                      ? Replacer(DictionaryStore::load(item.language).replacerRules())
                                      : Replacer();
        text = replacer.apply(recognized);
    }
    ServerNotes notes;
    ServerDictationRun::applyServerTexts(text, notes, answer, item.formatting, item.translation, config, item.language, judge);
    // No steps remain, so `text` is final and the folder can go.
    if (item.rest.empty()) {
        discard(item.id);
        return {ResendKind::sent, item.id, text, {}};
    }
    const bool local = std::any_of(item.rest.begin(), item.rest.end(),
                                   [](const ServerStep& step) { return step.kind != ServerStep::Kind::server; });
    // The formatter and translator a dictation runs with (both keep no state), made only when a local
    // step needs them.
    const std::shared_ptr<Formatter> localFormatter =
        formatter || !local ? formatter : std::make_shared<ModelFormatter>();
    // Like the formatter above: one that was set on the queue wins, and with server steps alone it
    // may stay null.
    const std::shared_ptr<Translator> localTranslator =
        translator || !local ? translator : std::make_shared<SystemTranslator>();
    ServerEnvironment env{config,
                          systemPrompt ? *systemPrompt : promptFile("prompt.txt"),
                          translatePrompt ? *translatePrompt : promptFile("translate-prompt.txt"),
                          std::make_shared<Transcriber::Cancellation>(),
                          nullptr,
                          nullptr,
                          send,
                          [this](const DictationRetryItem& kept, const std::optional<fs::path>& audio) {
                              // A step that fails on the way can keep the remaining work through
                              // this. `enqueue` takes `lock`, which is not held here.
                              return enqueue(kept, audio);
                          },
                          localFormatter,
                          localTranslator,
                          judge};
    const ServerJob job{item.spokenLanguage, item.language, item.formattingPreset, item.translationTarget, item.terms};
    ServerStepsOutcome steps = ServerDictationRun().runSteps(item.rest, text, notes, job, env);
    // Deleted only after the steps have run: a kill during them leaves the item on disk, to be
    // tried again.
    discard(item.id);
    if (auto* finished = std::get_if<ServerStepsFinished>(&steps)) return {ResendKind::sent, item.id, finished->text, {}};
    const auto& ending = std::get<RecognitionRoutingDecision::Ending>(steps);
    // The rest of the dictation was kept again as a text item: its words wait there.
    if (ending.kind == RecognitionRoutingDecision::Ending::Kind::keptForRetry)
        return {ResendKind::stillKept, item.id, {}, endingName(ending.kind)};
    // Otherwise the steps ended without text; the text reached before them is the user's and is
    // delivered rather than deleted with the item.
    retryLog(LogLevel::warn, "retry queue: " + item.id + " — the remaining steps ended (" + endingName(ending.kind) +
                            "); the text reached before them is delivered");
    return {ResendKind::sent, item.id, text, {}};
}

// Works on the items kept at this moment; those added later wait for the next call. With nothing
// to send, `finished` is called at once on the calling thread.
void DictationRetryQueue::resendAll(BrindlexDictationSend send, std::function<void(const ResendResult&)> each,
                                    std::function<void()> finished) {
    // Shared ownership keeps the ids, the position and the callbacks alive from one completion to
    // the next.
    auto chain = std::make_shared<ResendChain>(ResendChain{{}, 0, std::move(send), std::move(each), std::move(finished)});
    for (const DictationRetryItem& item : items())
        if (!item.terminalFailure) chain->ids.push_back(item.id);
    if (chain->ids.empty()) {
        if (chain->finished) chain->finished();
        return;
    }
    resendNext(chain);
}

// Each resend starts once the one before it has completed on the main queue.
void DictationRetryQueue::resendNext(const std::shared_ptr<ResendChain>& chain) {
    // Advancing before the send lets the completion compare `next` with the size: with two ids it
    // is 1 after the first, so the second starts, then 2, and `finished` is called.
    const std::string id = chain->ids[chain->next++];
    resend(id, chain->send, [this, chain](const ResendResult& result) {
        // Reported before the next one starts, so results arrive in queue order. A skipped or
        // failed item does not stop the chain.
        if (chain->each) chain->each(result);
        if (chain->next < chain->ids.size()) resendNext(chain);
        else if (chain->finished) chain->finished();
    });
}

}  // namespace varnoli
