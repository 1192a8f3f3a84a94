// The practice steps: the pages' states, the practice field as the target of dictation, how each
// try is judged, try again, and the help with its microphone level.
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"

#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Dictation/Setup/SetupWizard.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/SetupAssistant/MicLevelMeter.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"
#include "tebrin/SetupAssistant/ui/PracticePage.h"
#include "tebrin/SetupAssistant/ui/PracticeViews.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {
namespace {

void practiceLog(const std::string& line) { appLog().log(LogLevel::info, "setup assistant: " + line); }

QString practiceQText(const std::string& text) { return QString::fromStdString(text); }

// Several callers rely on this guard before they ask for a page or file a result under the
// selected step.
bool isPracticeStep(SetupStepID step) {
    return std::ranges::find(SetupWizard::practices, step) != SetupWizard::practices.end();
}

// The number of characters a person sees.
size_t characterCount(const QString& text) { return size_t(text.toUcs4().size()); }

}  // namespace

// self_ is a shared cell holding this object's address. Callbacks handed to pages, the key check,
// the popover and timers keep only a weak reference to it and test both the cell and the pointer
// inside, so a late call finds nothing to act on.
OnboardingPractice::OnboardingPractice(Host host, HotkeyProbe::MakeTap makeTap, SetupKeyCheck& keyCheck)
    : shippedSettings([] { return Config(); }), host_(std::move(host)), keyCheck_(keyCheck), probe_(std::move(makeTap)),
      self_(std::make_shared<OnboardingPractice*>(this)) {}

// The cell is emptied first, so callbacks fired during the teardown below, such as the popover's
// onHidden, no longer reach a half-destroyed object. The live parts are then stopped by direct
// calls, which do not depend on the cell.
OnboardingPractice::~OnboardingPractice() {
    *self_ = nullptr;
    stopLiveParts();
    closeHelp();
    delete helpPopover_.data();
}

bool OnboardingPractice::onPracticeStep() const { return host_.isOpen() && isPracticeStep(host_.selected()); }

// Makes a page on first request and returns the same one afterwards, so it doubles as a way to
// make sure the page and its notice exist. Pass one of the two practice steps: whatever is not
// practiceHold is looked up in the hands-free slot.
PracticePage* OnboardingPractice::practicePage(SetupStepID step) {
    auto& slot = step == SetupStepID::practiceHold ? holdPage_ : handsFreePage_;
    if (!slot && isPracticeStep(step)) {
        const bool hold = step == SetupStepID::practiceHold;
        Notice notice = host_.makeServerNotice ? host_.makeServerNotice() : Notice{};
        // The view pointer is read out before the notice is moved into notices_, which keeps the
        // show and hide functions by step for dictationEnded and practiceWorked.
        QWidget* noticeView = notice.view;
        notices_[step] = std::move(notice);
        slot = std::make_unique<PracticePage>(
            step,
            practiceQText(L10n::localized(hold ? "dictation.setupAssistant.practice.sample.hold"
                                               : "dictation.setupAssistant.practice.sample.handsFree")),
            noticeView);
        std::weak_ptr<OnboardingPractice*> weak = self_;
        slot->onTryAgain = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->handleTryAgain();
        };
        slot->onUseOption = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->handleUseOption();
        };
    }
    return slot.get();
}

// Returns the built widget the window puts on screen, or null where there is no practice page.
QWidget* OnboardingPractice::page(SetupStepID step) {
    PracticePage* practice = practicePage(step);
    return practice ? practice->build() : nullptr;
}

// An entry lasts from the ending that dictationEnded filed as a server trouble until the next
// counted try on that step.
std::optional<SetupServerTrouble> OnboardingPractice::troubleShown(SetupStepID step) const {
    auto found = shownTrouble_.find(step);
    return found == shownTrouble_.end() ? std::nullopt : std::optional(found->second);
}

