#pragma once
#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/Dictation/Setup/SetupServerTrouble.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace varnoli {

// The warm box a practice page shows when a try through the dictation service did not go
// through: why, what next, and the way out (this computer's recogniser, or signing in again).
class SetupServerTroubleNotice {
public:
    explicit SetupServerTroubleNotice(int width);
    ~SetupServerTroubleNotice();

    std::function<void()> onUseThisMac, onSignIn;
    std::function<void(bool visible)> onVisibilityChange;

    void show(const SetupServerTrouble& trouble);
    void hide();
    void useThisMac();
    void signIn();

    WizardBox* view() const { return view_; }
    QLabel& reasonLabel() { return *reasonLabel_; }
    QLabel& nextLabel() { return *nextLabel_; }
    QPushButton& signInButton() { return *signInButton_; }
    QPushButton& thisMacButton() { return *thisMacButton_; }
    const std::optional<SetupServerTrouble>& trouble() const { return trouble_; }

private:
    QPointer<WizardBox> view_;
    QLabel* reasonLabel_;
    QLabel* nextLabel_;
    QPushButton* signInButton_;
    QPushButton* thisMacButton_;
    std::optional<SetupServerTrouble> trouble_;
};

}  // namespace varnoli
