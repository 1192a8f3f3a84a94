// The assistant's derived state: after every event it reads the settings and the grants again,
// computes the facts and the step list, and redraws the pages and the button row from them.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Home/HomeVoiceKey.h"
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"

#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace varnoli {
namespace {

QString stateText(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

std::vector<std::filesystem::path> destinationsOf(const std::vector<ModelAsset>& assets) {
    std::vector<std::filesystem::path> destinations;
    for (const ModelAsset& asset : assets) destinations.push_back(asset.destination());
    return destinations;
}

}  // namespace

// Takes its snapshot in a fixed order: the rows first, then the grants, then the pages.
// updateDerivedState() asks the required row whether its model is installed, so the rows must be
// up to date before it runs.
void OnboardingWindowController::refresh() {
    const Config config = Config::reload();
    std::vector<std::filesystem::path> current;
    for (const auto& row : rows_) current.push_back(row->asset.destination());
    // Compares the offered files with the shown rows by destination and in order, so a file added,
    // dropped or moved in the list counts as a change. While a download runs the rows stay as they
    // are, and the next refresh() after it has ended finds the same difference and rebuilds them.
    if (destinationsOf(modelAssets(config)) != current && !anyRowRunning()) {
        appLog().log(LogLevel::info, "setup assistant: the models to offer changed — rebuilding the rows");
        // buildRows() forgets which row was queued, so the round of downloads that was working
        // through the old rows ends with it.
        downloadAllActive_ = false;
        buildRows(config);
    }
    for (const auto& row : rows_) {
        row->download().refresh();
        row->render();
    }
    // The values from before this pass, kept because the lines below overwrite them: a grant
    // counts as new only when it goes from false to true here.
    const bool wasOpen = isOpen_, micBefore = micGranted_, axBefore = axGranted_;
    // The microphone grant is carried by the name: no name means not granted. A callback that was
    // not set counts as not granted too, for both permissions.
    microphoneName_ = grants.microphone ? grants.microphone() : std::nullopt;
    micGranted_ = microphoneName_.has_value();
    axGranted_ = grants.accessibility && grants.accessibility();
    // With the grant there, the mark that the user came back without it no longer applies.
    if (micGranted_) returnedWithoutGrant_.erase(PermissionKind::microphone);
    if (axGranted_) returnedWithoutGrant_.erase(PermissionKind::accessibility);
    applyClipboardHistoryState(config);
    applyFinishState();
    updateDerivedState();
    applyLiveParts();
    // show() calls refresh() before it sets isOpen_, so permissions already held when the
    // assistant opens are not treated as having just come in.
    if (!wasOpen) return;
    // Comes after updateDerivedState(), so that permissionCameIn() works with facts_ and steps_
    // that already include the new grant.
    if (!micBefore && micGranted_) permissionCameIn(PermissionKind::microphone);
    if (!axBefore && axGranted_) permissionCameIn(PermissionKind::accessibility);
}

// Also runs by itself when a row reports a change, without the grants being read again: it uses
// micGranted_ and axGranted_ as refresh() last left them. The facts are gathered in a local value
// and stored in one go, and the steps, page texts and buttons below are then all worked out from
// that same set.
void OnboardingWindowController::updateDerivedState() {
    refreshWhisperCLI();
    updateModelSummaries();
    const Config config = Config::current();
    ModelDownloadRow* required = requiredRow();
    SetupFacts next;
    next.usesAppleRecognition = usesAppleRecognition_;
    next.microphoneGranted = micGranted_;
    next.accessibilityGranted = axGranted_;
    // Apple's recognition needs no model file, so it counts as installed at once. Otherwise a
    // required row must exist and be installed; with no such row the fact is false.
    next.modelInstalled = usesAppleRecognition_ || (required && required->installed());
    next.whisperCLIReady = whisperCLIReady_;
    next.clipboardHistoryChoiceMade = config.clipboardHistoryChoiceMade;
    next.dictationTried = dictationTried_ || (practice() && practice()->dictationTried());
    next.modelDownloading = required && required->running();
    next.privacy = SetupPrivacy::probe(config);
    const HomeVoiceKey key = HomeVoiceKey::make(config);
    // A key check that was not set counts as bound, so its absence does not hold the setup up.
    next.holdKeyBound = holdKeyBound ? holdKeyBound(config) : true;
    next.handsFreeKeyBound = handsFreeKeyBound ? handsFreeKeyBound(config) : true;
    facts_ = next;
    steps_ = SetupWizard::steps(facts_);
    const std::vector<SetupStepID> ids = SetupWizard::stepIDs(facts_);
    // A change in the facts can take the selected step out of the list. The assistant then falls
    // back to the first step, which relies on the list never being empty. This is done directly
    // and not through select(), which would call this function again.
    if (std::find(ids.begin(), ids.end(), selected_) == ids.end()) {
        selected_ = ids.front();
        showPage(selected_);
        applyLiveParts();
    }
    if (welcomeLead_) welcomeLead_->setText(QString::fromStdString(welcomeLead(key)));
    applyPermissionSteps();
    if (privacyLine_) privacyLine_->setText(QString::fromStdString(privacyLine(facts_.privacy)));
    applyModels();
    if (practice()) practice()->updatePracticeSteps();
    updateChrome();
    // The texts set above can change the height or width of their labels, so the visible page is
    // centred anew.
    if (auto found = pages_.find(selected_); found != pages_.end()) relayout(found->second);
    // The listener hears of a change only when the facts differ from those last reported. They are
    // stored before the call, so a listener that leads back into this function with the same facts
    // is not called a second time.
    if (!reportedFacts_ || *reportedFacts_ != facts_) {
        reportedFacts_ = facts_;
        if (onSetupChanged) onSetupChanged();
    }
}

SetupFooter OnboardingWindowController::currentFooter() const {
    // Only the two permission pages have a grant of their own to wait for; for the other steps the
    // footer is told false.
    const bool granted = selected_ == SetupStepID::microphoneAccess ? micGranted_
                         : selected_ == SetupStepID::accessibility  ? axGranted_
                                                                    : false;
    // Either source is enough: a practice already noted in practiceHeard_, or one the practice
    // object reports as done for this step.
    const bool practiceDone = practiceHeard_.count(selected_) > 0 || (practice() && practice()->practiceDone(selected_));
    return SetupWizard::footer(selected_, facts_, granted, practiceDone);
}

void OnboardingWindowController::updateChrome() {
    // The rows and pages are built before the buttons, so there may be nothing to update yet. The
    // other footer controls are made together with nextButton_, and this one test stands for them
    // all.
    if (!nextButton_) return;
    using Primary = SetupFooter::Primary;
    const SetupFooter footer = currentFooter();
    const QString title = stateText(SetupFooter::titleKey(footer.primary));
    nextButton_->setTitle(title);
    nextButton_->setAccessibleName(title);
    nextButton_->setVisible(footer.primary != Primary::hidden);
    nextButton_->setEnabled(footer.isEnabled);
    nextButton_->setStyle(footer.primary == Primary::later ? OnboardingButton::Style::bordered : OnboardingButton::Style::primary);
    // Return presses the main button while it can be pressed, else the page's own button.
    const bool mainTakesReturn = footer.primary != Primary::hidden && footer.isEnabled;
    // Qt treats a key shared by two active shortcuts as ambiguous and presses neither button, so
    // one side gives Return up whenever the other takes it.
    nextButton_->setShortcut(mainTakesReturn ? QKeySequence(Qt::Key_Return) : QKeySequence());
    for (OnboardingButton* pageButton : {micAskButton_.data(), axButton_.data()})
        if (pageButton) pageButton->setShortcut(mainTakesReturn ? QKeySequence() : QKeySequence(Qt::Key_Return));
    backButton_->setVisible(footer.showsBack);
    helpLink_->setVisible(footer.showsHelp);
    // The counter needs both numbers: index 2 and total 5 put "2" and "5" into the text, while a
    // step without either hides the label.
    if (footer.index && footer.total) {
        const QString count = stateText("dictation.setupAssistant.progress.count",
                                        {std::to_string(*footer.index), std::to_string(*footer.total)});
        countLabel_->setText(count);
        countLabel_->setAccessibleDescription(count);
        countLabel_->show();
    } else {
        countLabel_->hide();
    }
}

// Practising needs both an open window and a practice step. show() selects its step before isOpen_
// is set, which is why it calls this again afterwards.
void OnboardingWindowController::applyLiveParts() {
    const bool practising = isOpen_ && std::find(SetupWizard::practices.begin(), SetupWizard::practices.end(), selected_) !=
                                           SetupWizard::practices.end();
    applyPermissionPoll();
    if (onPractising) onPractising(practising);
}

// Can run more than once, at closing, at quitting and from the destructor, so it tests for the
// timer first. Deleting the timer also stops it.
void OnboardingWindowController::stopLiveParts() {
    if (permissionPoll_) delete permissionPoll_.data();
    if (onPractising) onPractising(false);
}

// A row whose file is offered as before stays as it is, with what its download last showed (a
// failure, what a cancel kept): a file chosen for one row leaves the others alone. Only the rows
// of files that changed are made anew.
void OnboardingWindowController::buildRows(const Config& config) {
    usesAppleRecognition_ = resolveRecognitionBackend(config) == "apple";
    // The old rows are set aside so that the loop can take back those that still fit. The ones
    // left over are destroyed when the function returns, after fillRowStacks() has run.
    std::vector<std::unique_ptr<ModelDownloadRow>> previous = std::move(rows_);
    rows_.clear();
    // Kept in step with rows_: the setting at an index belongs to the row at the same index, so
    // both are cleared here and filled together below.
    rowSettings_.clear();
    // The queued row may be among those about to be destroyed, so the pointer must not outlive
    // this rebuild.
    queuedRow_ = nullptr;
    // A row is reused only if everything compared here is equal. The same destination with another
    // expected size, for instance, gives a new row.
    auto same = [](const ModelAsset& a, const ModelAsset& b) {
        return a.destination() == b.destination() && a.title == b.title && a.sizeLabel == b.sizeLabel &&
               a.required == b.required && a.expectedBytes == b.expectedBytes;
    };
    for (const OfferedModel& offered : offeredModels(config)) {
        std::unique_ptr<ModelDownloadRow> row;
        // A row taken over leaves an empty pointer behind in previous, hence the test of old. It
        // also means that one old row cannot serve two offers.
        auto kept = std::find_if(previous.begin(), previous.end(),
                                 [&](const auto& old) { return old && same(old->asset, offered.asset); });
        if (kept != previous.end()) {
            row = std::move(*kept);
        } else {
            std::function<void()> choose;
            if (std::string Config::* setting = offered.setting)
                choose = weakly([setting](auto& c) { c.handleChooseModelFile(setting); });
            // mainQueue is dereferenced here, so it has to be set before the rows are first built.
            row = std::make_unique<ModelDownloadRow>(offered.asset, 560, *mainQueue, std::move(choose));
        }
        // Kept rows are wired again as well, because onEnded captures the setting of the current
        // offer.
        wireRow(*row, offered.setting);
        rowSettings_.push_back(offered.setting);
        rows_.push_back(std::move(row));
    }
    fillRowStacks();
}

// The callbacks belong to the row and hold a plain pointer to it, while they reach the controller
// through a weak reference. An event that arrives after the controller is gone therefore does
// nothing.
void OnboardingWindowController::wireRow(ModelDownloadRow& row, std::string Config::* setting) {
    ModelDownloadRow* raw = &row;
    row.onChange = weakly([](auto& c) { c.updateDerivedState(); });
    row.onProgress = weakly([raw](auto& c) {
        // The ring follows the required model alone, and an unchanged fraction does not redraw it.
        if (!raw->asset.required || !c.ring_) return;
        const double fraction = raw->fraction();
        if (fraction == c.ring_->fraction) return;
        c.ring_->fraction = fraction;
        c.ring_->render();
    });
    std::weak_ptr<OnboardingWindowController*> weak = self_;
    row.onEnded = [weak, raw, setting](bool installed) {
        auto self = weak.lock();
        if (!self) return;
        OnboardingWindowController& c = **self;
        if (installed && setting == &Config::localModel) c.languageModelInstalled(raw->asset.destination());
        // A cancel of the queued download stops the round; a failure, said in its row, does not.
        bool goesOn = true;
        // A download started by hand during a round is not the queued row: goesOn stays true and
        // its end also moves the round on. queuedRow_ is cleared before startNextMissingDownload()
        // runs, so that the end of this row cannot wipe out the next one queued.
        if (c.queuedRow_ == raw) {
            c.queuedRow_ = nullptr;
            goesOn = installed || raw->download().phase.kind == ModelDownload::Phase::Kind::failed;
        }
        if (!c.downloadAllActive_) return;
        if (goesOn) c.startNextMissingDownload();
        else c.downloadAllActive_ = false;
    };
}

std::string OnboardingWindowController::welcomeLead(const HomeVoiceKey& key) {
    // Without any key to show, the sentence that names the key is replaced by the plain
    // introduction.
    if (key.faces.empty()) return L10n::localized("dictation.setupAssistant.welcome.intro");
    return L10n::localized("dictation.setupAssistant.welcome.lead", {key.label});
}

// Puts one sentence for each place that data goes to. Audio to a server with formatting by an
// external service gives two sentences with a space between; audio to a server with formatting on
// this Mac gives only the first.
std::string OnboardingWindowController::privacyLine(const SetupPrivacy& privacy) {
    using Kind = SetupPrivacy::Formatting::Kind;
    if (!privacy.audioToServer && privacy.formatting.kind == Kind::thisMac)
        return L10n::localized("dictation.setupAssistant.privacy.line.local");
    std::vector<std::string> parts;
    if (privacy.audioToServer) parts.push_back(L10n::localized("dictation.setupAssistant.privacy.line.audioServer"));
    if (privacy.formatting.kind == Kind::server) parts.push_back(L10n::localized("dictation.setupAssistant.privacy.line.formatServer"));
    if (privacy.formatting.kind == Kind::external)
        parts.push_back(L10n::localized("dictation.setupAssistant.privacy.line.formatExternal", {privacy.formatting.name}));
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
    return line;
}

void OnboardingWindowController::applyClipboardHistoryState(const Config& config) {
    if (!useHistoryChoice_ || !declineHistoryChoice_) return;
    // Until the user has chosen, neither card is marked. After that historyPaused decides between
    // them, so at most one is marked.
    useHistoryChoice_->setChosen(config.clipboardHistoryChoiceMade && !config.historyPaused);
    declineHistoryChoice_->setChosen(config.clipboardHistoryChoiceMade && config.historyPaused);
}

// Builds the list in the order default entry, connected devices, then the stored device if it is
// not among them. With "usb" stored and only "a" connected, the entries are the default, "a" and
// "usb", and selected is 2.
OnboardingWindowController::MicrophoneEntries OnboardingWindowController::microphoneEntries(
    const std::string& stored, const std::vector<std::pair<std::string, std::string>>& devices, const std::string& defaultName,
    const std::string& missingName) {
    MicrophoneEntries result;
    result.entries.push_back({"", defaultName});
    result.entries.insert(result.entries.end(), devices.begin(), devices.end());
    auto has = [&](const std::string& id) {
        return std::any_of(result.entries.begin(), result.entries.end(), [&](const auto& entry) { return entry.first == id; });
    };
    // Keeps a chosen microphone that is not connected right now in the list under missingName, so
    // that the list still shows the user's choice.
    if (!stored.empty() && !has(stored)) result.entries.push_back({stored, missingName});
    for (size_t i = 0; i < result.entries.size(); ++i)
        if (result.entries[i].first == stored) {
            result.selected = int(i);
            break;
        }
    return result;
}

}  // namespace varnoli
