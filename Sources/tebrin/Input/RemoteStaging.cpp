#include "tebrin/Input/RemoteStaging.h"

#include "tebrin/Foundations/Characters.h"

#include <unicode/utf8.h>

#include <string_view>

namespace varnoli::RemoteStaging {
namespace {

bool isStagingCharacter(UChar32 c) {
    auto within = [c](UChar32 low, UChar32 high) { return c >= low && c <= high; };
    return c == '-' || within('0', '9') || within('a', 'f') || within('A', 'F') ||
           within(0xFF10, 0xFF19) || within(0xFF21, 0xFF26) || within(0xFF41, 0xFF46);  // full-width forms
}

bool isStagingName(std::string_view name) {
    constexpr std::string_view prefix = ".rustdesk_";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    name.remove_prefix(prefix.size());
    int32_t length = int32_t(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(name.data(), i, length, c);
        if (c < 0 || !isStagingCharacter(c)) return false;
    }
    return true;
}

}  // namespace

bool isRustDeskPlaceholder(const std::vector<std::string>& paths, bool hasOwnerMarker) {
    if (paths.empty()) return false;
    if (hasOwnerMarker) return true;
    for (const std::string& path : paths)
        if (!isStagingName(Characters::lastPathComponent(path))) return false;
    return true;
}

}  // namespace varnoli::RemoteStaging
