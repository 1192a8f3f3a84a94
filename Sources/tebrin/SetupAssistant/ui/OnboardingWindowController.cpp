/*
 * Builds the assistant's window and pages, moves between the steps, and handles closing, quitting
 * and launch at login. show() makes the window if there is none, refreshes the facts and picks a
 * step; the buttons then go through select(), which swaps the page and recomputes the state.
 * Closing passes windowShouldClose(), which may first put up a warning, and then
 * windowWillClose(), which stops what is running. Quitting comes through cancelDownloads(), which
 * notes the step for the next launch if setup is unfinished. selected_, facts_ and isOpen_ tie
 * these paths together, and several steps hold back until isOpen_ is set.
 */
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Setup/ModelFileCheck.h"
#include "tebrin/Dictation/Setup/SetupResume.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindow.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace varnoli {
namespace {

QString onboardingText(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

// Wall-clock time, because it is noted with the step for a later launch; a steady clock's reading
// would mean nothing after a restart.
double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

OnboardingWindowController::OnboardingWindowController(SetupKeyCheck& keyCheck) : keyCheck_(keyCheck) {
    now = secondsSinceEpoch;
    // Without a queue the opening is done on the spot and its result, 0 for success, is reported
    // before the call returns. With a queue the answer comes later, and that callback holds only
    // the caller's function, not the controller.
    openAddress = [this](const std::string& place, std::function<void(bool opened)> opened) {
        if (!mainQueue) return opened(ProgramLauncher::openWithDesktop(place) == 0);
        ProgramLauncher::openWithDesktop(place, *mainQueue,
                                         [opened](const ProgramLauncher::Ending& ending) { opened(ending.succeeded()); });
    };
}

OnboardingWindowController::~OnboardingWindowController() {
    // This still reports onPractising(false), so whatever listens there must be callable while the
    // controller is being destroyed. The rows go next, while the window still exists.
    stopLiveParts();
    rows_.clear();
    if (window_) delete window_.data();
}

QWidget* OnboardingWindowController::window() const { return window_.data(); }

// Rounds the free height down and keeps it between the two limits: 800.6 with a title bar of 28
// gives 772, if that lies within them.
int OnboardingWindowController::contentHeight(double visibleHeight, double titleBar) {
    const double height = std::floor(visibleHeight - titleBar);
    // A value that is not a number would pass through the clamp unchanged, and converting it to
    // int is undefined.
    if (std::isnan(height)) return shortestContent;
    return int(std::clamp(height, double(shortestContent), double(tallestContent)));
}

// ---- The window ----

void OnboardingWindowController::makeWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Measured once, when the window is made; the pages and the footer are all placed by this
    // height. Without a screen the tallest layout is used.
    builtWindowHeight_ = screen ? contentHeight(screen->availableGeometry().height(), 28) : tallestContent;
    auto* window = new OnboardingWindow(*this);
    window_ = window;
    window->closesOnEscape = false;
    window->setWindowTitle(onboardingText("dictation.setupAssistant.window.title"));
    window->setObjectName(QStringLiteral("setupAssistant"));
    buildContent();
    window->setContent(root_);
    window->setFixedSize(contentWidth, builtWindowHeight_);
    ActivationPolicy::manage(window);
}

void OnboardingWindowController::buildContent() {
    const Config config = Config::reload();
    root_ = new WizardRootView;
    root_->setFixedSize(contentWidth, builtWindowHeight_);
    // The page holder fills the whole root. The buttons and the counter become children of the
    // root after it, so they are stacked above the pages and get their clicks.
    pageHolder_ = new OnboardingPageView(root_);
    pageHolder_->setGeometry(0, 0, contentWidth, builtWindowHeight_);
    buildRows(config);
    buildPages();

    nextButton_ = new OnboardingButton(onboardingText("dictation.setupAssistant.button.continueStep"),
                                       OnboardingButton::Style::primary, false, 120, weakly([](auto& c) { c.handleNext(); }), root_);
    nextButton_->setObjectName(nextButtonIdentifier);
    nextButton_->setAccessibleName(onboardingText("dictation.setupAssistant.button.continueStep"));
    backButton_ = new OnboardingButton(onboardingText("dictation.setupAssistant.button.back"), OnboardingButton::Style::bordered,
                                       false, 80, weakly([](auto& c) { c.handleBack(); }), root_);
    backButton_->setObjectName(backButtonIdentifier);
    backButton_->setAccessibleName(onboardingText("dictation.setupAssistant.button.back"));
    helpLink_ = new OnboardingLink(onboardingText("dictation.setupAssistant.trouble.link"), OnboardingColor::secondary(), 12.5,
                                   true, weakly([](auto& c) { c.handleHelp(); }), root_);
    helpLink_->setObjectName(QStringLiteral("setupAssistant.footer.help"));
    // The secondary colour, not the paler tertiary one: the counter is read, and must stand out
    // from the window at least 4.5:1 in both looks.
    countLabel_ = new FittingLabel(12, 12, QFont::Normal, OnboardingColor::secondary(), 200, 1, 12, Qt::AlignHCenter);
    countLabel_->setParent(root_);
    countLabel_->setObjectName(QStringLiteral("setupAssistant.footer.count"));
    countLabel_->setAccessibleName(onboardingText("dictation.setupAssistant.progress.a11y"));
    // The footer is laid out from the right: Next ends 32 from the edge and so starts at
    // contentWidth - 152, and Back, 80 wide with a gap of 8, starts at contentWidth - 240.
    const int bottom = builtWindowHeight_ - 24;
    nextButton_->setFixedSize(120, 28);
    nextButton_->move(contentWidth - 32 - 120, bottom - 28);
    backButton_->setFixedSize(80, 28);
    backButton_->move(nextButton_->x() - 8 - 80, bottom - 28);
    // The link's height depends on its text, so it is sized before it is moved. Its middle and
    // that of the counter fall on the middle of the buttons, 14 above their lower edge.
    helpLink_->adjustSize();
    helpLink_->move(32, bottom - 14 - helpLink_->height() / 2);
    countLabel_->setGeometry(contentWidth / 2 - 100, bottom - 14 - 10, 200, 20);
    showPage(selected_);
}

void OnboardingWindowController::buildPages() {
    attachPractice();
    pages_[SetupStepID::welcome] = welcomePage();
    pages_[SetupStepID::microphoneAccess] = microphonePage();
    pages_[SetupStepID::accessibility] = accessibilityPage();
    pages_[SetupStepID::models] = modelsPage();
    pages_[SetupStepID::finish] = finishPage();
    // The pages all exist from the start, the same size and on top of one another. They begin
    // hidden, and showPage() brings one forward.
    for (auto& [step, page] : pages_) {
        page->setParent(pageHolder_);
        page->setGeometry(0, 0, contentWidth, builtWindowHeight_);
        page->setObjectName(QString::fromStdString("setupAssistant.page." + toString(step)));
        page->hide();
    }
}

FittingLabel* OnboardingWindowController::titleLabel() {
    return new FittingLabel(24, 18, QFont::DemiBold, OnboardingColor::text(), 816, 1, 18, Qt::AlignHCenter);
}

FittingLabel* OnboardingWindowController::leadLabel(double size, double minSize, double wrapSize) {
    return new FittingLabel(size, minSize, QFont::Normal, OnboardingColor::secondary(), 760, 2, wrapSize, Qt::AlignHCenter);
}

FittingLabel* OnboardingWindowController::noteLabel(double size, const DynamicColor& color, double width, int lines,
                                                     Qt::Alignment alignment) {
    return new FittingLabel(size, size, QFont::Normal, color, width, lines, size, alignment);
}

// Places the figure by its middle and the title and lead by their top edges, all relative to the
// page's shift. The page builders add their own parts with the same shift, so they have to read it
// from the view returned here.
OnboardingPageView* OnboardingWindowController::page(QWidget* figure, FittingLabel* title, FittingLabel* lead,
                                                     std::optional<double> bottom) {
    auto* view = new OnboardingPageView;
    view->setFixedSize(contentWidth, builtWindowHeight_);
    figure->setParent(view);
    title->setParent(view);
    lead->setParent(view);
    const int figureHeight = int(std::ceil(figure->sizeHint().height()));
    // Moves the block so that its middle lies at 268, with bottom as its lower edge. A figure 100
    // high has its top at 70; with bottom at 318 the middle is 194 and the shift 74. A block too
    // tall for that would give a negative shift and stays at 0. Without bottom the shift is left
    // as the view made it.
    if (bottom) view->shift = std::max(0.0, std::round(268 - (120 - figureHeight / 2.0 + *bottom) / 2));
    placeCentred(figure, view, view->shift + 120, true);
    placeCentred(title, view, view->shift + 204, false);
    placeCentred(lead, view, view->shift + 244, false);
    return view;
}

void OnboardingWindowController::placeCentred(QWidget* view, QWidget* page, double y, bool middle) {
    // Remembers the place as well as applying it, so that relayout() can repeat the sum when a
    // text has changed.
    placements_[page].push_back({view, y, middle});
    // The minimum size counts too, so a view with a fixed size keeps it even if its hint is
    // smaller. With middle set, y is the centre: y 120 and height 100 put the top at 70.
    const QSize size = view->sizeHint().expandedTo(view->minimumSize());
    view->setGeometry(contentWidth / 2 - size.width() / 2, int(middle ? y - size.height() / 2.0 : y), size.width(), size.height());
}

// Must follow any change of text on a page, since the widgets are placed by hand and no Qt layout
// moves them. The stored y stays the same; only the size and what follows from it are worked out
// again.
void OnboardingWindowController::relayout(QWidget* page) {
    for (const Placement& placed : placements_[page]) {
        if (!placed.view) continue;
        const QSize size = placed.view->sizeHint().expandedTo(placed.view->minimumSize());
        placed.view->setGeometry(contentWidth / 2 - size.width() / 2, int(placed.middle ? placed.y - size.height() / 2.0 : placed.y),
                                 size.width(), size.height());
    }
}

OnboardingPageView* OnboardingWindowController::welcomePage() {
    // Left without text here: updateDerivedState() fills it in, because the sentence depends on
    // the voice key in the settings.
    welcomeLead_ = leadLabel();
    auto* title = titleLabel();
    title->setText(onboardingText("dictation.setupAssistant.welcome.hero"));
    OnboardingPageView* view =
        page(OnboardingFigure::welcome(onboardingText("dictation.setupAssistant.welcome.sample"), false), title, welcomeLead_, 318);
    FittingLabel* noAccount = noteLabel(12.5, OnboardingColor::secondary(), 760, 1);
    noAccount->setParent(view);
    noAccount->setText(onboardingText("dictation.setupAssistant.welcome.noAccount"));
    placeCentred(noAccount, view, view->shift + 308, true);
    return view;
}

OnboardingPageView* OnboardingWindowController::finishPage() {
    finishMark_ = new SetupSuccessMark(SetupSuccessMark::Kind::hero);
    auto* title = titleLabel();
    title->setText(onboardingText("dictation.setupAssistant.finishing.title"));
    auto* lead = leadLabel();
    lead->setText(onboardingText("dictation.setupAssistant.finishing.lead"));
    OnboardingPageView* view = page(finishMark_, title, lead, 374);

    auto* card = new OnboardingCard(10);
    card->setLip(2);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    auto* label = new FittingLabel(14, 12, QFont::Medium, OnboardingColor::text(), 480, 1, 12, Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(onboardingText("dictation.setupAssistant.finishing.launchAtLogin"));
    launchAtLogin_ = new OnboardingSwitch;
    launchAtLogin_->setObjectName(QStringLiteral("setupAssistant.finish.launchAtLogin"));
    launchAtLogin_->setToolTip(onboardingText("dictation.setupAssistant.finishing.launchAtLogin.hint"));
    launchAtLogin_->setAccessibleName(onboardingText("dictation.setupAssistant.finishing.launchAtLogin"));
    // Qt sends clicked for a press by the user and not for setChecked(), so applyFinishState() can
    // set the switch without running the handler.
    QObject::connect(launchAtLogin_, &OnboardingSwitch::clicked, weakly([](auto& c) { c.handleLaunchAtLogin(); }));
    line->addWidget(label);
    line->addStretch();
    line->addWidget(launchAtLogin_);
    card->wrap(row, QMargins(16, 0, 16, 2));
    card->setParent(view);
    card->setFixedSize(560, 52);
    placeCentred(card, view, view->shift + 290, false);

    FittingLabel* home = noteLabel(12.5, OnboardingColor::secondary(), 760, 2);
    home->setParent(view);
    home->setText(onboardingText("dictation.setupAssistant.finishing.note.home"));
    placeCentred(home, view, view->shift + 356, false);
    launchNote_ = noteLabel(12, OnboardingColor::secondary(), 560, 4);
    launchNote_->setParent(view);
    launchNote_->setObjectName(QStringLiteral("setupAssistant.finish.launchNote"));
    // The note starts below the 374 that the page was centred with, so showing or hiding it leaves
    // the rest of the page where it is.
    placeCentred(launchNote_, view, view->shift + 382, false);
    return view;
}

void OnboardingWindowController::showPage(SetupStepID step) {
    auto found = pages_.find(step);
    // A step without a page changes nothing, and the page shown before stays.
    if (found == pages_.end() || !found->second) return;
    for (auto& [other, view] : pages_)
        if (view && other != step) view->hide();
    found->second->show();
    found->second->raise();
    // Texts may have changed while this page was hidden, as updateDerivedState() lays out only the
    // selected one.
    relayout(found->second);
    // Drops the focus that a control of the earlier page had, or that Qt passed on when that page
    // was hidden, so the new page starts with no control focused.
    if (window_ && window_->focusWidget()) window_->focusWidget()->clearFocus();
}

// ---- Showing and selecting ----

void OnboardingWindowController::show() {
    // On a window that is already open this keeps the step and the choice about the warning, and
    // just brings the window to the front.
    const bool made = !window_;
    if (made) makeWindow();
    // Comes before the lines below because they read facts_, both for the warning and for the step
    // to go on with.
    refresh();
    // Opened again after it was finished, with nothing left to do: closing it leaves dictation working.
    if (!isOpen_) warnsOnClose_ = !SetupState::setupFinished() || SetupWizard::firstUnfinishedStep(facts_).has_value();
    // Reopened after the user closed it, it goes on where it was left, unless a required step
    // before that is unfinished again.
    if (!isOpen_) select(leftAt_ ? SetupResume::step(leftAt_, facts_) : SetupStepID::welcome);
    isOpen_ = true;
    ActivationPolicy::promote();
    // Centred only when newly made, so a window the user has moved comes back where it was.
    if (made && QGuiApplication::primaryScreen())
        window_->move(QGuiApplication::primaryScreen()->availableGeometry().center() - window_->rect().center());
    window_->show();
    window_->raise();
    window_->activateWindow();
    // select() ran above while isOpen_ was still false, so these three had nothing to act on then.
    // They are made up for now that the window counts as open.
    applyLiveParts();
    applyLaunchAtLoginDefault();
    rememberStep();
}

void OnboardingWindowController::select(SetupStepID step) {
    // Choosing the current step again does nothing, so the work below is done once per change.
    if (step == selected_) return;
    const SetupStepID previous = selected_;
    // Set before anything is shown, since the calls below read selected_ and not the argument.
    selected_ = step;
    closeHelp();
    // Leaving either permission page starts the download, whether the user goes forward or back.
    if (previous == SetupStepID::microphoneAccess || previous == SetupStepID::accessibility) startRequiredDownloadIfNeeded();
    const bool practising = std::ranges::find(SetupWizard::practices, step) != SetupWizard::practices.end();
    if (practising && practice()) practice()->releaseDedicatedKeys();
    applyLaunchAtLoginDefault();
    showPage(step);
    applyLiveParts();
    updateDerivedState();
    rememberStep();
    // Asks selected_ again and not step: updateDerivedState() may have fallen back to the first
    // step if this one is no longer in the list.
    if (selected_ == SetupStepID::finish) celebrateFinish();
}

// Goes by the step list for the present facts, so steps that do not apply are passed over. Before
// the last step it moves on only if canAdvance() agrees; on the last step it finishes the setup
// and closes the window.
void OnboardingWindowController::handleNext() {
    const std::vector<SetupStepID> ids = SetupWizard::stepIDs(facts_);
    auto at = std::find(ids.begin(), ids.end(), selected_);
    if (at == ids.end()) return;
    if (at + 1 != ids.end()) {
        if (SetupWizard::canAdvance(selected_, facts_)) select(*(at + 1));
        return;
    }
    SetupResume::clear();
    SetupState::markSetupFinished();
    if (onCompleted) onCompleted();
    // Lets the close below through windowShouldClose() without the warning.
    closeConfirmed_ = true;
    if (window_) window_->close();
    // Has to come after close(), because windowWillClose() runs inside that call and sets leftAt_
    // to the current step.
    leftAt_.reset();  // finished: opened again, it starts over
}

void OnboardingWindowController::handleBack() {
    const std::vector<SetupStepID> ids = SetupWizard::stepIDs(facts_);
    auto at = std::find(ids.begin(), ids.end(), selected_);
    // On the first step, or on one no longer in the list, there is nothing to go back to.
    if (at != ids.end() && at != ids.begin()) select(*(at - 1));
}

void OnboardingWindowController::open(const std::string& address) {
    // Only a well-formed address with a scheme is passed on; a bare "notes.txt" has none and is
    // dropped without a message.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) openOrShowPlace(address, "dictation.setupAssistant.trouble.log.contactFailed");
}

// ---- Closing and quitting ----

bool OnboardingWindowController::windowShouldClose() {
    // Set by the last step's button or by the warning's own close button, and reset in
    // windowWillClose() so that the next opening can warn again.
    if (closeConfirmed_) return true;
    // Opened again after setup, with every required step still done: dictation works, and closing
    // warns of nothing.
    if (!warnsOnClose_ && !SetupWizard::firstUnfinishedStep(facts_)) return true;
    if (UnitTestRun::isActive() && !window_) return false;
    auto* box = new QMessageBox(window_);
    box->setIcon(QMessageBox::Warning);
    box->setText(onboardingText("dictation.setupAssistant.close.title"));
    // The places named are the status menu's row and the General pane's button, by their own titles;
    // what it says of dictation is what the grants and the model say now.
    const bool ready = SetupWizard::missingRequirements(facts_).empty();
    box->setInformativeText(onboardingText(ready ? "dictation.setupAssistant.close.body.ready" : "dictation.setupAssistant.close.body",
                                           {L10n::localized("dictation.setupAssistant.title"), L10n::localized("settings.window.title"),
                                            L10n::localized("settings.pane.general")}));
    // Going on is the first answer and the default: Return and Escape keep the assistant open.
    QPushButton* keep = box->addButton(onboardingText("dictation.setupAssistant.close.continue"), QMessageBox::AcceptRole);
    QPushButton* close = box->addButton(onboardingText("dictation.setupAssistant.close.close"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::weak_ptr<OnboardingWindowController*> weak = self_;
    // The answer comes after this function has returned, so the controller is reached through a
    // weak reference. Closing runs in two rounds: the first is refused while the warning shows,
    // and this handler then sets closeConfirmed_ and calls close() again, which goes straight
    // through.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [weak, close](QAbstractButton* chosen) {
        if (chosen != close) return;
        auto self = weak.lock();
        appLog().log(LogLevel::info, "setup assistant: closed before the end (at " +
                                         (self ? toString((*self)->selected_) : std::string("?")) + ")");
        if (!self) return;
        (*self)->closeConfirmed_ = true;
        if ((*self)->window_) (*self)->window_->close();
    });
    closeSheet_ = box;
    Alerts::presentAsSheet(*box, *window_);
    return false;
}

void OnboardingWindowController::windowWillClose() {
    // At a quit cancelDownloads() may have noted the step for the next launch, and clearing it
    // here would lose it. On an ordinary close the note goes, and leftAt_ keeps the place for a
    // reopening while the program runs.
    if (!terminating_) {
        SetupResume::clear();
        leftAt_ = selected_;
    }
    applyLaunchAtLoginDefaultOnLeaving();
    closeConfirmed_ = false;
    // Must be off before the downloads are cancelled. The end of a row that is not the queued one
    // would otherwise move the round on and start another download in a closed window.
    downloadAllActive_ = false;
    cancelRowDownloads(true);
    closeHelp();
    stopLiveParts();
    // The activation policy is restored once per opening, even if this is called again.
    if (isOpen_) {
        isOpen_ = false;
        ActivationPolicy::restore(window_);
    }
}

void OnboardingWindowController::windowDidBecomeKey() {
    // Reads the grants again first, so that the loop below judges by what the user has just done
    // in the system's settings.
    refresh();
    if (awaitingReturn_.empty()) return;
    // A permission that was asked for and is still not granted is marked: coming back without the
    // microphone puts it in returnedWithoutGrant_, and a later refresh() that finds the grant
    // takes it out again.
    for (PermissionKind kind : awaitingReturn_)
        if (!(kind == PermissionKind::microphone ? micGranted_ : axGranted_)) returnedWithoutGrant_.insert(kind);
    awaitingReturn_.clear();
    // refresh() drew the permission pages before these marks were set, so they are drawn once
    // more.
    applyPermissionSteps();
}

void OnboardingWindowController::cancelDownloads() {
    // Set first, so that a window closed in the course of quitting does not clear the step noted
    // below.
    terminating_ = true;
    if (isOpen_ && SetupState::setupFinished()) {
        appLog().log(LogLevel::info, "setup assistant: Varnoli is quitting at " + toString(selected_) +
                                         " — setup was finished, so it stays closed on the next launch");
    } else if (isOpen_) {
        appLog().log(LogLevel::info, "setup assistant: Varnoli is quitting at " + toString(selected_) +
                                         " — it opens again on the next launch");
        // Reached only with the window open and setup unfinished; in the other cases no step is
        // noted here.
        SetupResume::note(selected_, now());
    }
    applyLaunchAtLoginDefaultOnLeaving();
    downloadAllActive_ = false;
    stopLiveParts();
    cancelRowDownloads(false);
}

// Closing keeps what a running download received, for a later start; at a quit it ends with the process.
void OnboardingWindowController::cancelRowDownloads(bool keepResumeData) {
    for (auto& row : rows_) {
        if (!row->running()) continue;
        if (!keepResumeData) appLog().log(LogLevel::info, "setup assistant: stopping the download of " + row->asset.filename);
        row->download().cancel();
    }
}

void OnboardingWindowController::dictationPhaseChanged(bool recording) {
    if (practicePhaseChanged) practicePhaseChanged(recording);
}

void OnboardingWindowController::dictationEnded(const std::string& ending) {
    if (practiceEnded) practiceEnded(ending);
}

// Once setup was finished, no marker is kept: the next launch never reopens it.
void OnboardingWindowController::rememberStep() {
    if (isOpen_ && !SetupState::setupFinished()) SetupResume::note(selected_, now());
}

// ---- Launch at login and the finish ----

void OnboardingWindowController::applyLaunchAtLoginDefault() {
    if (!isOpen_) return;
    // Remembered for applyLaunchAtLoginDefaultOnLeaving(): someone who closes the assistant before
    // reaching this step gets no change to launch at login.
    if (selected_ == SetupStepID::microphoneAccess) sawMicrophoneStep_ = true;
    if (selected_ != SetupStepID::finish) return;
    std::optional<std::string> message;
    if (auto* store = Config::resolvedDefaults().store) message = LoginItem::applyDefaultIfNeeded(*store);
    // Comes before the message, because it hides the note or replaces its text.
    applyFinishState();
    if (message) showLaunchNote(*message, true);
}

void OnboardingWindowController::applyLaunchAtLoginDefaultOnLeaving() {
    // Covers leaving the assistant without having reached the finish page. Any message is dropped,
    // as there is no page left to show it on.
    if (!sawMicrophoneStep_) return;
    if (auto* store = Config::resolvedDefaults().store) LoginItem::applyDefaultIfNeeded(*store);
}

void OnboardingWindowController::applyFinishState() {
    // The switch exists only once the finish page is built, and launchNote_ is made with it, so
    // one test covers both.
    if (!launchAtLogin_) return;
    // Shows what the system reports and not what was last clicked. Outside an app bundle the
    // switch is disabled and the note says why.
    launchAtLogin_->setChecked(LoginItem::isEnabled());
    const bool installed = LoginItem::isRunningFromAppBundle();
    launchAtLogin_->setEnabled(installed);
    if (installed) launchNote_->hide();
    else showLaunchNote(L10n::localized("dictation.settings.general.launchAtLogin.needsBundle"), false);
}

void OnboardingWindowController::showLaunchNote(const std::string& text, bool warning) {
    launchNote_->setText(QString::fromStdString(text));
    launchNote_->setColor(warning ? OnboardingColor::warn() : OnboardingColor::secondary());
    launchNote_->show();
    // A new text can take another number of lines, so the page is laid out again to fit the note.
    relayout(pages_[SetupStepID::finish]);
}

void OnboardingWindowController::handleLaunchAtLogin() {
    // The click has already turned the switch. If the change fails, a message comes back and the
    // switch returns to the real state: turned on but refused, it goes off again and the reason is
    // shown as a warning.
    if (auto message = LoginItem::setEnabled(launchAtLogin_->isChecked())) {
        launchAtLogin_->setChecked(LoginItem::isEnabled());
        showLaunchNote(*message, true);
        return;
    }
    if (LoginItem::isRunningFromAppBundle()) launchNote_->hide();
    else showLaunchNote(L10n::localized("dictation.settings.general.launchAtLogin.needsBundle"), false);
}

// The sound plays once in the controller's lifetime, on the first arrival at the finish with the
// window open. If show() selects this step before isOpen_ is set, the mark appears without it and
// the celebration is not used up.
void OnboardingWindowController::celebrateFinish() {
    if (isOpen_ && !finishCelebrated_) {
        finishCelebrated_ = true;
        finishMark_->show(true);
        SetupSuccessSound::play(Config::current().sounds);
        return;
    }
    finishMark_->show(false);
}

}  // namespace varnoli
