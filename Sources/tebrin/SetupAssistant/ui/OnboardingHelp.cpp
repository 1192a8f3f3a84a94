// The help link of the button row and its popover.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Desktop/SoundSettings.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindow.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>

namespace varnoli {

void OnboardingWindowController::handleHelp() {
    if (helpPopover_ && helpPopover_->isVisible()) return closeHelp();
    const bool practice = std::find(SetupWizard::practices.begin(), SetupWizard::practices.end(), selected_) !=
                          SetupWizard::practices.end();
    if (practice) {
        if (showPracticeHelp) showPracticeHelp();
        return;
    }
    showTroubleHelp(int(selected_ == SetupStepID::microphoneAccess ? TroubleHelp::Topic::mic : TroubleHelp::Topic::log));
}

void OnboardingWindowController::showTroubleHelp(int topic, const std::optional<OpenFailure>& failure) {
    TroubleHelp::Actions actions;
    // Offered only where a sound settings program is installed: the steps say the same in words.
    // Should the program fail to start, the help comes back with its steps.
    if (SoundSettings::command())
        actions.openMicrophoneSettings = weakly([](auto& c) {
            if (!c.openSoundSettings()) c.showTroubleHelp(int(TroubleHelp::Topic::mic));
        });
    actions.openLogFolder = weakly([](auto& c) {
        c.openOrShowPlace(appLog().fileURL().parent_path().string(), "dictation.setupAssistant.trouble.log.showFailed");
    });
    actions.openContact = weakly([](auto& c) { c.open("https://varnoli.jp/contact"); });
    actions.close = weakly([](auto& c) { c.closeHelp(); });
    auto* help = new TroubleHelp(TroubleHelp::Topic(topic), std::move(actions));
    help->setObjectName(QStringLiteral("setupAssistant.troubleHelp"));
    help->setFocusPolicy(Qt::StrongFocus);
    if (failure) help->showOpenFailure(QString::fromStdString(failure->message), QString::fromStdString(failure->place));
    troubleHelp_ = help;
    // It holds the keyboard from the start, so that a failure said in it later can be copied with
    // Ctrl+C where it stands.
    showHelpPopover(help, help->failurePlace() ? static_cast<QWidget*>(help->failurePlace()) : help);
}

// The desktop's opener tells only when it has ended whether anything opened the place; the help
// stays up until then. Opened, it closes. Where nothing opened it (no file manager or browser
// set), the help says so in itself with the place to copy: no new window comes up late, which a
// window manager may keep behind the one the user is in. Closed meanwhile, it comes back with the
// place, as long as the window is still open.
void OnboardingWindowController::openOrShowPlace(const std::string& place, const char* failureKey) {
    if (!openAddress) return;
    std::weak_ptr<OnboardingWindowController*> weak = self_;
    QPointer<TroubleHelp> asked = troubleHelp_;
    openAddress(place, [weak, asked, place, failureKey](bool opened) {
        auto self = weak.lock();
        if (!self) return;
        OnboardingWindowController& c = **self;
        const bool askedShown = asked && c.troubleHelp_ == asked && c.helpPopover_ && c.helpPopover_->isVisible();
        if (opened) {
            if (askedShown) c.closeHelp();
            return;
        }
        if (!c.isOpen_) return;
        appLog().log(LogLevel::info, "setup assistant: nothing opened it — the help shows where it is");
        const OpenFailure failure{L10n::localized(failureKey), place};
        if (!askedShown) return c.showTroubleHelp(int(TroubleHelp::Topic::log), failure);
        asked->showTopic(TroubleHelp::Topic::log);
        asked->showOpenFailure(QString::fromStdString(failure.message), QString::fromStdString(failure.place));
        if (auto* popover = dynamic_cast<OnboardingPopover*>(c.helpPopover_.data())) popover->placeBesideAnchor();
        c.helpPopover_->activateWindow();
        if (QPlainTextEdit* field = asked->failurePlace()) field->setFocus();
    });
}

bool OnboardingWindowController::openSoundSettings() {
    const std::optional<std::vector<std::string>> command = SoundSettings::command();
    if (!command) return false;
    const std::string program = std::filesystem::path(command->front()).filename().string();
    if (int error = ProgramLauncher::spawn(*command)) {
        appLog().log(LogLevel::warn, "setup assistant: the sound settings (" + program + ") could not be started: " +
                                            std::strerror(error));
        return false;
    }
    appLog().log(LogLevel::info, "setup assistant: opened the sound settings (" + program + ")");
    return true;
}

// The popover sits beside the help link and closes when the user clicks elsewhere.
void OnboardingWindowController::showHelpPopover(QWidget* content, QWidget* keyboardFocus) {
    closeHelp();
    auto* popover = new OnboardingPopover(window_.data(), helpLink_.data(), keyboardFocus != nullptr);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("setupAssistant.helpPopover"));
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    popover->placeBesideAnchor();
    helpPopover_ = popover;
    popover->show();
    if (!keyboardFocus) return;
    popover->activateWindow();
    keyboardFocus->setFocus();
}

void OnboardingWindowController::closeHelp() {
    if (helpPopover_) helpPopover_->close();
    helpPopover_ = nullptr;
}

}  // namespace varnoli
