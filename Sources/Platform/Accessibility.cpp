#include "Platform/Accessibility.h"

#include "Platform/AccessibleTextOffsets.h"

#include <limits>

namespace varnoli {

std::optional<int64_t> Accessibility::characterCount(const AccessibleFocus& focus, double) {
    if (focus.password) return std::nullopt;
    AccessibleText text = readText(focus);
    if (!text.value) return std::nullopt;
    return AccessibleTextOffsets::utf16Offset(*text.value, std::numeric_limits<int64_t>::max());
}

}  // namespace varnoli
