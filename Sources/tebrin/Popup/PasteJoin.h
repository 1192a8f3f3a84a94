#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct ClipEntry;

// The separators of a joined paste: several text rows pasted as one text.
enum class PasteJoin { newline, blankLine, space, tab, comma, none };

namespace PasteJoins {

inline constexpr std::array<PasteJoin, 6> allCases = {PasteJoin::newline, PasteJoin::blankLine, PasteJoin::space,
                                                       PasteJoin::tab,     PasteJoin::comma,     PasteJoin::none};
// "newline", "blankLine", ... as the menu label keys name them.
const char* name(PasteJoin join);
const char* separator(PasteJoin join);
// At least two rows, every one a text row with a text (an empty text counts).
bool canJoin(const std::vector<ClipEntry>& rows);
// The texts in order with the separator between them; none when the rows cannot be joined or the
// result is empty. An image or file row fails the whole join rather than being skipped.
std::optional<std::string> join(PasteJoin join, const std::vector<ClipEntry>& rows);

}  // namespace PasteJoins
}  // namespace varnoli
