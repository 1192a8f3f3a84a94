#pragma once
#include "tebrin/Dictation/Common/ControlOutcome.h"
#include "tebrin/Dictation/Service/DictationService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class DictationAudioPlayer;
class History;
class PreferencesStore;
class SerialQueue;

// What a menu, a hotkey or a control route sees of a dictation: derived from the service's state,
// never stored.
namespace DictationStateMachine {
struct Phase {
    enum class Kind { recording, processing, idle };
    Kind kind = Kind::idle;
    DictationMode mode = DictationMode::fast;  // of recording and processing
    static Phase of(const DictationService* service);  // idle when there is no service
    friend bool operator==(const Phase& a, const Phase& b) {
        return a.kind == b.kind && (a.kind == Kind::idle || a.mode == b.mode);
    }
};
// What a cancel request acts on.
struct Cancel {
    enum class Kind { recording, processing, nothingToCancel };
    Kind kind = Kind::nothingToCancel;
    DictationMode mode = DictationMode::fast;
    static Cancel of(const DictationService* service);
    friend bool operator==(const Cancel& a, const Cancel& b) {
        return a.kind == b.kind && (a.kind == Kind::nothingToCancel || a.mode == b.mode);
    }
};
}  // namespace DictationStateMachine

// The application's owner of the dictation service: records every dictated text as a dictation
// row of the history (with its recording when the service offers one), counts dictated texts for
// the dictionary review, adds texts the retry queue got back, and dictates a file for the command
// line. Main thread only.
class DictationController {
public:
    struct Options {
        PreferencesStore* preferences = nullptr;   // default: the application's domain
        std::function<Config()> settingsSnapshot;  // default Config::current
        std::function<std::string()> owner;        // default MachineIdentity::owner
        std::function<int64_t()> nowMs;            // default: the system clock
    };
    static constexpr const char* reviewCountKey = "review_dictation_count";

    DictationController(History& history, std::unique_ptr<DictationRecorderPort> recorder,
                        DictationService::Environment serviceEnvironment, Options options);
    ~DictationController();  // the count's last write is made first
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    History& history;
    DictationService service;
    std::function<void()> onPhaseChanged;
    std::function<void(const std::string&, const std::optional<DictationPostProcess::Result>&)> onTranscript;
    std::function<void(const RecognitionRoutingDecision::Ending&)> onEnding;
    bool skipsNextHistoryRow = false;
    std::function<void(bool)> onAwaitingServerChanged;
    std::function<void(const ControlOutcome&)> onRefused;
    // A dictation that failed, after the log has the error; the file command prints it.
    std::function<void(const DictationService::DictationError&)> onError;
    std::function<void()> onOverlayFrameChanged, onPanelCancel, onPanelStop;
    std::function<void(const std::optional<std::string>&)> fileCompletion;
    // The kept recordings' player, stopped whenever a new recording starts; none in a test that has none.
    DictationAudioPlayer* audioPlayer = nullptr;

    // Connects the service's callbacks to the controller's; calling it again replaces them.
    void wireService();
    ControlOutcome toggle(DictationMode mode, bool handsFree) { return service.toggle(mode, handsFree); }
    void cancelRecorderPrewarm() { service.cancelRecorderPrewarm(); }
    // A text the retry queue got back from the dictation service; true when a row was added.
    bool addResentTranscript(const std::string& text);
    // Dictates a WAV file; the completion gets the trimmed text, or none for a failure, an empty
    // text or any ending without text.
    void dictateFile(const std::filesystem::path& file, DictationMode mode,
                     std::function<void(const std::optional<std::string>&)> completion);
    DictationStateMachine::Phase phase() const { return DictationStateMachine::Phase::of(&service); }
    // Returns once the counts of the dictations so far are written (or their failure logged).
    void waitForCount();

private:
    void transcriptArrived(const std::string& text, const std::optional<DictationPostProcess::Result>& result);
    void complete(const std::optional<std::string>& text);
    void countDictation();
    void prepareRows();
    bool historyOff() const;

    Options options_;
    std::shared_ptr<DictationController*> self_;
    bool rowsPrepared_ = false;
    // The count's writes and the rows' preparation; last, so that it is the first to go.
    std::unique_ptr<SerialQueue> background_;
};

}  // namespace varnoli
