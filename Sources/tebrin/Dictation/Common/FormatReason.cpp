/*
 * Builds reasons in two languages at once, looking up the same key for the English log and for the
 * user's interface.
 */
#include "tebrin/Dictation/Common/FormatReason.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

FormatReason FormatReason::nested(std::string_view outerKey, const FormatReason& inner,
                                  const std::vector<std::string>& further) {
    std::vector<FormatArg> logged(further.begin(), further.end()), shown(further.begin(), further.end());
    // The inner text goes last in both lists, so with one further argument it fills the second
    // place in the outer text.
    logged.emplace_back(inner.logged);
    shown.emplace_back(inner.shown);
    return {L10n::english(outerKey, logged), L10n::localized(outerKey, shown), std::string(outerKey)};
}

FormatReason FormatReason::fromKey(std::string_view key, const std::vector<std::string>& arguments) {
    const std::vector<FormatArg> args(arguments.begin(), arguments.end());
    return {L10n::english(key, args), L10n::localized(key, args), std::string(key)};
}

}  // namespace varnoli
