/*
 * Formats the outer text twice, from argument lists that differ only in their first entry, the
 * inner reason's logged or shown text, so the log stays English whatever language the user sees.
 */
#include "tebrin/Dictation/Formatting/FormatReason.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

FormatReason FormatReason::nested(std::string_view outerKey, const FormatReason& inner,
                                  const std::vector<std::string>& further) {
    std::vector<FormatArg> logged = {inner.logged}, shown = {inner.shown};
    logged.insert(logged.end(), further.begin(), further.end());
    shown.insert(shown.end(), further.begin(), further.end());
    return {L10n::english(outerKey, logged), L10n::localized(outerKey, shown), std::string(outerKey)};
}

}  // namespace varnoli
