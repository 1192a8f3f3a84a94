#include "tebrin/Dictation/Service/DictationController.h"

#include "Platform/PreferencesStore.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MachineIdentity.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoli {
namespace {

void debug(const std::string& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
}

std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Characters, not bytes: the count the log reports.
size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

DictationStateMachine::Phase DictationStateMachine::Phase::of(const DictationService* service) {
    if (!service) return {};
    switch (service->state) {
    case DictationService::State::idle: return {};
    case DictationService::State::recording: return {Kind::recording, service->mode};
    case DictationService::State::transcribing: return {Kind::processing, service->mode};
    }
    return {};
}

DictationStateMachine::Cancel DictationStateMachine::Cancel::of(const DictationService* service) {
    const Phase phase = Phase::of(service);
    switch (phase.kind) {
    case Phase::Kind::recording: return {Kind::recording, phase.mode};
    case Phase::Kind::processing: return {Kind::processing, phase.mode};
    case Phase::Kind::idle: break;
    }
    return {};
}

DictationController::DictationController(History& store, std::unique_ptr<DictationRecorderPort> recorder,
                                         DictationService::Environment serviceEnvironment, Options options)
    : history(store),
      service(std::move(recorder), std::move(serviceEnvironment)),
      options_(std::move(options)),
      self_(std::make_shared<DictationController*>(this)),
      background_(std::make_unique<SerialQueue>("dictation background")) {
    if (!options_.preferences) options_.preferences = Config::resolvedDefaults().store;
    if (!options_.settingsSnapshot) options_.settingsSnapshot = [] { return Config::current(); };
    if (!options_.owner) options_.owner = [] { return MachineIdentity::owner(); };
    if (!options_.nowMs)
        options_.nowMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
}

DictationController::~DictationController() = default;

void DictationController::wireService() {
    std::weak_ptr<DictationController*> weak = self_;
    // Each connection does nothing once the controller is gone.
    auto with = [weak](auto work) {
        return [weak, work](auto&&... args) {
            auto self = weak.lock();
            if (self && *self) work(**self, args...);
        };
    };
    service.onRefused = with([](DictationController& c, const ControlOutcome& o) { if (c.onRefused) c.onRefused(o); });
    service.onOverlayFrameChanged = with([](DictationController& c) { if (c.onOverlayFrameChanged) c.onOverlayFrameChanged(); });
    service.onPanelCancel = with([](DictationController& c) { if (c.onPanelCancel) c.onPanelCancel(); });
    service.onPanelStop = with([](DictationController& c) { if (c.onPanelStop) c.onPanelStop(); });
    service.onStateChanged = with([](DictationController& c, DictationService::State state) {
        if (state == DictationService::State::recording) {
            if (c.audioPlayer) c.audioPlayer->stop();
            c.prepareRows();
        }
        if (c.onPhaseChanged) c.onPhaseChanged();
    });
    service.onTranscript = with([](DictationController& c, const std::string& text,
                                   const std::optional<DictationPostProcess::Result>& result) { c.transcriptArrived(text, result); });
    // Any ending without text completes a file dictation, so that the command never waits in vain.
    service.onEnding = with([](DictationController& c, const RecognitionRoutingDecision::Ending& ending) {
        c.complete(std::nullopt);
        if (c.onEnding) c.onEnding(ending);
    });
    service.onAwaitingServerChanged = with([](DictationController& c, bool waiting) {
        if (c.onAwaitingServerChanged) c.onAwaitingServerChanged(waiting);
    });
    service.onPostProcessWarning = with([](DictationController&, const std::string& line) { debug("dictation: " + line); });
    service.onError = with([](DictationController& c, const DictationService::DictationError& error) {
        appLog().log(LogLevel::error, "dictation: " + error.description());
        if (c.onError) c.onError(error);
        c.complete(std::nullopt);
    });
}

void DictationController::complete(const std::optional<std::string>& text) {
    if (auto completion = std::exchange(fileCompletion, nullptr)) completion(text);
}

bool DictationController::historyOff() const {
    const Config config = options_.settingsSnapshot();
    return config.historyPaused || config.historySkipNext;
}

// Raised and written to the disk on a queue of its own, one dictation after the other: on the main
// thread the write and its flush took 3-9 ms, which the insertion waited out before its own turns
// there (the window in front, the clipboard) and so before the text reached the window.
void DictationController::countDictation() {
    background_->async([&store = *options_.preferences] {
        const nlohmann::json stored = store.value(reviewCountKey);
        const int64_t count = stored.is_number_integer() ? stored.get<int64_t>() : 0;
        store.set(reviewCountKey, count + 1);
        if (!store.synchronize()) appLog().log(LogLevel::error, "dictation: could not save " + std::string(reviewCountKey));
    });
}

// A row's content identifier is a digest whose library the first one of a process loads (18 ms on
// a loaded machine): loaded while the first recording runs, not between its transcript and its text.
void DictationController::prepareRows() {
    if (std::exchange(rowsPrepared_, true)) return;
    background_->async([] {
        try {
            ContentID::text("");
        } catch (const std::exception&) {
            // The row's own digest reports it.
        }
    });
}

void DictationController::waitForCount() {
    background_->sync([] {});
}

void DictationController::transcriptArrived(const std::string& text,
                                            const std::optional<DictationPostProcess::Result>& result) {
    const std::string finalText = trimmed(text);
    if (finalText.empty()) {
        debug("dictation: empty transcript, nothing added");
        complete(std::nullopt);
        return;
    }
    if (skipsNextHistoryRow) {
        skipsNextHistoryRow = false;
        debug("dictation: a voice-edit instruction, not added to history");
    } else if (historyOff()) {
        debug("dictation: history recording off, result not added");
    } else {
        ClipEntry row = ClipEntry::dictation(finalText, options_.owner(), options_.nowMs());
        row.spokenSeconds = service.spokenSecondsForTranscript;
        if (auto recording = std::exchange(service.recordingForTranscript, std::nullopt)) {
            DictationAudio::keep(*recording, row, history);
        } else {
            // The text goes to the window in front next: it does not wait for a long history's
            // file to be written, as a copy does not.
            history.addWithoutWaiting(std::move(row));
        }
        debug("dictation: added " + std::to_string(characterCount(finalText)) + " chars to history");
    }
    if (onTranscript) onTranscript(finalText, result);
    // The count is raised once the text went to the window in front: raised before, it was a
    // pending change that the hand-off's own reload of the settings wrote out on the way (10-20 ms),
    // and whose failure nobody heard of.
    countDictation();
    complete(finalText);
}

bool DictationController::addResentTranscript(const std::string& text) {
    const std::string finalText = trimmed(text);
    if (finalText.empty()) return false;
    if (historyOff()) {
        debug("dictation: a resent dictation, history recording off — not added");
        return false;
    }
    history.add(ClipEntry::dictation(finalText, options_.owner(), options_.nowMs()));
    debug("dictation: a resent dictation added " + std::to_string(characterCount(finalText)) + " chars to history");
    return true;
}

void DictationController::dictateFile(const std::filesystem::path& file, DictationMode mode,
                                      std::function<void(const std::optional<std::string>&)> completion) {
    fileCompletion = std::move(completion);
    wireService();
    if (service.state != DictationService::State::idle) {
        if (service.onError) service.onError({DictationService::DictationError::Kind::alreadyBusy, {}});
        return;
    }
    service.mode = mode;
    service.transcribe(file, RecordingStopReason::manual, false, std::nullopt, std::nullopt);
}

}  // namespace varnoli
