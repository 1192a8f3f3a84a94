/*
 * Hands the window's closing and activation over to the controller, which decides whether the
 * window may close.
 */
#include "tebrin/SetupAssistant/ui/OnboardingWindow.h"

#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace varnoli {

OnboardingWindow::OnboardingWindow(OnboardingWindowController& controller) : controller_(controller) {}

void OnboardingWindow::setContent(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open. If the user then confirms in the warning, the
    // controller calls close() again and this test lets it through.
    if (!controller_.windowShouldClose()) return event->ignore();
    controller_.windowWillClose();
    event->accept();
}

bool OnboardingWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) controller_.windowDidBecomeKey();
    return SettingsPanel::event(event);
}

}  // namespace varnoli