// Renders the practice pages afresh from the stored maps and flags, so callers change the state
// first and call this last. A step without a voice key mode is passed over and its page left as it
// was.
void OnboardingPractice::updatePracticeSteps() {
    const std::vector<SetupStepID> ids = host_.stepIDs();
    const SetupStepID selected = host_.selected();
    for (SetupStepID id : SetupWizard::practices) {
        const auto current = mode(id);
        if (!current) continue;
        PracticePage* practice = practicePage(id);
        PracticePage::State state;
        state.key = current->voiceKey();
        state.optional = SetupWizard::isOptionalPractice(id, ids);
        // Listening and recognizing are single flags for the whole assistant, so only the selected
        // page may show them; otherwise both pages would react to one recording.
        state.listening = listening_ && selected == id;
        state.recognizing = recognizing_ && selected == id;
        const bool held = selected == id && HotkeyProbe::isHeld(current->key, latestKeyState_);
        // A running recording counts as key down even when the probe sees no key held, as in a
        // hands-free try where the key has been released while recording goes on.
        state.keyDown = state.listening || held;
        if (auto found = heard_.find(id); found != heard_.end()) state.heard = found->second;
        if (auto found = copied_.find(id); found != copied_.end()) state.copied = found->second;
        // Heard words outrank a miss: a failed second try does not replace an earlier success.
        // Without words, a specific reason in trouble_ is preferred to the general text for the
        // step.
        if (missed_.contains(id) && !state.heard) {
            auto trouble = trouble_.find(id);
            state.missed = trouble != trouble_.end()
                               ? trouble->second
                               : practiceQText(L10n::localized(id == SetupStepID::practiceHold
                                                                   ? "dictation.setupAssistant.keys.missed.hold"
                                                                   : "dictation.setupAssistant.keys.missed.handsfree"));
        }
        // The hint about fn gives way once words were heard or a recording is running.
        state.fnMissing = fnMissing(*current) && !state.heard && !state.listening;
        practice->render(state);
    }
    if (host_.updateChrome) host_.updateChrome();
}

// ---- the practice field as the target of dictation ----

void OnboardingPractice::applyDictationTarget() {
    if (!host_.dictationTarget) return;
    auto& handler = host_.dictationTarget->handler;
    // What decides here is whether the assistant is open on a practice step, not the flag given to
    // applyLiveParts.
    if (onPracticeStep()) {
        std::weak_ptr<OnboardingPractice*> weak = self_;
        // The handler answers false when the practice is gone or receiveDictation refuses the
        // text, and true when the text was taken.
        handler = [weak](const std::string& text) {
            auto self = weak.lock();
            return self && *self && (*self)->receiveDictation(text);
        };
        // Remembers that the handler in the shared target came from here. Only then is it cleared
        // later, so a handler somebody else put there is left alone.
        targetInstalled_ = true;
        practiceLog("the try-it field is accepting dictation");
    } else if (targetInstalled_) {
        handler = nullptr;
        targetInstalled_ = false;
        practiceLog("the try-it field is no longer accepting dictation");
    }
}

// Turns the probe, the dictation target and the key check on or off together. It may be called
// again while practising; the callbacks are simply replaced.
void OnboardingPractice::applyLiveParts(bool practising) {
    applyProbe(practising);
    applyDictationTarget();
    keyCheck_.setPractising(practising);
    if (!practising) {
        keyCheck_.onKey = nullptr;
        keyCheck_.onLevels = nullptr;
        return;
    }
    std::weak_ptr<OnboardingPractice*> weak = self_;
    keyCheck_.onKey = [weak](DictationMode mode, bool handsFree) {
        if (auto self = weak.lock(); self && *self) (*self)->keyDidArrive(mode, handsFree);
    };
    keyCheck_.onLevels = [weak](const std::vector<float>& levels) {
        auto self = weak.lock();
        // The empty list is refused because max_element would return the end, which must not be
        // dereferenced. Otherwise the loudest value feeds the meter: levels 0.1, 0.4 and 0.2 give
        // 0.4.
        if (!self || !*self || levels.empty()) return;
        OnboardingPractice& practice = **self;
        const SetupStepID selected = practice.host_.selected();
        if (!isPracticeStep(selected)) return;
        if (PracticePage* page = practice.practicePage(selected))
            page->meter().feed(*std::max_element(levels.begin(), levels.end()));
    };
}

