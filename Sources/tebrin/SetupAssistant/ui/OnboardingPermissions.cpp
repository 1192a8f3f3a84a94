// The microphone and Accessibility pages. This desktop asks no permission for either: the
// microphone is granted while the sound server names one that a recording would use, Accessibility
// when the program can post key events. The pages show the grant, or, without it, send the user to
// the desktop's sound settings (where one is installed) or to the help.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "Platform/DisplaySession.h"
#include "tebrin/Desktop/SoundSettings.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindow.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace varnoli {
namespace {

QString permissionText(std::string_view key) { return QString::fromStdString(L10n::localized(key)); }

// Made without a parent. Each page builder hands it to its view with setParent before placing it.
FittingLabel* captionLabel() {
    return new FittingLabel(12.5, 11, QFont::Normal, OnboardingColor::secondary(), 760, 2, 11.5, Qt::AlignHCenter);
}

// A text of the Wayland session's notice: laid out at a width of its own and given the height it
// needs there, so that no line of it is cut off, in either language.
FittingLabel* sessionNoticeLabel(std::string_view key, double size, QFont::Weight weight, const DynamicColor& color,
                                 const char* name) {
    // The fixed size makes height() valid as soon as the label is made. accessibilityPage depends
    // on this, because it adds up the heights of both notice labels before the page that will hold
    // them exists.
    constexpr int width = 720;
    auto* label = new FittingLabel(size, size, weight, color, width, 4, size, Qt::AlignHCenter);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(permissionText(key));
    label->setFixedSize(width, label->heightForWidth(width));
    return label;
}

// Brings the line up in its finished state, passing false to the mark where celebrateGrant passes
// true. A line already showing is left alone, so a refresh during a celebration does not reset the
// mark. isHidden rather than isVisible is the right test: it reports only whether the line itself
// was hidden, even while the page or window around it is not on screen.
void showFinal(SuccessLine* line) {
    if (!line || !line->isHidden()) return;
    line->mark().show(false);
    line->show();
}

}  // namespace

// Builds the widgets and stores them in members, without reading the grant. Caption text, button
// title and the choice of visible widget come from applyPermissionSteps, which has to run before
// the page says anything about the microphone.
OnboardingPageView* OnboardingWindowController::microphonePage() {
    micPicture_ = new MicrophoneFigure;
    micFigure_ = new OnboardingFigureControl(micPicture_);
    micFigure_->setObjectName(microphoneFigureIdentifier);
    auto* title = titleLabel();
    title->setText(permissionText("dictation.setupAssistant.permission.mic.pageTitle"));
    auto* lead = leadLabel();
    lead->setText(permissionText("dictation.setupAssistant.permission.mic.body"));
    OnboardingPageView* view = page(micFigure_, title, lead, 428);
    micAskButton_ = new OnboardingButton(permissionText("dictation.setupAssistant.permission.mic.ask"),
                                         OnboardingButton::Style::primary, true, std::nullopt,
                                         weakly([](auto& c) { c.handleMicrophoneAsk(); }), view);
    micAskButton_->setObjectName(microphoneAskButtonIdentifier);
    micSettingsButton_ = new OnboardingButton(permissionText("dictation.setupAssistant.button.openSettings"),
                                              OnboardingButton::Style::primary, true, std::nullopt,
                                              weakly([](auto& c) { c.handleMicrophoneSettings(); }), view);
    micSettingsButton_->setObjectName(microphoneSettingsButtonIdentifier);
    micGrantedLine_ = new SuccessLine(permissionText("dictation.setupAssistant.permission.granted"), 14, view);
    micGrantedLine_->setObjectName(QStringLiteral("setupAssistant.microphone.granted"));
    micGrantedLine_->hide();
    // All three share one spot, 308 below the view's shift, so no two of them may be visible at
    // once. They are not in a layout that would push them apart, and applyPermissionSteps keeps
    // the choice exclusive.
    for (QWidget* middle : std::initializer_list<QWidget*>{micAskButton_, micSettingsButton_, micGrantedLine_})
        placeCentred(middle, view, view->shift + 308, true);
    micCaption_ = captionLabel();
    micCaption_->setParent(view);
    placeCentred(micCaption_, view, view->shift + 338, false);
    // Lock and text sit in one row widget so that they are centred as a pair and not one by one.
    auto* privacy = new QWidget(view);
    auto* row = new QHBoxLayout(privacy);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolImage(QStringLiteral("lock"), 11, OnboardingColor::secondary()), 0, Qt::AlignVCenter);
    privacyLine_ = new FittingLabel(12.5, 11.5, QFont::Normal, OnboardingColor::secondary(), 540, 2, 12, Qt::AlignHCenter);
    privacyLine_->setObjectName(QStringLiteral("setupAssistant.microphone.privacy"));
    row->addWidget(privacyLine_, 0, Qt::AlignVCenter);
    placeCentred(privacy, view, view->shift + 410, false);
    return view;
}

