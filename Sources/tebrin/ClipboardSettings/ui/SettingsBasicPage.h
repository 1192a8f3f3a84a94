#pragma once
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;

namespace varnoli {

class SettingsCheckbox;
class SettingsDictationPane;
class SettingsHotkeysTab;
class ShortcutRecorderRow;

// The page of basic mode: the voice key, how dictation finishes, what listening shows, the sound
// cues, and the clipboard history's recording, separate dictations, open key and length. The
// dictation controls belong to panes of their own that the page keeps and does not show; the
// clipboard settings go through the window (Host).
class SettingsBasicPage final : public QObject, public SettingsPaneController {
public:
    struct Host {
        ShortcutRecorderRow* openRecorder = nullptr;
        std::function<void(bool paused)> setHistoryPaused;
        std::function<void(int64_t count)> setHistoryMaxCount;
        std::function<void(bool on)> setSeparateDictationHistory;
        std::function<void()> openShortcuts;
        std::function<void()> resetClipboardRows;
        std::function<void()> dictationChanged;
        std::function<void()> saveFailed;
        std::function<void()> layoutChanged;
        std::function<void(bool)> recordingChanged;
    };

    SettingsBasicPage(Host host, std::unique_ptr<SettingsDictationPane> dictation);
    ~SettingsBasicPage() override;

    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override;
    void paneDidHide() override;
    void paneDidShow() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    // The page's own clipboard controls from these settings.
    void apply(const Config& config);
    void selectHistoryCount(int64_t count);
    void handleRecordHistory();
    void handleHistoryCount();
    void handleSeparateDictation();
    void handleSounds();

    static const std::vector<int64_t>& historyCountChoices();  // 100, 500, 1000, 5000, 10000

    Host host;
    std::unique_ptr<SettingsDictationPane> dictation;
    std::unique_ptr<SettingsHotkeysTab> hotkeys;
    SettingsCheckbox* recordHistory;
    QComboBox* historyCount;
    SettingsCheckbox* separateDictation;
    SettingsCheckbox* sounds;
    QWidget* historyGroup = nullptr;
    std::function<void()> pictureSync;

private:
    QWidget* build();
    QPointer<QWidget> view_;
};

}  // namespace varnoli
