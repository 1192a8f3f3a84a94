#include "Platform/AppBundle.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/ui/RevealPromptWindow.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Shell/InstanceStart.h"

#include <cstring>
#include <unistd.h>

namespace varnoli {
namespace {

void quitStep(int number, const std::string& name) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "quit: step " + std::to_string(number) + " " + name);
}

// The number of code points of a UTF-8 text, and its length in UTF-16 code units.
size_t codePoints(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}
size_t utf16Units(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return units;
}

}  // namespace

// The control socket goes first, so that no command word or request reaches a program that is
// halfway through stopping, and a successor started by a relaunch finds the data folder free.
void AppDelegate::stopControlSocket() {
    if (socketServer_) socketServer_->stop();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    quitStep(1, "control socket");
    stopControlSocket();
    quitStep(2, "key monitor");
    dictationHotkeys_->keyMonitor().stop();
    dictationHotkeys_->keyMonitorActive = false;
    quitStep(3, "scratch folder");
    std::error_code error;
    std::filesystem::remove_all(OpenInApp::scratchDir(), error);
    quitStep(4, "resident whisper");
    ResidentWhisper::shared().releaseNow(1);
    AppleModelClient::unloadModel();  // the on-device model's runtime ends with the program
    quitStep(5, "API socket");
    if (apiServer_) apiServer_->stop();  // removes the file only when this instance bound it
    quitStep(6, "relay channel");
    relay->stop();
    quitStep(7, "sticky notes");
    if (dictation->stickyNotes) dictation->stickyNotes->notes.saveImmediately();
    quitStep(8, "read-back");
    if (dictation->readback) dictation->readback->stopReading();
    quitStep(9, "input source");  // typing here never switches the input source
    quitStep(10, "setup assistant downloads");
    if (setupAssistantWindow) setupAssistantWindow->cancelDownloads();

    // Nothing may keep working on the history after this.
    historyExpiryTimer_.cancel();
    activations_.cancel();
    PasteboardWatcher::setOnOwnWrite(nullptr);
    if (pinSync_) pinSync_->stop();
    if (revealPrompt_) revealPrompt_->stop();  // a question still open would hold its connection
    if (apiServer_) apiServer_->closeConnections();
    if (pasteboardWatcher_) pasteboardWatcher_->waitForBackgroundWork();
    // A read of the text before the caret uses this delegate's accessibility bus: it ends first
    // (within its budget).
    ScreenContext::queue().sync([] {});
    // A kept recording being converted swaps its file into the history when done.
    DictationAudio::waitForConversions();
    appLog().flush();
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "reopen: opening the home");
    openHome();
    return false;
}

void AppDelegate::quit() { services_.terminate(); }

// The new copy is this program's executable itself, started without a shell and told which
// process to wait for: it claims the data folder only once this one has ended.
void AppDelegate::relaunch() {
    auto executable = app_bundle::executablePath();
    if (!executable) return;
    std::string predecessor = std::string(relaunchPredecessorVariable) + "=" + std::to_string(::getpid());
    int error = services_.spawn({executable->string()}, {predecessor});
    if (error != 0) {
        appLog().log(LogLevel::error, std::string("relaunch: failed to spawn: ") + std::strerror(error));
        return;
    }
    appLog().log(LogLevel::info, "relaunch: a new copy starts once this one has quit");
    quit();
}

// ---- The host side of the dictation control routes ----

ControlState AppDelegate::controlState() {
    const Config& config = Config::current();
    ControlState state;
    state.dictationFinish = std::string(rawValue(config.dictationFinish));
    state.triggers = ControlState::triggersOf(config, dictationHotkeys_ ? dictationHotkeys_->activeTriggers
                                                                          : std::map<RecordSlot, std::string>{});
    if (permissions_) {
        state.microphoneGranted = permissions_->microphone;
        state.accessibilityGranted = permissions_->accessibility;
    }
    if (!dictation) return state;
    DictationStateMachine::Phase phase = dictation->controller().phase();
    state.phase = dictation->phase();
    if (phase.kind != DictationStateMachine::Phase::Kind::idle) state.mode = std::string(rawValue(phase.mode));
    return state;
}

ControlOutcome AppDelegate::controlPerform(const ControlAction& action) {
    ControlOutcome outcome =
        dictation ? dictation->perform(action) : ControlOutcome::of(ControlOutcome::Kind::recorderFailed);
    appLog().log(LogLevel::info, "control: " + action.label() + " -> " + outcome.label());
    return outcome;
}

void AppDelegate::applyControlServerSetting() {
    bool wanted = Config::current().controlServer;
    if (!apiServer().dictationControl.setEnabled(wanted)) return;
    appLog().log(LogLevel::info, std::string("dictation control: ") + (wanted ? "on" : "off") + " (control_server)");
}

std::string fieldSummary(const std::optional<FocusedFieldRead>& field, const std::string& trace) {
    if (!field) return "not read (" + trace + ")";
    std::string selected =
        field->selected ? std::to_string(codePoints(*field->selected)) + " chars selected" : "no selected text";
    std::string value = field->value ? "value " + std::to_string(utf16Units(*field->value)) : "no value";
    std::string range = field->range ? "range " + std::to_string(field->range->first) + "+" +
                                           std::to_string(field->range->second)
                                     : "no range";
    return trace + " — " + selected + ", " + value + ", " + range + ", " + field->agreement;
}

}  // namespace varnoli
