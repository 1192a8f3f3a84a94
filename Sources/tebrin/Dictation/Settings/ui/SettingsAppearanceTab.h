#pragma once
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"
#include "tebrin/Dictation/HUD/ui/HUDPreviewPanel.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace varnoli {

class SettingsCheckbox;
class SettingsDisclosureGroup;
class VarnoliNumberRow;
struct SettingsAppearanceReset;

// The appearance pane: the application's appearance and the menu-bar icon (only when the pane
// stands alone; the settings window hosts it under its own appearance rows), then where the
// listening HUD goes and, in a collapsed details group, its text size, box size, shadow and a
// live preview the user can drag and resize. Every control saves at once. Main thread only.
class SettingsAppearanceTab final : public QObject, public SettingsPaneController {
public:
    explicit SettingsAppearanceTab(std::optional<SettingsPaneHost> host = std::nullopt);
    ~SettingsAppearanceTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onLayoutChanged;

    // ---- Tables ----
    static constexpr std::array<std::string_view, 3> appAppearanceValues{"system", "light", "dark"};
    static constexpr std::array<std::string_view, 5> hudPositionValues{"bottom_center", "top_center", "near_cursor",
                                                                       "near_caret", "custom"};
    static std::vector<QString> hudPositionTitles();
    static QString caretPositionCaption();
    // The rows the hosted form leaves to the window's own appearance section.
    static std::vector<QString> ownedByClipboardHalf();
    // The titles of the rows shown in both forms (the window sizes its label column by them).
    static std::vector<QString> hostedFormTitles();

    // ---- Controls, for the window and the tests ----
    std::optional<SettingsPaneHost> host;
    QButtonGroup* appAppearanceSegment;
    SettingsCheckbox* showMenuBarIcon;
    QComboBox* menuBarIconPopUp;
    QComboBox* hudPositionPopUp;
    SettingsDisclosureGroup* hudDetails = nullptr;
    std::unique_ptr<VarnoliNumberRow> hudScale;
    SettingsCheckbox* hudShadow;
    HUDPreviewPanel hudPreview;
    QPushButton* hudPreviewToggle;
    QLabel* hudBoxLabel;
    QPushButton* hudBoxReset;
    bool overlayEnabled = true;

    // ---- Actions ----
    void handleAppAppearance(int index);
    void handleShowMenuBarIcon();
    void handleMenuBarIconStyle();
    void handleHUDPosition();
    void handleHUDShadow();
    void handleResetBox();
    void handleTogglePreview();
    void handleDetailsExpanded(bool expanded);
    void handlePreviewMoved(HUDPoint origin);
    void handlePreviewResized(HUDSize size, HUDPoint origin);

    // ---- Refreshing what is shown ----
    void buildMenuBarIconItems();
    void selectHUDPosition(const std::string& position);
    void loadLookValues(const Config& config);
    void updateBoxLabel(const std::optional<Config>& config = std::nullopt);
    void updatePreviewToggle();
    void updateOverlayEnabled();
    void refreshPreview();
    void hidePreview();

    // The store step: reload, change, save; then onChange, or onSaveFailed and a reload of the
    // pane from what is saved. True when saved.
    bool store(const std::function<void(Config&)>& change);
    // The store step that also marks the look as custom.
    bool commitLook(const std::function<void(Config&)>& change);

    // Where the HUD would appear now under the saved settings, as a window origin (y-up points);
    // none without a screen.
    std::optional<HUDPoint> currentOverlayOrigin() const;
    // The same over given screens and pointer; `twoLineHeight` gives the face's two-line height at
    // a scale.
    static std::optional<HUDPoint> currentOverlayOrigin(const Config& config, HUDPoint pointer,
                                                        const std::vector<PreviewHUDGeometry::Screen>& screens,
                                                        std::optional<size_t> main,
                                                        const std::function<double(double scale)>& twoLineHeight);
    // The box label's text for these settings ("320 × 90 pt", or the automatic text).
    static QString boxLabelText(const Config& config);

private:
    void makeHUDControls();
    void build();
    std::function<void()> weakly(std::function<void(SettingsAppearanceTab&)> work);

    std::shared_ptr<SettingsAppearanceReset> reset_;
    QPointer<QWidget> view_;
    std::shared_ptr<SettingsAppearanceTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
