#pragma once
#include "Platform/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

// The element that has the keyboard focus, as the accessibility bus describes it.
struct AccessibleFocus {
    std::shared_ptr<void> element;  // the backend's own handle
    std::string role;               // "text", "entry", "password text", ...
    bool password = false;          // a password field: its text is never read
    bool editable = false;
    std::optional<int> pid;
};

// What a text element holds; offsets and lengths in UTF-16 units of `value`.
struct AccessibleText {
    std::optional<std::string> value;
    std::optional<std::string> selected;
    std::optional<int64_t> selectionLocation, selectionLength;  // the caret when nothing is selected
    bool operator==(const AccessibleText&) const = default;
};

// A range of a text element in UTF-16 units; the caret is a range of length 0.
struct AccessibleRange {
    int64_t location = 0, length = 0;
    bool operator==(const AccessibleRange&) const = default;
};

// What a text element's own offsets count: UTF-16 units, or characters (code points), which is
// what this desktop's accessibility bus counts in.
enum class AccessibleTextUnit { utf16, character };

// Error numbers of a lookup, in the values the rest of the system compares with.
namespace accessibility_error {
inline constexpr int cannotComplete = -25204;   // the application did not answer in time
inline constexpr int noValue = -25212;          // nothing reports the focus
inline constexpr int notAvailable = -25211;     // no accessibility bus
// The error as a log line says it: what happened, in words.
inline std::string words(int error) {
    switch (error) {
    case 0: return "ok";
    case cannotComplete: return "no answer in time";
    case noValue: return "nothing has the focus";
    case notAvailable: return "no accessibility bus";
    }
    return "failed";
}
}  // namespace accessibility_error

class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether the accessibility bus answers.
    virtual bool available() = 0;
    // The focused element of the application with that process id, or of any application; the
    // error number when there is none.
    virtual std::optional<AccessibleFocus> focusedElement(std::optional<int> pid, double timeoutSeconds, int& error) = 0;
    // The element's text; never called for a password field.
    virtual AccessibleText readText(const AccessibleFocus& focus) = 0;

    // The element's selection, or its caret when nothing is selected; none when it has no text.
    virtual std::optional<AccessibleRange> selectedRange(const AccessibleFocus& focus) = 0;
    // The element's text in that range; none when it has no text, the range lies outside it, or
    // it is a password field.
    virtual std::optional<std::string> textInRange(const AccessibleFocus& focus, AccessibleRange range) = 0;
    // The unit of the element's own offsets, which the next three calls count in. They ask the
    // element for just what they return: a stretch of a long text costs no more than the stretch,
    // where an offset in UTF-16 units would need the whole text before it on a bus that counts
    // characters.
    virtual AccessibleTextUnit textUnit() const { return AccessibleTextUnit::utf16; }
    // The length of the element's text in its own unit, asked within the time-out; none when it has
    // no text, did not answer, or is a password field.
    virtual std::optional<int64_t> characterCount(const AccessibleFocus& focus, double timeoutSeconds);
    // selectedRange in the element's own unit.
    virtual std::optional<AccessibleRange> ownSelectedRange(const AccessibleFocus& focus) { return selectedRange(focus); }
    // textInRange with the range in the element's own unit.
    virtual std::optional<std::string> ownTextInRange(const AccessibleFocus& focus, AccessibleRange range) {
        return textInRange(focus, range);
    }
    // Whether two lookups found the same element.
    virtual bool sameElement(const AccessibleFocus& a, const AccessibleFocus& b) { return a.element == b.element; }
    // Where the characters of the range are drawn, in screen coordinates with the origin at the top
    // left; none when the element cannot say.
    virtual std::optional<Rect> boundsForRange(const AccessibleFocus& focus, AccessibleRange range) = 0;
    // Reads the role of the application with that process id and of its focused element, which
    // is what makes an application that builds its tree lazily build it: 0 when the application
    // answered, else an error number (noValue when it is not on the bus).
    virtual int readApplicationRoles(int pid, double timeoutSeconds) = 0;
};

// AT-SPI on the session's accessibility bus (linux/AtspiAccessibility.cpp); every call is
// serialised and bounded by the time-out given. When the bus does not answer, available() is false.
std::unique_ptr<Accessibility> makeAtspiAccessibility();

}  // namespace varnoli
