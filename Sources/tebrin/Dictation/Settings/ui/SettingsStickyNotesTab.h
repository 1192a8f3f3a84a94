#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace varnoli {

class SettingsCheckbox;
class SettingsHotkeysTab;
class VarnoliNumberRow;
struct SettingsStickyNotesReset;

// The sticky-notes pane: when a finished dictation stays on screen as a note, whether it is also
// typed, the look of new notes, how many stay open, the key that keeps the next dictation, and the
// closed notes waiting in the trash. Every control saves at once; the trash is reached only through
// the owner's callbacks. Main thread only.
class SettingsStickyNotesTab final : public QObject, public SettingsPaneController {
public:
    explicit SettingsStickyNotesTab(bool showsKey);
    ~SettingsStickyNotesTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    std::function<void()> onLayoutChanged;
    std::function<void(bool)> onRecordingChanged;
    std::function<void()> onClipboardKeysChanged;

    // ---- The trash, as the owner keeps it (none set: an empty trash, the buttons disabled) ----
    std::function<int()> trashCount = [] { return 0; };
    std::function<void()> onEmptyTrash;
    std::function<void()> onRestoreTrash;
    // The board's notice that its note count changed, kept as long as the pane.
    Subscription boardObserver;
    // Asks before the closed notes are deleted; the answer comes later (a sheet on the window when
    // unset). Tests answer in place of the user.
    std::function<void(const QString& message, const QString& detail, std::function<void(bool)> answer)> confirmDeletion;

    // ---- Controls, for the window and the tests ----
    QPushButton* emptyTrashButton;
    QPushButton* restoreTrashButton;
    QLabel* trashCaption;
    std::unique_ptr<SettingsHotkeysTab> keys;
    QComboBox* modePopUp;
    SettingsCheckbox* alsoInsert;
    QComboBox* colorPopUp;
    std::unique_ptr<VarnoliNumberRow> maxCount;
    std::unique_ptr<VarnoliNumberRow> opacity;

    // ---- Actions ----
    void handleMode(int index);
    void handleAlsoInsert();
    void handleColor(int index);
    void handleRestoreTrash();
    void handleEmptyTrash();
    void stickyBoardDidChange() { refreshTrash(); }
    void refreshTrash();

    // One title per stored mode, in the settings' order.
    static std::vector<QString> stickyModeTitles();
    // The pop-up index of a stored mode (0 for an unknown one).
    static int stickyModeIndex(const std::string& mode);

private:
    void makeControls();
    QWidget* build();
    bool save(const std::function<void(Config&)>& change);
    std::function<void()> weakly(std::function<void(SettingsStickyNotesTab&)> work);

    std::shared_ptr<SettingsStickyNotesReset> reset_;
    QPointer<QWidget> view_;
    std::shared_ptr<SettingsStickyNotesTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
