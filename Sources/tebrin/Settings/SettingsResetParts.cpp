/*
 * Assembles a restore-defaults confirmation, looking up its texts by key at the moment the plan is
 * built.
 */
#include "tebrin/Settings/SettingsResetParts.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli::ResetParts {

std::string text(const char* key) { return L10n::localized(key); }

SettingsResetPlan plan(const char* titleKey, const std::string& body, std::function<void(bool)> apply,
                       const char* checkboxKey) {
    SettingsResetPlan result;
    result.message = text(titleKey);
    result.informativeText = body + text("dictation.settings.reset.cannotUndo");
    result.confirmTitle = text("dictation.settings.reset.button");
    // Without a key the optional stays empty; with one, the box starts unticked.
    if (checkboxKey) result.checkbox = SettingsResetPlan::Checkbox{text(checkboxKey), false};
    result.apply = std::move(apply);
    return result;
}

}  // namespace varnoli::ResetParts
