#pragma once
// Interface texts of the settings window as Qt strings.
#include "tebrin/Foundations/L10n.h"

#include <QString>

namespace varnoli {

inline QString tx(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

// A count in a sentence: the text of "<key>.one" for a count of exactly one, else that of `key`.
inline QString txCount(std::string_view key, int64_t count, const std::vector<FormatArg>& args) {
    const std::string many(key);
    return QString::fromStdString(L10n::localizedCount(many, many + ".one", count, args));
}

}  // namespace varnoli
