/*
 * Builds the restore-defaults plan for the dictionary pane. The language and word count for the
 * confirmation text are read at once, while the action runs later, first emptying the stored
 * dictionary, then resetting the pane's settings, then refreshing the pane if it is still open.
 */
#include "tebrin/Dictation/Dictionary/DictionaryResetPlan.h"

#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsResetParts.h"

namespace varnoli {

using namespace ResetParts;

SettingsResetPlan resetPlan(const std::shared_ptr<SettingsDictionaryReset>& pane) {
    // The language is taken now: the action empties this dictionary even if the target language
    // changes before the user confirms.
    std::string language = Config::reload().dictionaryTargetLanguage;
    size_t count = DictionaryStore::load(language).entries.size();
    // The action holds the pane weakly, so a waiting plan does not keep a closed pane alive.
    std::weak_ptr<SettingsDictionaryReset> weak = pane;
    return plan("dictation.settings.reset.dictionary.title",
                L10n::localizedCount("dictation.settings.reset.dictionary.body", "dictation.settings.reset.dictionary.body.one",
                                     int64_t(count), {std::to_string(count)}) +
                    text("dictation.settings.reset.dictionary.body.language"),
                [weak, language](bool) {
                    // Nothing changes when the dictionary cannot be emptied.
                    if (DictionaryStore::save(DictionaryDocument{}, language)) return reportSaveFailed(weak);
                    resetAndSave(weak, SettingsReset::dictionaryPaneResetKeys());
                    // Dictionary and settings are already reset here; a closed pane only skips the
                    // refresh of its controls.
                    auto open = weak.lock();
                    if (!open) return;
                    Config reloaded = Config::reload();
                    open->learnFromCorrections.setOn(reloaded.learnFromCorrections);
                    // The language is selected before the document is loaded.
                    if (open->selectTargetLanguage) open->selectTargetLanguage(reloaded.dictionaryTargetLanguage);
                    if (open->loadTargetDocument) open->loadTargetDocument();
                });
}

}  // namespace varnoli
