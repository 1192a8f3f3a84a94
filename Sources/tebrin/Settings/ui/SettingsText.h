#pragma once
// Interface texts of the settings window as Qt strings.
#include "tebrin/Foundations/L10n.h"

#include <QString>

namespace varnoli {

inline QString tx(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

}  // namespace varnoli