// Also at quit: the probe, the practice state and the field's handler all go.
void OnboardingPractice::stopLiveParts() {
    applyProbe(false);
    keyCheck_.setPractising(false);
    keyCheck_.onKey = nullptr;
    keyCheck_.onLevels = nullptr;
    if (host_.helpMeter) host_.helpMeter->stop();
    // Destroying the timer cancels a pending fn wait, so fnWaitEnded cannot be called by it after
    // the practice has stopped.
    fnTimer_.reset();
    // targetInstalled_ is set only after the target was found to be non-null, so it also guards
    // the dereference below. What was heard or missed is kept, and the pages still show it when
    // the practice resumes.
    if (targetInstalled_) {
        host_.dictationTarget->handler = nullptr;
        targetInstalled_ = false;
        practiceLog("the try-it field is no longer accepting dictation");
    }
}

// ---- judging a try ----

bool OnboardingPractice::receiveDictation(const std::string& utf8) {
    // False means the text was not taken: the assistant is closed, the text is empty, or no
    // practice step is selected. True means it was taken, even if the try does not count.
    const QString text = QString::fromStdString(utf8);
    if (!host_.isOpen() || text.isEmpty() || !isPracticeStep(host_.selected())) return false;
    PracticePage* practice = practicePage(host_.selected());
    const auto startedHandsFree = keyCheck_.startedHandsFree;
    const bool handsFreePage = practice->id() == SetupStepID::practiceHandsFree;
    // Example: on the hold page handsFreePage is false, so a try with startedHandsFree true
    // differs and is turned away, while false counts. If the key check does not know how the try
    // began, it counts as well.
    if (startedHandsFree && *startedHandsFree != handsFreePage) {
        tryBeganTheOtherWay(*practice);
        return true;
    }
    practiceLog("a practice heard " + std::to_string(characterCount(text)) + " characters");
    practiceWorked(*practice, text);
    return true;
}

void OnboardingPractice::practiceWorked(PracticePage& practice, const QString& text) {
    const SetupStepID id = practice.id();
    // The words are stored before the host is called back, so practiceDone already answers true if
    // the host asks during updateDerivedState. Everything left from failed tries on this step,
    // including the server notice, is cleared too.
    heard_[id] = text;
    recognizing_ = false;  // the words are here
    missed_.erase(id);
    trouble_.erase(id);
    shownTrouble_.erase(id);
    if (auto notice = notices_.find(id); notice != notices_.end() && notice->second.hide) notice->second.hide();
    // The log line is written for the first success only, whichever practice step it came from.
    if (!dictationTried_) {
        dictationTried_ = true;
        practiceLog("a dictation landed in the assistant");
    }
    if (host_.updateDerivedState) host_.updateDerivedState();
    updatePracticeSteps();
    // The success mark and its text are animated after the render above has put the page into its
    // heard state.
    practice.success().mark().show(true);
    onboardingFadeIn(&practice.success().text(), true, 0.08);
    SetupSuccessSound::play(Config::reload().sounds);
}

void OnboardingPractice::tryBeganTheOtherWay(PracticePage& practice) {
    const auto started = keyCheck_.startedHandsFree;
    const std::string how = !started ? "unknown" : *started ? "true" : "false";
    practiceLog("a try began the other way (hands-free: " + how + ") — not counted on " + toString(practice.id()));
    // A step that already succeeded stays succeeded; the wrong press is logged but not shown as a
    // miss.
    if (heard_.contains(practice.id())) return;
    const bool hold = practice.id() == SetupStepID::practiceHold;
    // The text goes into trouble_ and the step into missed_, because updatePracticeSteps shows a
    // reason only for a step marked as missed.
    trouble_[practice.id()] = practiceQText(L10n::localized(hold ? "dictation.setupAssistant.keys.wrongWay.hold"
                                                                 : "dictation.setupAssistant.keys.wrongWay.handsfree"));
    missed_.insert(practice.id());
    updatePracticeSteps();
}

