#pragma once
#include "tebrin/Dictation/Settings/ui/SettingsSoundSection.h"
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Settings/SettingsResetPlan.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace varnoli {

class InlineCallout;
class SettingsCheckbox;
struct SettingsGeneralReset;

// The dictation side's general pane: a warning while dictation lacks a grant or its model, a row
// that opens the setup assistant whatever the state, the sound section, and (unless the window
// lends its own rows in their place) launch at login, the version and the update check. Main
// thread only.
class SettingsGeneralTab final : public QObject, public SettingsPaneController {
public:
    // What the pane takes from the program around it.
    struct Surroundings {
        SettingsSoundSection::Surroundings sound;
        // The microphone and Accessibility grants as the program reads them now (none: neither granted).
        std::function<SetupGrants()> grants;
    };

    SettingsGeneralTab(std::optional<SettingsPaneHost> host, Surroundings surroundings);
    ~SettingsGeneralTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override {}
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onCheckForUpdates;
    std::function<void()> onOpenSetupAssistant;
    std::function<void()> onLayoutChanged;

    // ---- Controls, for the window and the tests ----
    const std::optional<SettingsPaneHost> host;
    std::unique_ptr<SettingsSoundSection> sound;
    SettingsCheckbox* launchAtLogin;
    QLabel* launchNote;
    QLabel* versionValue;
    SettingsCheckbox* autoUpdateCheck;
    QPushButton* checkUpdateButton;
    QPushButton* setupButton;  // opens the setup assistant; shown while the window can open it
    InlineCallout* setupCallout = nullptr;  // made on first use

    // ---- Actions ----
    void handleLaunchAtLogin();
    void handleAutoUpdateCheck();
    void refreshSetupWarning(const Config& config);

private:
    void build();
    InlineCallout& callout();
    double contentWidth() const;
    std::function<void()> weakly(std::function<void(SettingsGeneralTab&)> work);

    Surroundings surroundings_;
    std::shared_ptr<SettingsGeneralReset> reset_;
    QPointer<QWidget> view_;
    std::shared_ptr<SettingsGeneralTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
