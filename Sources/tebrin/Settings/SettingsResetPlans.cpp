#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/SettingsReset.h"

namespace varnoli {
namespace {

std::string text(const char* key) { return L10n::localized(key); }

// Every plan confirms with the same button and ends its body with the sentence that a reset
// cannot be undone.
SettingsResetPlan plan(const char* titleKey, const std::string& body, std::function<void(bool)> apply,
                       const char* checkboxKey = nullptr) {
    SettingsResetPlan result;
    result.message = text(titleKey);
    result.informativeText = body + text("dictation.settings.reset.cannotUndo");
    result.confirmTitle = text("dictation.settings.reset.button");
    if (checkboxKey) result.checkbox = SettingsResetPlan::Checkbox{text(checkboxKey), false};
    result.apply = std::move(apply);
    return result;
}

// The pane's save-failed callback while the pane is still open; none once it is gone.
template <class Pane>
std::function<void()> saveFailedOf(const std::weak_ptr<Pane>& pane) {
    auto open = pane.lock();
    return open ? open->onSaveFailed : nullptr;
}

template <class Pane>
void reportSaveFailed(const std::weak_ptr<Pane>& pane) {
    if (auto failed = saveFailedOf(pane)) failed();
}

// The part every plan shares: the pane's settings back to their defaults in the freshly loaded
// settings, saved; a refused save is reported once.
template <class Pane>
void resetAndSave(const std::weak_ptr<Pane>& pane, const std::vector<Config::Key>& keys) {
    auto onSaveFailed = saveFailedOf(pane);
    Config reset = SettingsReset::resetting(keys, Config::reload());
    if (!reset.save() && onSaveFailed) onSaveFailed();
}

// Rewrites a prompt file of the dictation configuration folder; a failed write is reported as a
// failed save.
template <class Pane>
void restorePromptFile(const std::weak_ptr<Pane>& pane, const std::string& contents, const char* name) {
    if (DictationFiles::writeText(contents, Paths::dictationDir() / name)) reportSaveFailed(pane);
}

// The general and appearance panes: inside a host, the host's text and reset stand in for the
// pane's own.
template <class Pane>
SettingsResetPlan hostedPlan(const std::shared_ptr<Pane>& pane, const char* titleKey, const char* bodyKey,
                             const std::vector<Config::Key>& keys) {
    std::string body = pane && pane->host ? pane->host->reset.informativeText : text(bodyKey);
    std::weak_ptr<Pane> weak = pane;
    return plan(titleKey, body, [weak, &keys](bool) {
        resetAndSave(weak, keys);
        auto open = weak.lock();
        if (open && open->host && open->host->reset.apply) open->host->reset.apply();
    });
}

}  // namespace

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsGeneralTab>& pane) {
    return hostedPlan(pane, "dictation.settings.reset.general.title", "dictation.settings.reset.general.body",
                      SettingsReset::generalPaneResetKeys());
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsAppearanceTab>& pane) {
    return hostedPlan(pane, "dictation.settings.reset.appearance.title", "dictation.settings.reset.appearance.body",
                      SettingsReset::appearancePaneResetKeys());
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsHotkeysTab>& pane) {
    std::weak_ptr<SettingsHotkeysTab> weak = pane;
    return plan(
        "dictation.settings.reset.hotkeys.title",
        text("dictation.settings.reset.hotkeys.body") + text("dictation.settings.reset.dictionary.body.shortcut"),
        [weak](bool) {
            resetAndSave(weak, SettingsReset::hotkeysPaneResetKeys());
            auto open = weak.lock();
            if (open && open->onResetClipboardShortcuts) open->onResetClipboardShortcuts();
        });
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictationTab>& pane) {
    std::weak_ptr<SettingsDictationTab> weak = pane;
    return plan("dictation.settings.reset.dictation.title", text("dictation.settings.reset.dictation.body"),
                [weak](bool) { resetAndSave(weak, SettingsReset::dictationPaneResetKeys()); });
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsFormattingTab>& pane) {
    std::weak_ptr<SettingsFormattingTab> weak = pane;
    return plan(
        "dictation.settings.reset.formatting.title", text("dictation.settings.reset.formatting.body"),
        [weak](bool restorePrompt) {
            resetAndSave(weak, SettingsReset::formattingPaneResetKeys());
            if (!restorePrompt) return;
            std::string language = Config::reload().spokenLanguage;
            restorePromptFile(weak,
                              DefaultResources::shippedText(DefaultResources::promptTexts(),
                                                            DefaultResources::promptGeneric(), language),
                              "prompt.txt");
        },
        "dictation.settings.reset.formatting.prompt");
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictionaryTab>& pane) {
    // The language is taken now: the action empties this dictionary even if the target language
    // changes before the user confirms.
    std::string language = Config::reload().dictionaryTargetLanguage;
    size_t count = DictionaryStore::load(language).entries.size();
    std::weak_ptr<SettingsDictionaryTab> weak = pane;
    return plan("dictation.settings.reset.dictionary.title",
                L10n::localized("dictation.settings.reset.dictionary.body", {std::to_string(count)}) +
                    text("dictation.settings.reset.dictionary.body.language"),
                [weak, language](bool) {
                    // Nothing changes when the dictionary cannot be emptied.
                    if (DictionaryStore::save(DictionaryDocument{}, language)) return reportSaveFailed(weak);
                    resetAndSave(weak, SettingsReset::dictionaryPaneResetKeys());
                    auto open = weak.lock();
                    if (!open) return;
                    Config reloaded = Config::reload();
                    open->learnFromCorrections.setOn(reloaded.learnFromCorrections);
                    if (open->selectTargetLanguage) open->selectTargetLanguage(reloaded.dictionaryTargetLanguage);
                    if (open->loadTargetDocument) open->loadTargetDocument();
                });
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsTranslationTab>& pane) {
    std::weak_ptr<SettingsTranslationTab> weak = pane;
    return plan(
        "dictation.settings.reset.translation.title", text("dictation.settings.reset.translation.bodyWithKey"),
        [weak](bool restorePrompt) {
            resetAndSave(weak, SettingsReset::translationPaneResetKeys());
            if (restorePrompt)
                restorePromptFile(weak, DefaultResources::translatePromptTemplate(), "translate-prompt.txt");
        },
        "dictation.settings.reset.translation.prompt");
}

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsStickyNotesTab>& pane) {
    std::weak_ptr<SettingsStickyNotesTab> weak = pane;
    return plan("dictation.settings.reset.sticky.title", text("dictation.settings.reset.sticky.bodyWithKey"),
                [weak](bool) {
                    resetAndSave(weak, SettingsReset::stickyNotesPaneResetKeys());
                    auto open = weak.lock();
                    if (open && open->loadValues) open->loadValues(Config::reload());
                });
}

}  // namespace varnoli