// Follows the recording itself. The flags are kept up to date on other steps too, while the page
// is changed only on a practice step.
void OnboardingPractice::dictationPhaseChanged(bool recording) {
    // A repeated report must stop here. A second false after dictationEnded would set recognizing_
    // again, with no ending to come that clears it.
    if (recording == listening_) return;
    recognizing_ = !recording;  // the recording ended: its words are being recognised
    listening_ = recording;
    if (!onPracticeStep()) return;
    const SetupStepID step = host_.selected();
    if (recording) {
        // A new try closes the help, whose meter also listens to the microphone, and wipes the
        // last try's complaint. Words already heard stay.
        closeHelp();
        missed_.erase(step);
        trouble_.erase(step);
        // A recording that starts while this step's key is fn is taken as proof that fn reaches
        // the program.
        if (auto current = mode(step); current && current->key == "fn") fnHasArrived_ = true;
    }
    updatePracticeSteps();
}

// Sorts the end of a dictation into a missing model, nothing heard, a server trouble, or none of
// these. The last kind only ends the recognizing state and leaves earlier notices as they are.
void OnboardingPractice::dictationEnded(const RecognitionRoutingDecision::Ending& ending) {
    using Kind = RecognitionRoutingDecision::Ending::Kind;
    // The flag is cleared whatever step is showing, before any early return, and the page is
    // redrawn only if it was actually showing recognition.
    if (std::exchange(recognizing_, false) && onPracticeStep()) updatePracticeSteps();
    // The failure is recognised by its localized text, so this key must be the one the failing
    // side used to make the payload. The same holds for the server flashes below.
    if (ending.kind == Kind::failed && ending.payload == L10n::localized("dictation.flash.whisperModelMissing"))
        tryFoundNoModel(ending.payload);
    else if (ending.kind == Kind::nothingTranscribed)
        tryHeardNothing();
    if (!onPracticeStep()) return;
    std::optional<SetupServerTrouble> trouble;
    if (ending.kind == Kind::failed) {
        const auto flashes = SetupServerTrouble::serverFlashes();
        if (std::ranges::find(flashes, ending.payload) != flashes.end()) trouble = SetupServerTrouble::failed(ending.payload);
    } else if (ending.kind == Kind::keptForRetry) {
        // Without a host callback the sign-in counts as not needed, and a kept recording is
        // reported as an unreachable server.
        const bool signIn = host_.serverSignInNeeded && host_.serverSignInNeeded();
        trouble = signIn ? SetupServerTrouble::needsSignIn() : SetupServerTrouble::unreachable();
    }
    if (!trouble) return;
    const char* what = trouble->kind == SetupServerTrouble::Kind::failed        ? "failed"
                       : trouble->kind == SetupServerTrouble::Kind::needsSignIn ? "needs a new sign-in"
                                                                                 : "kept to send again";
    practiceLog(std::string("Varnoli Server did not answer the try (") + what + ")");
    // Called for its side effect: it makes the page if needed, and with it the notices_ entry
    // looked up below.
    practicePage(host_.selected());
    // A newer trouble replaces the one stored for this step.
    shownTrouble_.insert_or_assign(host_.selected(), *trouble);
    if (auto notice = notices_.find(host_.selected()); notice != notices_.end() && notice->second.show)
        notice->second.show(*trouble);
    updatePracticeSteps();
}

void OnboardingPractice::tryHeardNothing() {
    // Silence after a success is ignored, so the page keeps the words it heard.
    if (!onPracticeStep() || heard_.contains(host_.selected())) return;
    missed_.insert(host_.selected());
    updatePracticeSteps();
    practiceLog("a practice heard nothing");
}

