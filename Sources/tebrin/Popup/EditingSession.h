#pragma once
#include <string>
#include <string_view>

namespace varnoli {

struct ClipEntry;

// Where a row's text is edited: in place of its label, or in the preview pane.
enum class EditMode { inline_, preview };

// The edit in progress; at most one at a time. `text` follows the inline editor as the user types.
struct EditingSession {
    int row = -1;
    EditMode mode = EditMode::inline_;
    std::string text;
    bool operator==(const EditingSession&) const = default;
};

// Where the inline caret starts.
enum class EditCaret { start, end };

// Why an edit ends without a commit.
enum class EditCancelReason { userCancelled, focusLost, filterChanged, superseded };

namespace Editing {

// The longest text edited in place.
inline constexpr int inlineMaximumCharacters = 120;
// The room a text needs beside its width in the label.
inline constexpr double inlineWidthMargin = 12;

// What may be edited in place, before the width is measured: no favourite with a name, no line
// break and at most 120 characters.
bool fitsInlineText(const ClipEntry& row, std::string_view text);
// The measured part: the text's width fits the label's less the margin (a label of no width fits nothing).
bool fitsInlineWidth(double textWidth, double labelWidth);
// An inline value is taken when it is not blank and holds no line break.
bool acceptsInlineValue(std::string_view value);
// A preview edit may hold line breaks; it is taken when it is not blank.
bool acceptsPreviewValue(std::string_view value);

}  // namespace Editing
}  // namespace varnoli
