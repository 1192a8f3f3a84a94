#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace varnoli {

class MainQueue;

// The pane of the account with the maker's dictation service: whether and as whom the user is
// signed in, whether a new sign-in is needed, a sign-in under way or failed, an administrator's
// policy that turns the service off, and the one button that signs in or out. It edits no setting;
// the account's change announcements refresh it.
class SettingsVarnoliServerTab final : public SettingsPaneController {
public:
    SettingsVarnoliServerTab();
    ~SettingsVarnoliServerTab() override;

    QWidget* view() override;
    void loadValues(const Config& config) override { refresh(config); }
    void endEditing() override {}
    void paneDidShow() override { refresh(settingsForPanes()); }

    void handleAccountButton();
    void refresh(const Config& config);

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    QLabel* statusLabel = nullptr;
    QLabel* policyCaption = nullptr;
    QPushButton* accountButton = nullptr;

private:
    QPointer<QWidget> view_;
    Subscription observer_;
    std::shared_ptr<SettingsVarnoliServerTab*> self_;
};

}  // namespace varnoli
