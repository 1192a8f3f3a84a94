/*
 * Builds, for each settings pane, the plan behind its reset button: a title, an explanatory body
 * and an action that runs when the plan is carried out. The actions hold the pane weakly, so a
 * plan does not keep a closed pane alive. Each action first calls resetAndSave with the pane's own
 * key list; what follows, such as a hook of the open pane or a rewritten prompt file, comes after
 * that step. The action's bool matters in just the formatting and translation plans, which also
 * pass a prompt text key to plan.
 */
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/SettingsReset.h"
#include "tebrin/Settings/SettingsResetParts.h"

namespace varnoli {
namespace {

using namespace ResetParts;

// Rewrites a prompt file of the dictation configuration folder; a failed write is reported as a
// failed save.
template <class Pane>
void restorePromptFile(const std::weak_ptr<Pane>& pane, const std::string& contents, const char* name) {
    // A true result from writeText counts as failure here, so the report is sent on true, not on
    // false.
    if (DictationFiles::writeText(contents, Paths::dictationDir() / name)) reportSaveFailed(pane);
}

// The general and appearance panes: inside a host, the host's text and reset stand in for the
// pane's own.
template <class Pane>
SettingsResetPlan hostedPlan(const std::shared_ptr<Pane>& pane, const char* titleKey, const char* bodyKey,
                             const std::vector<Config::Key>& keys) {
    // With no pane, or a pane without a host, the pane's own localised text is used.
    std::string body = pane && pane->host ? pane->host->reset.informativeText : text(bodyKey);
    std::weak_ptr<Pane> weak = pane;
    // The key list is captured by reference, so a caller has to pass one that outlives the plan.
    return plan(titleKey, body, [weak, &keys](bool) {
        resetAndSave(weak, keys);
        // The pane is locked again after the save, so a pane that is gone by then skips the host's
        // step; a host without an apply function is skipped too.
        auto open = weak.lock();
        if (open && open->host && open->host->reset.apply) open->host->reset.apply();
    });
}

}  // namespace

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsGeneralReset>& pane) {
    return hostedPlan(pane, "dictation.settings.reset.general.title", "dictation.settings.reset.general.body",
                      SettingsReset::generalPaneResetKeys());
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsAppearanceReset>& pane) {
    return hostedPlan(pane, "dictation.settings.reset.appearance.title", "dictation.settings.reset.appearance.body",
                      SettingsReset::appearancePaneResetKeys());
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsHotkeysReset>& pane) {
    std::weak_ptr<SettingsHotkeysReset> weak = pane;
    return plan(
        "dictation.settings.reset.hotkeys.title",
        text("dictation.settings.reset.hotkeys.body") + text("dictation.settings.reset.dictionary.body.shortcut"),
        [weak](bool) {
            resetAndSave(weak, SettingsReset::hotkeysPaneResetKeys());
            // The hook is optional and belongs to the open pane, so without either of them the
            // reset ends with the saved keys.
            auto open = weak.lock();
            if (open && open->onResetClipboardShortcuts) open->onResetClipboardShortcuts();
        });
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictationTab>& pane) {
    std::weak_ptr<SettingsDictationTab> weak = pane;
    return plan("dictation.settings.reset.dictation.title", text("dictation.settings.reset.dictation.body"),
                [weak](bool) { resetAndSave(weak, SettingsReset::dictationPaneResetKeys()); });
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsFormattingReset>& pane) {
    std::weak_ptr<SettingsFormattingReset> weak = pane;
    return plan(
        "dictation.settings.reset.formatting.title", text("dictation.settings.reset.formatting.body"),
        [weak](bool restorePrompt) {
            resetAndSave(weak, SettingsReset::formattingPaneResetKeys());
            if (!restorePrompt) return;
            // The language is read after resetAndSave, so the prompt is picked by the settings as
            // they stand after the reset.
            std::string language = Config::reload().spokenLanguage;
            restorePromptFile(weak,
                              DefaultResources::shippedText(DefaultResources::promptTexts(),
                                                            DefaultResources::promptGeneric(), language),
                              "prompt.txt");
        },
        "dictation.settings.reset.formatting.prompt");
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsTranslationReset>& pane) {
    std::weak_ptr<SettingsTranslationReset> weak = pane;
    return plan(
        "dictation.settings.reset.translation.title", text("dictation.settings.reset.translation.bodyWithKey"),
        [weak](bool restorePrompt) {
            resetAndSave(weak, SettingsReset::translationPaneResetKeys());
            // Unlike the formatting prompt, this one is a single template and needs no language.
            if (restorePrompt)
                restorePromptFile(weak, DefaultResources::translatePromptTemplate(), "translate-prompt.txt");
        },
        "dictation.settings.reset.translation.prompt");
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsStickyNotesReset>& pane) {
    std::weak_ptr<SettingsStickyNotesReset> weak = pane;
    return plan("dictation.settings.reset.sticky.title", text("dictation.settings.reset.sticky.bodyWithKey"),
                [weak](bool) {
                    resetAndSave(weak, SettingsReset::stickyNotesPaneResetKeys());
                    auto open = weak.lock();
                    // The open pane is refilled from a fresh reload; done before resetAndSave,
                    // this would show the old values.
                    if (open && open->loadValues) open->loadValues(Config::reload());
                });
}

}  // namespace varnoli
