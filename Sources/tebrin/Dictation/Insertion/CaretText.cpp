/*
 * Reads a limited piece of text in front of the caret and says why when it cannot. The steps run
 * from the focused element through the field checks to the caret and the text, and a spent budget
 * ends the reading before the next request. A range read is tried first; the field's whole value,
 * which may be far longer, is fetched when that gives nothing.
 */
#include "tebrin/Dictation/Insertion/CaretText.h"

#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"

#include <algorithm>

namespace varnoli::CaretText {
namespace {

Result unavailable(std::string trace) { return {{Reading::Kind::unavailable, {}}, std::move(trace)}; }
Result textRead(const std::string& text, std::string trace) { return {{Reading::Kind::text, whole(text)}, std::move(trace)}; }

}  // namespace

std::string whole(const std::string& text) {
    static const std::string replacement = "\xEF\xBF\xBD";
    // The mark is three bytes in UTF-8, and at most one is removed.
    return text.starts_with(replacement) ? text.substr(replacement.size()) : text;
}

Result read(Accessibility& accessibility, const Clock& clock, std::optional<int> frontPID, int64_t units, double budget) {
    if (!accessibility.available()) return unavailable("no accessibility");
    if (!frontPID || *frontPID <= 0) return unavailable("no frontmost app");
    return read(accessibility, clock, *frontPID, units, budget);
}

Result read(Accessibility& accessibility, const Clock& clock, int pid, int64_t units, double budget) {
    const double start = clock.uptime();
    // A call under way is not interrupted here, so the time is checked between calls.
    auto timeLeft = [&] { return budget - (clock.uptime() - start) > 0; };
    int error = 0;
    std::optional<AccessibleFocus> focus = accessibility.focusedElement(pid, budget, error);
    if (!focus) return unavailable("no focused element (" + accessibility_error::words(error) + ")");
    if (!timeLeft()) return unavailable("too slow");
    if (focus->password) return unavailable("password field");
    if (!focus->editable) return unavailable("not an editable field");
    if (!timeLeft()) return unavailable("too slow");
    std::optional<AccessibleRange> caret = accessibility.selectedRange(*focus);
    if (!caret || caret->location < 0) return unavailable("no caret");
    if (caret->location == 0) return {{Reading::Kind::startOfField, {}}, "start of field"};
    if (!timeLeft()) return unavailable("too slow");
    // With 500 units, a caret at 1200 reads from 700, and a caret at 30 reads 30 units from 0.
    const int64_t take = std::min(caret->location, units);
    std::optional<std::string> piece = accessibility.textInRange(*focus, {caret->location - take, take});
    if (piece && !piece->empty()) return textRead(*piece, "read");
    if (!timeLeft()) return unavailable("too slow");
    std::optional<std::string> value = accessibility.readText(*focus).value;
    if (value) {
        std::u16string unitsOfValue = InsertionText::utf16(*value);
        // A value shorter than the caret's offset cannot hold all the text before the caret, and
        // substr() throws when the start lies past the end.
        if (int64_t(unitsOfValue.size()) >= caret->location) {
            const int64_t from = std::max<int64_t>(caret->location - take, 0);
            std::string before = InsertionText::utf8(std::u16string_view(unitsOfValue).substr(size_t(from), size_t(caret->location - from)));
            if (!before.empty()) return textRead(before, "read from the value");
        }
    }
    return unavailable("no text before the caret");
}

}  // namespace varnoli::CaretText