void OnboardingPractice::tryFoundNoModel(const std::string& flash) {
    if (!onPracticeStep()) return;
    // Unlike silence, this is recorded even after a success, but updatePracticeSteps does not
    // display it while heard words are there.
    trouble_[host_.selected()] = practiceQText(flash);
    missed_.insert(host_.selected());
    updatePracticeSteps();
    practiceLog("a practice found no whisper model");
}

// Forgets the step's result, so practiceDone answers false for it until a new try works; the
// redraw also lets the window update its chrome.
void OnboardingPractice::handleTryAgain() {
    const SetupStepID step = host_.selected();
    if (!isPracticeStep(step)) return;
    heard_.erase(step);
    copied_.erase(step);
    missed_.erase(step);
    updatePracticeSteps();
}

// ---- help ----

void OnboardingPractice::dropHelp() {
    // Hiding comes first, while the popover is still whole, because it triggers onHidden. help_ is
    // cleared before the delete since the view is the popover's child and dies with it. With no
    // help open, all of this does nothing.
    if (helpPopover_) helpPopover_->hide();
    if (host_.helpMeter) host_.helpMeter->stop();
    help_ = nullptr;
    delete helpPopover_.data();
}

void OnboardingPractice::closeHelp() { dropHelp(); }

void OnboardingPractice::showHelp() {
    // An open help is dropped first, so there is at most one and its contents are always read
    // anew.
    dropHelp();
    std::weak_ptr<OnboardingPractice*> weak = self_;
    // Wraps an action so that it runs with the practice as its first argument, or not at all if
    // the practice is gone.
    auto with = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (auto self = weak.lock(); self && *self) body(**self, args...);
        };
    };
    PracticeHelpView::Actions actions;
    actions.changeKey = with([](OnboardingPractice& p, QWidget* sender) { p.handleChangeKey(sender); });
    actions.more = with([](OnboardingPractice& p) { p.handleMoreHelp(); });
    actions.skip = with([](OnboardingPractice& p) { p.handleSkipPractice(); });
    QWidget* anchor = host_.helpAnchor ? host_.helpAnchor() : nullptr;
    // Without an anchor the popover has no owner, and placeBesideAnchor only sizes it without
    // moving it.
    auto* popover = new OnboardingPopover(anchor ? anchor->window() : nullptr, anchor);
    auto* layout = new QVBoxLayout(popover);
    // The layout adds no margin of its own; the popover's one-pixel contents margin still leaves
    // its edge visible.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new PracticeHelpView(actions);
    layout->addWidget(view);
    help_ = view;
    helpPopover_ = popover;
    // The meter listens to the microphone: it stops however the help goes away.
    popover->onHidden = with([](OnboardingPractice& p) {
        if (p.host_.helpMeter) p.host_.helpMeter->stop();
    });

    // The microphones, the stored one chosen.
    const std::string stored = Config::reload().inputDeviceUID;
    QComboBox& popUp = view->microphonePopUp();
    const auto microphones = host_.microphones ? host_.microphones() : std::vector<std::pair<std::string, std::string>>{};
    for (const auto& [uid, name] : microphones) popUp.addItem(practiceQText(name), practiceQText(uid));
    // findData gives -1 for a microphone that is not listed, and the max turns that into row 0.
    popUp.setCurrentIndex(std::max(0, popUp.findData(practiceQText(stored))));
    // Connected to activated, which reports only the user's choices, so setting the index above
    // saves nothing. The popover is the context object, so the connection and the captured combo
    // box end together. The choice is stored before the meter is restarted, because applyHelpMeter
    // reads the device from the configuration.
    QObject::connect(&popUp, &QComboBox::activated, popover, [weak, &popUp](int index) {
        auto self = weak.lock();
        if (!self || !*self) return;
        if ((*self)->host_.chooseMicrophone) (*self)->host_.chooseMicrophone(popUp.itemData(index).toString().toStdString());
        (*self)->applyHelpMeter();
    });

    // The key line.
    const SetupStepID selected = host_.selected();
    // The selected step's key is preferred, then the hold key, then the hands-free key, so the
    // help can name a key on a step that teaches none.
    auto current = mode(selected);
    if (!current) current = mode(SetupStepID::practiceHold);
    if (!current) current = mode(SetupStepID::practiceHandsFree);
    std::string keyLine = L10n::localized("dictation.hotkey.notSet");
    if (current) {
        const HomeVoiceKey key = current->voiceKey();
        // A voice key without a gesture keeps the "not set" line.
        if (key.gesture) {
            const char* format = *key.gesture == HomeVoiceKey::Gesture::hold          ? "dictation.setupAssistant.help.key.hold"
                                 : *key.gesture == HomeVoiceKey::Gesture::doublePress ? "dictation.setupAssistant.help.key.double"
                                                                                       : "dictation.setupAssistant.help.key.once";
            keyLine = L10n::localized(format, {key.label});
        }
    }
    view->setKeyLine(practiceQText(keyLine));
    // Right Ctrl has no setting of the desktop that would free it: the hint shows for it always.
    view->globeRow().setVisible(current && current->key == "fn");
    const std::vector<SetupStepID> ids = host_.stepIDs();
    const bool listed = std::ranges::find(ids, selected) != ids.end();
    // Skipping is offered only on a listed step that cannot be advanced from yet.
    view->skip().setVisible(!(SetupWizard::canAdvance(selected, host_.facts()) || ids.empty() || !listed));

    // Beside the help link, but never over the page's heading, which says what to do with the key,
    // nor, where there is room, over the row under the field, which says how the last try went.
    PracticePage* page = isPracticeStep(selected) ? practicePage(selected) : nullptr;
    if (page) page->build();  // made already while its step shows
    popover->placeBesideAnchor(page ? std::vector<const QWidget*>{&page->title(), &page->under()} : std::vector<const QWidget*>{});
    popover->show();
    // Must follow show(), since applyHelpMeter stops the meter when the help is not visible.
    applyHelpMeter();
}