OnboardingPageView* OnboardingWindowController::accessibilityPage() {
    // Starts as the warning sign. The pointer is kept as well as given to the figure, because
    // applyPermissionSteps swaps the symbol and colour in place when the grant changes.
    axState_ = new SymbolImage(QStringLiteral("exclamationmark.circle.fill"), 16, OnboardingColor::warn());
    axState_->setObjectName(QStringLiteral("setupAssistant.accessibility.state"));
    axFigure_ = new OnboardingFigureControl(OnboardingFigure::accessibility(axState_));
    axFigure_->setObjectName(accessibilityFigureIdentifier);
    auto* title = titleLabel();
    title->setText(permissionText("dictation.setupAssistant.permission.ax.pageTitle"));
    auto* lead = leadLabel();
    lead->setText(permissionText("dictation.setupAssistant.permission.ax.body"));
    // In a Wayland session the keys this program types, and the voice keys the next pages teach,
    // reach X11 windows only: said once, here, under the caption, in the warning colour, with the way
    // to a session where they reach every window. The page is centred with the notice as its foot.
    QWidget *sessionTitle = nullptr, *sessionDetail = nullptr;
    constexpr int noticeTop = 370, noticeGap = 4;
    // The foot of the page without a notice. With one it becomes 370 + title height + 4 + detail
    // height: for labels 18 and 32 high, 424. Since page() needs this number, the notice labels
    // are made before the view and get their parent only afterwards.
    int bottom = 356;
    if (DisplaySession::isWayland()) {
        sessionTitle = sessionNoticeLabel("dictation.session.wayland.title", 13, WizardStyle::emphasis, OnboardingColor::warn(),
                                          "setupAssistant.accessibility.session");
        sessionDetail = sessionNoticeLabel("dictation.session.wayland.detail", 12, QFont::Normal, OnboardingColor::secondary(),
                                           "setupAssistant.accessibility.sessionDetail");
        bottom = noticeTop + sessionTitle->height() + noticeGap + sessionDetail->height();
    }
    OnboardingPageView* view = page(axFigure_, title, lead, bottom);
    axButton_ = new OnboardingButton(permissionText("dictation.setupAssistant.button.openSettings"),
                                     OnboardingButton::Style::primary, true, std::nullopt,
                                     weakly([](auto& c) { c.handleAccessibilityButton(); }), view);
    axButton_->setObjectName(QStringLiteral("setupAssistant.accessibility.button"));
    axGrantedLine_ = new SuccessLine(permissionText("dictation.setupAssistant.permission.granted"), 14, view);
    axGrantedLine_->setObjectName(QStringLiteral("setupAssistant.accessibility.granted"));
    axGrantedLine_->hide();
    placeCentred(axButton_, view, view->shift + 308, true);
    placeCentred(axGrantedLine_, view, view->shift + 308, true);
    axCaption_ = captionLabel();
    axCaption_->setParent(view);
    placeCentred(axCaption_, view, view->shift + 338, false);
    // Both labels are made in the same branch, so testing the title covers the detail too. The
    // offsets repeat the sum used for bottom, so the detail ends exactly at the foot given to
    // page(); change the two places together.
    if (sessionTitle) {
        sessionTitle->setParent(view);
        sessionDetail->setParent(view);
        placeCentred(sessionTitle, view, view->shift + noticeTop, false);
        placeCentred(sessionDetail, view, view->shift + noticeTop + sessionTitle->height() + noticeGap, false);
    }
    return view;
}

