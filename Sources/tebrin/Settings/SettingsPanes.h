#pragma once
// What the reset plans use of the dictation settings panes. Each pane's widget holds one of these,
// shared, and fills in the callbacks; a plan's action keeps the pane only weakly, so a pane closed
// before the user confirms is not kept alive and its steps are skipped.
#include "tebrin/Settings/SettingsResetPlan.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

struct Config;

struct SettingsGeneralReset {
    std::optional<SettingsPaneHost> host;
    std::function<void()> onSaveFailed;
};

struct SettingsAppearanceReset {
    std::optional<SettingsPaneHost> host;
    std::function<void()> onSaveFailed;
};

struct SettingsHotkeysReset {
    std::function<void()> onSaveFailed;
    std::function<void()> onResetClipboardShortcuts;  // the clipboard shortcuts are reset with the hotkeys
};

struct SettingsDictationTab {
    std::function<void()> onSaveFailed;
};

struct SettingsFormattingReset {
    std::function<void()> onSaveFailed;
};

struct SettingsTranslationReset {
    std::function<void()> onSaveFailed;
};

struct SettingsDictionaryReset {
    std::function<void()> onSaveFailed;
    PaneCheckboxState learnFromCorrections;
    // Selects a language code's canonical form in the target-language menu, adding it when missing.
    std::function<void(const std::string& language)> selectTargetLanguage;
    // Loads and shows the dictionary of the selected target language.
    std::function<void()> loadTargetDocument;
};

struct SettingsStickyNotesReset {
    std::function<void()> onSaveFailed;
    std::function<void(const Config& config)> loadValues;
};

// Each pane's restore-defaults plan, built afresh whenever the window asks (the dictionary's plan
// lives with the dictionary: Dictation/Dictionary/DictionaryResetPlan.h).
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsGeneralReset>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsAppearanceReset>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsHotkeysReset>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictationTab>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsFormattingReset>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsTranslationReset>& pane);
SettingsResetPlan resetPlan(const std::shared_ptr<SettingsStickyNotesReset>& pane);

}  // namespace varnoli
