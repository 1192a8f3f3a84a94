#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// What a row's text can be turned into before it is pasted.
enum class PasteTransform { removeNewlines, trim, uppercase, lowercase, urlDecode };

namespace PasteTransforms {

inline constexpr std::array<PasteTransform, 5> allCases = {PasteTransform::removeNewlines, PasteTransform::trim,
                                                           PasteTransform::uppercase, PasteTransform::lowercase,
                                                           PasteTransform::urlDecode};
// "removeNewlines", "trim", ... as the menu label keys and the shortcut settings name them.
const char* name(PasteTransform transform);
// "popup.contextMenu.transform." followed by the name.
std::string menuLabelKey(PasteTransform transform);
// The transformed text; none when there is nothing to paste (an empty result, or a percent escape
// that is broken or does not decode to UTF-8).
std::optional<std::string> apply(PasteTransform transform, std::string_view text);
// The text's lines, each trimmed of blanks, empty ones dropped, joined by one space.
std::string oneLine(std::string_view text);

}  // namespace PasteTransforms
}  // namespace varnoli
