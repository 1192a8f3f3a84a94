// Delivering a finished dictation: where the text goes, what is remembered about it and what the
// user is shown.
#include "Platform/Accessibility.h"
#include "Platform/CharacterKeys.h"
#include "Platform/Clock.h"
#include "Platform/KeyEvents.h"
#include "Platform/KeyboardLayouts.h"
#include "Platform/MainQueue.h"
#include "Platform/ProcessInfo.h"
#include "tebrin/Dictation/HUD/MiniHUDMessage.h"
#include "tebrin/Dictation/Insertion/ChromiumAccessibility.h"
#include "tebrin/Dictation/Insertion/Delivery.h"
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"
#include "tebrin/Dictation/Rules/LeadingSpace.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/Shell/AppDelegate.h"

#include <unistd.h>

#include <filesystem>

namespace varnoli {

// What the delivery reaches, made on first use and kept for the life of the delegate.
struct AppDelegate::DeliveryParts {
    // Built over the same insertion desktop that paste last uses, so both reach the window in
    // front through one set of keys and one clipboard.
    std::unique_ptr<DictationInsertionController> insertion;
    // Each transcript hands this same pointer to DictationDelivery, so what one dictation leaves
    // here is there for the next.
    std::shared_ptr<DictationDelivery::State> state = std::make_shared<DictationDelivery::State>();
};

// Asking for the state is enough to build all the parts when no dictation has been delivered yet.
DictationDelivery::State& AppDelegate::deliveryState() { return *deliveryParts().state; }

Accessibility& AppDelegate::accessibility() {
    // Made only when none is held yet; the sticky notes' probe and the screen context read through
    // this same object.
    if (!accessibility_) accessibility_ = makeAtspiAccessibility();
    return *accessibility_;
}

AppDelegate::DeliveryParts& AppDelegate::deliveryParts() {
    if (delivery_) return *delivery_;
    // Stored before it is filled: until the lines below are done, insertion is still null, so the
    // set-up must not ask for the parts again.
    delivery_ = std::make_shared<DeliveryParts>();
    DeliveryParts& parts = *delivery_;
    TextInserter::Desktop& desktop = insertionDesktop();
    // The accessibilityGranted closure keeps this reference, so the desktop has to outlive the
    // insertion controller.
    KeyEvents& keys = desktop.keys;
    parts.insertion = std::make_unique<DictationInsertionController>(desktop);
    // Synthetic typing needs no permission on this desktop, only key events it can post.
    parts.insertion->accessibilityGranted = [&keys] { return keys.available(); };
    // The level is checked first, so the message is not put together while debug logging is off.
    parts.insertion->onOutcome = [](const std::string& line) {
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "dictation: insert: " + line);
    };
    // The clock is chosen once, here, with the system clock when the services bring none. Calling
    // accessibility() makes the accessibility object along with the parts, before any text is
    // inserted.
    parts.insertion->prepare =
        LeadingSpace::step(accessibility(), *services_.frontmost, services_.clock ? *services_.clock : systemClock());
    return parts;
}

void AppDelegate::enableChromiumAccessibility(int pid) {
    ElectronAccessibility::Application app{pid, std::nullopt, ProcessInfo::executable(pid)};
    if (!app.executable) return;  // not a running process of ours to ask
    // The identifier stays empty when the pid is not among the running applications; the
    // executable path alone then describes the process.
    for (const FrontApplication& running : services_.frontmost->runningApplications())
        if (running.pid == pid) app.bundleIdentifier = running.identifier;
    // The delayed-work closure captures the queue and not the delegate, so it depends on the
    // queue's life alone.
    MainQueue& main = *services_.mainQueue;
    ElectronAccessibility::Environment environment{
        accessibility(), services_.clock ? *services_.clock : systemClock(), int(::getpid()),
        [](int pid) { return ProcessInfo::startTime(pid); },
        [](const std::string& path) {
            // With an error code, a path that cannot be examined answers false instead of
            // throwing.
            std::error_code error;
            return std::filesystem::exists(path, error);
        },
        [&main](double seconds, std::function<void()> work) {
            // Fractions of a millisecond are cut off: 1.5 seconds becomes 1500 ms, 0.0004 becomes
            // 0.
            main.postAfter(std::chrono::milliseconds(int64_t(seconds * 1000)), std::move(work));
        }};
    ElectronAccessibility::enableIfNeeded(app, environment);
}

// Gathers what a delivery may reach and leaves the decisions to DictationDelivery. The callbacks
// capture this directly, not through self_, so they may run only while the delegate lives.
void AppDelegate::handleDictationTranscript(const std::string& text,
                                            const std::optional<DictationPostProcess::Result>& postProcess) {
    DeliveryParts& parts = deliveryParts();
    DictationInsertionController& insertion = *parts.insertion;
    // Filled anew for each transcript. The designated initialisers must follow the order in which
    // the struct declares its members, or this does not compile.
    DictationDelivery::Services services{
        .pasteboard = *services_.pasteboard,
        .frontmost = *services_.frontmost,
        .main = *services_.mainQueue,
        .clock = services_.clock ? *services_.clock : systemClock(),
        .insertion = insertion,
        .accessibilityGranted = [&insertion] { return insertion.accessibilityGranted(); },
        .refreshAccessibility = [&insertion] { insertion.refreshAccessibility(); },
        .voiceEditPending = [this] { return voiceEdit->pending(); },
        .applyVoiceEdit = [this](const std::string& instruction) { voiceEdit->applyPending(instruction); },
        .routeToStickyNote = [this](const std::string& said, const std::optional<DictationDelivery::Moment>& moment) {
            // Before the sticky notes are made there is no board to ask, and the answer is empty.
            return stickyNotes ? stickyNotes->routeFinishedTranscript(said, std::nullopt, moment) : std::nullopt;
        },
        .readBack = [this](bool typed, const std::string& said, const Config& config) {
            if (readback) readback->speak(typed ? Readback::Outcome::typed : Readback::Outcome::copied, said, config);
        },
        .quickRegisterOpen = [this] { return dictionaryLearning->quickRegisterOpen(); },
        .correctionSkipReason = [this](const std::optional<std::string>& bundleID, const Config& config) {
            return dictionaryLearning->correctionSkipReason(bundleID, config);
        },
        .watchForCorrections = [this](const DictationCorrection::LastDictation& record) {
            dictionaryLearning->watchForCorrections(record);
        },
        .enableChromiumAccessibility = [this](int pid) { enableChromiumAccessibility(pid); },
        .flash = [this](const std::string& message, double seconds) { statusItemController().flash(message, seconds); },
        .showHUDMessage = [this](const std::string& message, DictationDelivery::HUDTone tone, double seconds) {
            dictationHUD->showMessage(message, tone, seconds);
        },
        .warningPillWidth = [](const std::string& message) { return MiniHUDMessage::warningWidth(message); },
        .successPillWidth = [](const std::string& message) { return MiniHUDMessage::successWidth(message); },
        .addWordKey = [this] {
            // Prefers the settings dictationSettings_ last loaded, the ones the dictation hotkeys
            // are registered from; Config::current() serves only while that object does not exist.
            return dictationSettings_ ? dictationSettings_->config().hotkeyAddWord : Config::current().hotkeyAddWord;
        },
        .markClipboard = [this](int64_t changeCount) { clipboardSince_ = {changeCount, false}; },
    };
    // If the delivery calls markClipboard with change count 42, clipboardSince_ becomes {42,
    // false}: that change is accounted for and nothing was copied since.
    DictationDelivery::handleDictationTranscript(parts.state, services, text, postProcess);
}

}  // namespace varnoli