// Brings both pages in line with micGranted_ and axGranted_, whichever page is selected. It writes
// to widgets of both, so it does nothing until both have been built. It can be run any number of
// times.
void OnboardingWindowController::applyPermissionSteps() {
    if (!micCaption_ || !axCaption_) return;
    // The microphone question is never open here: without a grant it counts as refused.
    const bool refused = !micGranted_;
    micAskButton_->setVisible(!micGranted_ && !refused);
    micSettingsButton_->setVisible(refused);
    // Chosen by the same test handleMicrophoneSettings makes when clicked, and read again on each
    // run, so the title follows whether a sound settings command is found at that moment.
    micSettingsButton_->setTitle(permissionText(SoundSettings::command() ? "dictation.setupAssistant.trouble.mic.open"
                                                                         : "dictation.setupAssistant.button.openSettings"));
    // An empty function takes the click away from the figure once the grant is there; without the
    // grant, the figure does the same as the button.
    micFigure_->setAction(micGranted_ ? std::function<void()>()
                                      : weakly([](auto& c) { c.handleMicrophoneSettings(); }));
    micPicture_->setMicrophone(microphoneName_ ? std::optional(QString::fromStdString(*microphoneName_)) : std::nullopt);
    // Follows the new title and microphone name, so that the page is laid out with its current
    // contents.
    relayout(micFigure_->parentWidget());
    if (micGranted_) showFinal(micGrantedLine_);
    else micGrantedLine_->hide();
    micCaption_->setText(micGranted_ ? QString() : permissionText("dictation.setupAssistant.permission.mic.denied"));
    micCaption_->setColor(micGranted_ ? OnboardingColor::secondary() : OnboardingColor::warn());

    axButton_->setVisible(!axGranted_);
    axFigure_->setAction(axGranted_ ? std::function<void()>() : weakly([](auto& c) { c.handleAccessibilityButton(); }));
    if (axGranted_) showFinal(axGrantedLine_);
    else axGrantedLine_->hide();
    axState_->setSymbol(QString::fromLatin1(axGranted_ ? "checkmark.circle.fill" : "exclamationmark.circle.fill"),
                        axGranted_ ? OnboardingColor::brand() : OnboardingColor::warn());
    // An entry in this set can still be there once the grant has come, so both the text and the
    // colour look at axGranted_ first. Granted gives an empty caption, a return without the grant
    // gives the retry text in the warning colour, and otherwise the plain figure caption shows.
    const bool retry = returnedWithoutGrant_.count(PermissionKind::accessibility) > 0;
    axCaption_->setText(axGranted_ ? QString()
                        : retry    ? permissionText("dictation.setupAssistant.permission.ax.retry")
                                   : permissionText("dictation.setupAssistant.figure.ax.caption"));
    axCaption_->setColor(retry && !axGranted_ ? OnboardingColor::warn() : OnboardingColor::secondary());
}

// Compares whether polling is wanted with whether a timer exists, so calling it again in the same
// state changes nothing. Polling is wanted only while the window is open on a permission page
// whose own grant is still lacking.
void OnboardingWindowController::applyPermissionPoll() {
    const bool run = isOpen_ && ((selected_ == SetupStepID::microphoneAccess && !micGranted_) ||
                                 (selected_ == SetupStepID::accessibility && !axGranted_));
    if (run && !permissionPoll_) {
        auto* timer = new QTimer(root_);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, weakly([](auto& c) {
            // A grant reader that is not set counts as no grant. Both grants are read on either
            // page, and refresh runs only when one differs from the stored flag: stored false and
            // read true refreshes, false and false does nothing. A change is therefore noticed
            // within about a second.
            const bool mic = c.grants.microphone && c.grants.microphone().has_value();
            const bool ax = c.grants.accessibility && c.grants.accessibility();
            if (mic != c.micGranted_ || ax != c.axGranted_) c.refresh();
        }));
        timer->start();
        permissionPoll_ = timer;
    } else if (!run && permissionPoll_) {
        delete permissionPoll_.data();
    }
}