void OnboardingPractice::applyHelpMeter() {
    MicLevelMeter* meter = host_.helpMeter;
    if (!meter) return;
    const bool granted = host_.microphoneGranted && host_.microphoneGranted();
    // The meter runs only with the help on screen, microphone access granted and no recording
    // under way; in all other cases it is stopped, so this can be called after any change.
    if (!help_ || !helpShown() || !granted || listening_) {
        meter->stop();
        return;
    }
    // view is a plain pointer, but it lives exactly as long as the popover that owns it, so the
    // guarded popover pointer tells whether a late level may still be delivered.
    QPointer<QWidget> alive = helpPopover_;
    PracticeHelpView* view = help_;
    meter->onLevel = [alive, view](float level) {
        if (alive) view->meter().feed(level);
    };
    meter->start(Config::reload().inputDeviceUID);
}

void OnboardingPractice::handleMoreHelp() {
    dropHelp();
    std::weak_ptr<OnboardingPractice*> weak = self_;
    // On a later turn: the practice help has closed by then.
    QTimer::singleShot(0, [weak] {
        // Checked again because the practice may have been destroyed before this turn came.
        auto self = weak.lock();
        if (self && *self && (*self)->host_.showTroubleHelp) (*self)->host_.showTroubleHelp();
    });
}

void OnboardingPractice::handleSkipPractice() {
    dropHelp();
    const std::vector<SetupStepID> ids = host_.stepIDs();
    const SetupStepID selected = host_.selected();
    auto at = std::ranges::find(ids, selected);
    // Nothing follows an unlisted or last step, so only the help closes. With the steps hold,
    // hands-free and a third, skipping from hold selects hands-free.
    if (at == ids.end() || std::next(at) == ids.end()) return;
    practiceLog(toString(selected) + " passed over from its help");
    host_.select(*std::next(at));
}

}  // namespace varnoli
