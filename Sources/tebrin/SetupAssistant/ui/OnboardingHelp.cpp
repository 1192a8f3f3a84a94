// The help link of the button row and its popover.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Desktop/SoundSettings.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindow.h"
#include "tebrin/SetupAssistant/ui/PracticeHelpView.h"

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

void OnboardingWindowController::showTroubleHelp(int topic) {
    TroubleHelp::Actions actions;
    // Offered only where a sound settings program is installed: the steps say the same in words.
    // Should the program fail to start, the help comes back with its steps.
    if (SoundSettings::command())
        actions.openMicrophoneSettings = weakly([](auto& c) {
            if (!c.openSoundSettings()) c.showTroubleHelp(int(TroubleHelp::Topic::mic));
        });
    actions.openLogFolder = [] { ProgramLauncher::openWithDesktop(appLog().fileURL().parent_path()); };
    actions.openContact = weakly([](auto& c) { c.open("https://varnoli.jp/contact"); });
    actions.close = weakly([](auto& c) { c.closeHelp(); });
    auto* help = new TroubleHelp(TroubleHelp::Topic(topic), std::move(actions));
    help->setObjectName(QStringLiteral("setupAssistant.troubleHelp"));
    showHelpPopover(help);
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
void OnboardingWindowController::showHelpPopover(QWidget* content) {
    closeHelp();
    auto* popover = new OnboardingPopover(window_.data(), helpLink_.data());
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("setupAssistant.helpPopover"));
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    popover->placeBesideAnchor();
    helpPopover_ = popover;
    popover->show();
}

void OnboardingWindowController::closeHelp() {
    if (helpPopover_) helpPopover_->close();
    helpPopover_ = nullptr;
}

}  // namespace varnoli
