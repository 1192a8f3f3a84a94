#pragma once
#include "tebrin/Settings/ui/SettingsUI.h"

namespace varnoli {

class OnboardingWindowController;

// The assistant's window: asks its controller before closing, tells it when it closes and when
// it becomes the active window again.
class OnboardingWindow : public SettingsPanel {
public:
    explicit OnboardingWindow(OnboardingWindowController& controller);
    void setContent(QWidget* content);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    OnboardingWindowController& controller_;
};

}  // namespace varnoli
