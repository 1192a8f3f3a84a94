#pragma once
// The arithmetic of the settings forms, apart from the widgets that follow it: number entry,
// column widths, title and caption wrap widths, and when a row's controls move under its title.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// A decimal integer: an optional "+" or "-", then digits only; none for anything else, for an
// empty text and for a value beyond 64 bits.
std::optional<int64_t> parseStrictInteger(std::string_view text);

// What a number field commits when editing ends: the typed text, trimmed of white space and line
// breaks, parsed strictly and clamped to the range; none when it cannot be read (the field then
// shows its last committed value again).
std::optional<int64_t> numberEntryCommit(std::string_view typed, int64_t minValue, int64_t maxValue);
// The stepper's value while the user types: the readable prefix of the text clamped, or none.
std::optional<int64_t> numberEntryLive(std::string_view typed, int64_t minValue, int64_t maxValue);
// The same for a one-decimal field (a "." or "," as the separator).
std::optional<double> decimalEntryCommit(std::string_view typed, double minValue, double maxValue);

// The control column of a form: 440 points for label, gap and control unless a control needs more,
// never above 644.
double formControlWidth(double labelWidth, double widestControl);

// A title without surrounding spaces and tabs and without trailing ":" or "："; none when nothing
// is left.
std::optional<std::string> strippedTitle(const std::optional<std::string>& title);

// The widest word of a title plus 4, at most 200; 4 for a title without words.
double titleMinimumWidth(const std::vector<double>& wordWidths);
std::vector<std::string> titleWords(std::string_view title);  // split at white space, empty pieces dropped

// The wrap widths of a card row of width `rowWidth` (see SettingsCardRow).
struct RowWrapWidths {
    double title = 0;    // only meaningful for a row with a title
    double caption = 0;  // before the 40-point floor of each caption
};
RowWrapWidths rowWrapWidths(double rowWidth, double leadingIndent, double controlsTaken, bool hasTitle,
                            bool narrowControls);
// Whether the controls go under the title: they do when even the title's longest word would not fit
// beside them.
bool controlsGoBelow(double rowWidth, double leadingIndent, double controlsWidth, double titleMinimum);

// A caption's wrap width inside a stack: at least 40, four points inside the given width.
double labelWrapWidth(double width);

// The wrap width of a warning callout's texts for a callout of `width` (0 or less: none).
std::optional<double> calloutWrapWidth(double width, double symbolWidth, double buttonWidth);

// The lines of a wrapping row: for each view, the index of the line it goes on.
std::vector<int> wrappingLines(const std::vector<double>& widths, double available, double spacing);

// The label column for titles of these widths: the widest, each rounded up, plus 1; 1 when none.
double labelColumnWidth(const std::vector<double>& widths);

}  // namespace varnoli
