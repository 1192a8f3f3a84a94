/*
 * Runs the display side of a dictation: live recognition feeds a panel, or a mini HUD shows level
 * bars with a message pill beside it. start chooses between them, readyToSpeak reveals a display
 * that was waiting for capture, stopRecording switches to the processing look, and finish or hide
 * takes it down; hold keeps it up while an answer is awaited. The flags isActive_, usingMini_,
 * wordless_ and waitingForCapture_ carry the state between these calls. Callbacks that reach this
 * object go through a weak handle, which the destructor empties.
 */
#include "tebrin/Dictation/HUD/ui/DictationPreview.h"

#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/ReduceMotion.h"
#include "Platform/SpeechRecognizer.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Audio/AudioInputDevices.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Insertion/FocusProbe.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <filesystem>

namespace varnoli {

namespace {

void previewDebug(const std::string& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
}

// Whether the live preview lacks its model (setup done offline cannot fetch it): the panel's
// words cannot come.
bool previewModelMissing(const Config& config) {
    // This overload of exists reports a failed lookup as false instead of throwing, so a path that
    // cannot be examined counts as a missing model.
    std::error_code error;
    return resolveRecognitionBackend(config) != "apple" && !std::filesystem::exists(ModelStore::modelFile(config.previewModel), error);
}

// The label beside the mini HUD while a recording is translated.
std::optional<std::string> translationPill(const DictationPreviewPort::Look& look) {
    if (!look.translatingTo) return std::nullopt;
    return L10n::localized("dictation.hud.translatingPill", {*look.translatingTo});
}

}  // namespace

std::function<std::optional<Rect>()> DictationPreview::desktopCaretProbe() {
    // The accessibility object is made on the first probe and kept in the closure for later ones.
    // Copies of the function taken before that first call each make their own.
    return [accessibility = std::shared_ptr<Accessibility>()]() mutable -> std::optional<Rect> {
        if (!accessibility) accessibility = makeAtspiAccessibility();
        FocusProbe::Result found = FocusProbe::probe({*accessibility, systemClock(), nullptr, nullptr});
        if (found.kind != FocusProbe::Result::Kind::caret) return std::nullopt;
        // The accessibility bus reports the caret from the top left; the HUD places with y up.
        QScreen* primary = QGuiApplication::primaryScreen();
        return WindowPlacement::fromTopLeft(found.caret, primary ? primary->geometry().height() : 0);
    };
}

DictationPreview::DictationPreview(Services services)
    : services_(std::move(services)),
      engine_(services_.mainQueue, services_.platform ? services_.platform : makeSystemSpeechRecognizer()),
      self_(std::make_shared<DictationPreview*>(this)) {
    std::weak_ptr<DictationPreview*> weak = self_;
    // Wraps an action so that it runs only while this object exists: the callback locks the handle
    // and then checks the pointer inside, which the destructor sets to null. A call arriving after
    // that does nothing.
    auto with = [weak](auto action) {
        return [weak, action](auto... args) {
            auto self = weak.lock();
            if (self && *self) action(**self, args...);
        };
    };
    // Without a blurred guess the length is counted in code points, as the geometry's UTF-32 text
    // is. The size of the UTF-8 string would count bytes, 2 for a single "é".
    engine_.onUpdate = with([](DictationPreview& p, const LiveText& live) {
        // Without a blurred guess the whole text counts as settled.
        const int settled = p.blursGuess_ ? live.settled : int(QString::fromStdString(live.text).toUcs4().size());
        p.hud_.update(live.text, settled);
    });
    hud_.onCancel = with([](DictationPreview& p) {
        if (p.onCancelPressed) p.onCancelPressed();
    });
    hud_.onStop = with([](DictationPreview& p) {
        if (p.onStopPressed) p.onStopPressed();
    });
    hud_.onMoved = with([](DictationPreview& p, HUDPoint origin) { p.saveMovedFrame(origin); });
    hud_.onResized = with([](DictationPreview& p, HUDSize size, HUDPoint origin) { p.saveResizedFrame(size, origin); });
    hud_.caretProbe = services_.caretProbe;
}

DictationPreview::~DictationPreview() {
    *self_ = nullptr;
    // The tap is replaced under the same lock that start sets it under, so it does not change
    // while another holder of the lock is using it.
    std::lock_guard lock(services_.recorder.lock);
    services_.recorder.levelTap = nullptr;
}

void DictationPreview::saveMovedFrame(HUDPoint origin) {
    // Starts from Config::reload() rather than the config handed to start, which may be out of
    // date by the time a drag ends. onFrameSaved runs only if the save succeeds.
    Config config = Config::reload();
    // A drag overrides whichever placement rule was set before: from now on the saved point
    // decides.
    config.hudPosition = "custom";
    config.hudCustomX = origin.x;
    config.hudCustomY = origin.y;
    if (config.save() && onFrameSaved) onFrameSaved();
}

// Unlike a move, a resize leaves the position setting alone: a panel at the bottom center keeps
// that rule and gets only a new size.
void DictationPreview::saveResizedFrame(HUDSize size, HUDPoint origin) {
    Config config = Config::reload();
    config.hudWidth = Config::normalizeHUDWidth(size.width);
    config.hudHeight = Config::normalizeHUDHeight(size.height);
    // A resize from the left or bottom edge moves the origin of a custom position.
    if (config.hudPosition == "custom") {
        config.hudCustomX = origin.x;
        config.hudCustomY = origin.y;
    }
    if (config.save() && onFrameSaved) onFrameSaved();
}

std::optional<Rect> DictationPreview::miniFrame() const { return mini_.onScreenFrame(); }

void DictationPreview::dismissPill() { message_.dismiss(); }

void DictationPreview::dismissMini() { mini_.dismiss(); }

void DictationPreview::releaseHold() {
    // Cleared along with stopping the timer, because the timeout handler tests held_ and must not
    // end a session whose wait is already over.
    held_ = false;
    if (heldRelease_) heldRelease_->stop();
}

// Resets the session's flags, stops recognition and hides the panel. The mini HUD, the pill and
// the hold are left to the callers, since finish, hide and showMessage each treat them
// differently.
void DictationPreview::endSession() {
    pillLabel_.reset();
    pillLabelUp_ = usingMini_ = wordless_ = waitingForCapture_ = isActive_ = false;
    engine_.stop();
    hud_.hide();
}

std::optional<std::string> DictationPreview::deviceName() const {
    if (!services_.devices) return std::nullopt;
    return AudioInputDevices::currentInputName(*services_.devices, Config::current().inputDeviceUID);
}

void DictationPreview::setPanelContext(const Look& look) {
    hud_.setContext({deviceName(), look.translatingTo, look.stopKey});
}

void DictationPreview::showMiniDisplay() {
    mini_.show();
    // The label is placed beside the mini HUD's frame, so the HUD has to be shown first. Without a
    // frame the label stays stored but is not marked as up, and retarget can still show it.
    if (usingMini_ && pillLabel_) {
        if (auto frame = miniFrame()) {
            message_.show(*pillLabel_, HUDMessageTone::label, std::nullopt, frame);
            pillLabelUp_ = true;
        }
    }
}

bool DictationPreview::previewCapReached(const Config& config) {
    Recorder& recorder = services_.recorder;
    bool full;
    {
        // The sample count and its limit are read together under the lock, which is released
        // before the backend is looked up. A limit of 0 means there is no cap.
        std::lock_guard lock(recorder.lock);
        full = recorder.previewCapEndsBeforeRecording && recorder.sampleLimit > 0 &&
               recorder.samples.size() >= recorder.sampleLimit;
    }
    return full && resolveRecognitionBackend(config) != "apple";
}

// What every new display of a recording starts from: no held wait, no pill, this look.
void DictationPreview::beginDisplay(const Config& config, const Look& look) {
    blursGuess_ = look.blursGuess;
    releaseHold();
    dismissPill();
    hud_.setAppearance(PreviewHUD::Appearance::fromConfig(config));
    pillLabel_ = translationPill(look);
    pillLabelUp_ = false;
}

void DictationPreview::start(const Config& config, const std::string& vocab, bool mini, const Look& look) {
    beginDisplay(config, look);
    // Every batch of levels goes to whoever listens (the key practice); the mini HUD's bars show
    // them too.
    std::weak_ptr<DictationPreview*> weak = self_;
    {
        std::lock_guard lock(services_.recorder.lock);
        // The tap is set for the panel too, and stays in place when switchToLive changes displays,
        // so onLevels keeps receiving batches.
        services_.recorder.levelTap = [weak](const std::vector<float>& levels) {
            auto self = weak.lock();
            if (!self || !*self) return;
            if ((*self)->onLevels) (*self)->onLevels(levels);
            if (!(*self)->usingMini_) return;
            MiniHUD& hud = (*self)->mini_;
            // Batches that arrive after the phase has left live are dropped here, so they do not
            // disturb bars that are already waiting.
            if (hud.phase == MiniHUD::Phase::live && hud.bars()) hud.bars()->push(levels);
        };
    }
    if (mini) {
        usingMini_ = true;
        isActive_ = true;
        // Until the start cue has been sent, the display is only noted in the flags; readyToSpeak
        // shows it later.
        if (!services_.recorder.startCueSent) {
            waitingForCapture_ = true;
            return;
        }
        waitingForCapture_ = false;
        showMiniDisplay();
        return;
    }
    startPanel(config, vocab, look);
}

void DictationPreview::startPanel(const Config& config, const std::string& vocab, const Look& look) {
    setPanelContext(look);
    // The whisper preview reads a buffer that is already full: no panel for this recording.
    if (previewCapReached(config)) return;
    // One engine serves successive displays, so a preview still running is stopped before the next
    // one starts.
    engine_.stop();
    Recorder& recorder = services_.recorder;
    // The engine reaches the recorder through these three functions. They capture it by reference,
    // so it must outlive the engine's use of them.
    auto snapshot = [&recorder](const std::filesystem::path& to) { return recorder.snapshotWAV(to); };
    auto hasSpokenYet = [&recorder] {
        std::lock_guard lock(recorder.lock);
        return recorder.silenceDetector.armed;
    };
    auto tap = [&recorder](LivePreview::BufferHandler handler) {
        std::lock_guard lock(recorder.lock);
        recorder.previewTap = std::move(handler);
    };
    if (!engine_.start(config, vocab, snapshot, hasSpokenYet, tap))
        previewDebug("dictation: live preview did not start; showing recording HUD without interim text");
    if (previewModelMissing(config)) {
        // No words can come (no preview model): the panel would stand empty. The level bars and a
        // label that says it listens show that the microphone hears.
        wordless_ = usingMini_ = isActive_ = true;
        // A translation label takes precedence; the listening label only fills an empty place.
        if (!pillLabel_) pillLabel_ = L10n::localized("dictation.hud.listening");
        waitingForCapture_ = !recorder.startCueSent;
        if (!waitingForCapture_) showMiniDisplay();
        return;
    }
    isActive_ = true;
    if (recorder.startCueSent) {
        waitingForCapture_ = false;
        hud_.show();
    } else {
        waitingForCapture_ = true;
    }
}

void DictationPreview::readyToSpeak() {
    // A second call does nothing, since the first clears waitingForCapture_, and a call after the
    // session has ended finds isActive_ false.
    if (!isActive_ || !waitingForCapture_) return;
    waitingForCapture_ = false;
    if (usingMini_) showMiniDisplay();
    else hud_.show();
}

void DictationPreview::switchToLive(const Config& config, const std::string& vocab, const Look& look) {
    if (!isActive_ || !usingMini_ || wordless_) return;  // wordless: the panel would have no words either
    // Tested before the mini HUD goes: startPanel returns early on a full buffer, and the
    // recording would then be left with no display.
    if (previewCapReached(config)) return;
    dismissMini();
    // Cleared so that startPanel sets the state anew; with usingMini_ left true, readyToSpeak
    // would show the mini HUD instead of the panel.
    usingMini_ = isActive_ = false;
    beginDisplay(config, look);
    startPanel(config, vocab, look);
}

void DictationPreview::retarget(const Look& look) {
    blursGuess_ = look.blursGuess;
    if (isActive_ && usingMini_) {
        pillLabel_ = translationPill(look);
        if (!pillLabel_ && wordless_) pillLabel_ = L10n::localized("dictation.hud.listening");
        // Only a pill that still carries the label is taken down; showMessage and showFlash clear
        // pillLabelUp_, so their text survives a retarget. While capture is awaited, a new label
        // is just stored for showMiniDisplay.
        if (!pillLabel_ && pillLabelUp_) {
            dismissPill();
            pillLabelUp_ = false;
        } else if (!waitingForCapture_ && pillLabel_) {
            if (auto frame = miniFrame()) {
                message_.show(*pillLabel_, HUDMessageTone::label, std::nullopt, frame);
                pillLabelUp_ = true;
            }
        }
    }
    setPanelContext(look);
}

PreviewShutdown DictationPreview::stopRecording() {
    // Cleared first, so a late readyToSpeak cannot bring up a recording display after the stop.
    // isActive_ stays true: the display remains until finish, hide or a message that ends a hold.
    waitingForCapture_ = false;
    PreviewShutdown shutdown = engine_.stop();
    showProcessingLook();
    return shutdown;
}

// The panel says it is recognising, or the mini HUD's bars start waiting.
void DictationPreview::showProcessingLook() {
    if (!usingMini_) {
        hud_.showProcessing();
    } else if (mini_.phase == MiniHUD::Phase::live && mini_.bars()) {
        // Only a live mini HUD gets here, so a second call does not start the wait animation
        // again.
        mini_.phase = MiniHUD::Phase::waiting;
        mini_.bars()->startWait(displayShouldReduceMotion());
        // The label that said it listens now says it recognises.
        if (wordless_ && pillLabelUp_)
            if (auto frame = miniFrame())
                message_.show(L10n::localized("dictation.hud.status.recognizing"), HUDMessageTone::label, std::nullopt, frame);
    }
}

void DictationPreview::showFormatting() {
    // A hidden panel is not brought up just to show a status, and the mini HUD keeps its waiting
    // bars.
    if (isActive_ && !usingMini_ && hud_.isVisible()) hud_.applyStatus({PreviewHUD::Status::Kind::formatting, {}});
}

void DictationPreview::showTranslating() {
    if (isActive_ && !usingMini_ && hud_.isVisible()) hud_.applyStatus({PreviewHUD::Status::Kind::translating, {}});
}

void DictationPreview::hold(const std::optional<std::string>& note) {
    if (!isActive_) return;
    releaseHold();
    held_ = true;
    // The pill may now carry the wait's note instead of the label. finish dismisses it only while
    // this flag is set, which is why the timeout handler dismisses the pill itself.
    pillLabelUp_ = false;
    if (note) {
        if (usingMini_) message_.show(*note, HUDMessageTone::working, std::nullopt, miniFrame());
        else hud_.showWorking(*note);
    }
    if (!heldRelease_) {
        // The timer and its connection are made once and serve later holds too. A QTimer needs an
        // event loop in its thread, so hold has to be called from a thread that runs one.
        heldRelease_ = std::make_unique<QTimer>();
        heldRelease_->setSingleShot(true);
        std::weak_ptr<DictationPreview*> weak = self_;
        QObject::connect(heldRelease_.get(), &QTimer::timeout, [weak] {
            auto self = weak.lock();
            if (!self || !*self || !(*self)->held_) return;
            previewDebug("dictation: a held wait got no answer in 90s; taking it down");
            (*self)->dismissPill();
            (*self)->finish();
        });
    }
    heldRelease_->start(int(heldWaitSeconds * 1000));
}

void DictationPreview::showMessage(const std::string& text, HUDMessageTone tone, double seconds) {
    pillLabelUp_ = false;
    if (held_) {
        // A message that arrives during a hold is the awaited answer and ends the session. The
        // mini HUD's frame is read before the teardown below, while the HUD can still give one.
        if (usingMini_) message_.show(text, tone, seconds, miniFrame());
        releaseHold();
        // Copied because endSession resets usingMini_. The panel's notice has to follow
        // endSession, whose hide would otherwise take it down again.
        const bool wasMini = usingMini_;
        endSession();
        mini_.finish();
        if (!wasMini) hud_.showNotice(text, tone, seconds);
        return;
    }
    if (isActive_) {
        // Beside the mini HUD, or at the bottom of the screen while the panel keeps its state.
        message_.show(text, tone, seconds, usingMini_ ? miniFrame() : std::nullopt);
        return;
    }
    // With no session running, the display setting chooses between the panel's notice and the
    // pill.
    if (Config::current().listeningDisplay == ListeningDisplay::realtime) hud_.showNotice(text, tone, seconds);
    else message_.show(text, tone, seconds, miniFrame());
}

// Unlike showMessage, this leaves a hold and the session as they are and uses the pill in each
// case.
void DictationPreview::showFlash(const std::string& text, HUDMessageTone tone, double seconds) {
    pillLabelUp_ = false;
    message_.show(text, tone, seconds, usingMini_ ? miniFrame() : std::nullopt);
}

void DictationPreview::finish() {
    releaseHold();
    // Only the label goes with the session; a message in the pill stays for its own time.
    if (pillLabelUp_) dismissPill();
    endSession();
    mini_.finish();
}

// The stricter ending: unlike finish, it also takes down a message in the pill, and it dismisses
// the mini HUD rather than finishing it.
void DictationPreview::hide() {
    releaseHold();
    endSession();
    dismissMini();
    dismissPill();
}

// Shows a display without touching the recorder or starting recognition; the words then come
// through demoUpdate. Each display mode other than instant gets the panel.
void DictationPreview::demoShow(const Config& config) {
    hud_.setAppearance(PreviewHUD::Appearance::fromConfig(config));
    waitingForCapture_ = false;
    isActive_ = true;
    if (config.listeningDisplay != ListeningDisplay::instant) {
        hud_.show();
        return;
    }
    usingMini_ = true;
    mini_.show();
}

void DictationPreview::demoUpdate(const LiveText& live) { hud_.update(live.text, int(live.settled)); }

// Sets the mini flags before showMiniDisplay, which shows the label only while usingMini_ is true.
void DictationPreview::demoShowPill(const std::optional<std::string>& translatingTo) {
    isActive_ = usingMini_ = true;
    waitingForCapture_ = false;
    pillLabel_ = translationPill({translatingTo, std::nullopt, false});
    showMiniDisplay();
}

void DictationPreview::demoContext(const ListeningHUDContext& context) { hud_.setContext(context); }

void DictationPreview::demoProcessing() { showProcessingLook(); }

bool DictationPreview::isRunning() const { return const_cast<LivePreview&>(engine_).isRunning(); }

std::optional<DictationPreview::Window> DictationPreview::onScreen() const {
    auto describe = [](const HUDPanelFactory::Panel& panel) {
        return Window{ScreenPlacement::frameOf(panel), panel.windowOpacity(), panel.keyable(),
                      panel.ignoresMouseEvents(), {}};
    };
    if (usingMini_) {
        // The phase is tested as well as visibility, so a mini HUD already marked hidden is not
        // reported even if its panel is still up.
        if (mini_.phase != MiniHUD::Phase::hidden && mini_.panel() && mini_.panel()->isVisible())
            return describe(*mini_.panel());
        return std::nullopt;
    }
    if (hud_.isVisible()) return describe(*hud_.panel());
    return std::nullopt;
}

std::optional<DictationPreview::Window> DictationPreview::messageOnScreen() const {
    // The panel is dereferenced below, so this test has to come first. Only this query fills in
    // the window's text; onScreen leaves it empty.
    if (!message_.isVisible()) return std::nullopt;
    const HUDPanelFactory::Panel& panel = *message_.panel();
    return Window{ScreenPlacement::frameOf(panel), panel.windowOpacity(), panel.keyable(), panel.ignoresMouseEvents(),
                  message_.text()};
}

}  // namespace varnoli