// The grant flags must be up to date before this is called, because applyPermissionSteps and
// applyPermissionPoll read them and not the kind passed in. The log line is written in any case,
// but the window changes only if it is open on the matching step.
void OnboardingWindowController::permissionCameIn(PermissionKind kind) {
    const bool microphone = kind == PermissionKind::microphone;
    appLog().log(LogLevel::info, std::string("setup assistant: ") + (microphone ? "microphone" : "Accessibility") + " allowed");
    const SetupStepID step = microphone ? SetupStepID::microphoneAccess : SetupStepID::accessibility;
    if (!isOpen_ || selected_ != step) return;
    applyPermissionSteps();
    updateChrome();
    // With the grant in place the page no longer wants polling, so this call removes the timer.
    applyPermissionPoll();
    // Only the Accessibility grant brings the window forward; a microphone grant is celebrated
    // where the window stands.
    if (!microphone && window_ && !window_->isActiveWindow()) {
        appLog().log(LogLevel::info, "setup assistant: bringing the window back in front for the grant");
        window_->raise();
        window_->activateWindow();
        // The celebration waits a quarter of a second after the window is raised. The user may
        // close the window or change page in that time, so both are checked again. Meanwhile the
        // granted line already stands in its final state, and the return below keeps the
        // celebration from running twice.
        QTimer::singleShot(250, root_, weakly([](auto& c) {
            if (c.isOpen_ && c.selected_ == SetupStepID::accessibility) c.celebrateGrant(PermissionKind::accessibility);
        }));
        return;
    }
    celebrateGrant(kind);
}

// Replays the mark and fades in the text even when applyPermissionSteps has just shown the line.
// Being the part with movement and sound, it belongs to the moment a grant arrives, while ordinary
// refreshes go through showFinal.
void OnboardingWindowController::celebrateGrant(PermissionKind kind) {
    SuccessLine* line = kind == PermissionKind::microphone ? micGrantedLine_ : axGrantedLine_;
    line->show();
    line->mark().show(true);
    onboardingFadeIn(&line->text(), true, 0.08);
    SetupSuccessSound::play(Config::current().sounds);
}

void OnboardingWindowController::handleMicrophoneAsk() {
    // Nothing here asks: the grant is read again.
    refresh();
}

// The sound settings' input page where the desktop has one, else the help's microphone steps.
void OnboardingWindowController::handleMicrophoneSettings() {
    // Noted before either way out is taken, so the sound settings and the help leave the same
    // record behind.
    awaitingReturn_.insert(PermissionKind::microphone);
    rememberStep();
    if (SoundSettings::command()) {
        appLog().log(LogLevel::info, "setup assistant: no microphone answers — opening the sound settings");
        // Having a command does not mean it opens. On failure control falls through to the help,
        // so one click can write both log lines.
        if (openSoundSettings()) return;
    }
    appLog().log(LogLevel::info, "setup assistant: no microphone answers — showing the microphone help");
    showTroubleHelp(int(TroubleHelp::Topic::mic));
}

void OnboardingWindowController::handleAccessibilityButton() {
    awaitingReturn_.insert(PermissionKind::accessibility);
    rememberStep();
    // Only the first click reads the grant here and refreshes the pages, stopping there if it is
    // already given. Later clicks go straight to the help, since nothing in this method clears the
    // flag.
    if (!trustRequested_) {
        trustRequested_ = true;
        const bool trusted = grants.accessibility && grants.accessibility();
        appLog().log(LogLevel::info, std::string("asked for Accessibility access from the setup assistant (already trusted: ") +
                                         (trusted ? "true" : "false") + ")");
        refresh();
        if (trusted) return;
    }
    showTroubleHelp(2);
}

}  // namespace varnoli
