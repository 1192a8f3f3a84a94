#include "tebrin/Dictation/Insertion/FocusedField.h"

#include "Platform/Accessibility.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"

#include <chrono>
#include <thread>
#include <vector>

namespace varnoli::FocusedField {
namespace {

std::string joined(const std::vector<std::string>& steps) {
    std::string out;
    for (const std::string& step : steps) out += (out.empty() ? "" : "; ") + step;
    return out;
}

}  // namespace

Outcome read(unsigned parts, Accessibility& accessibility, int ownPID, std::optional<int> frontPID,
             const std::string& frontName) {
    if (!accessibility.available()) return {std::nullopt, "not trusted"};
    std::vector<std::string> steps;
    int error = 0;
    std::optional<AccessibleFocus> focus = accessibility.focusedElement(std::nullopt, 0.2, error);
    if (focus) {
        steps.push_back("system-wide ok");
    } else {
        steps.push_back("system-wide " + accessibility_error::words(error));
        if (!frontPID) return {std::nullopt, joined((steps.push_back("no frontmost app"), steps))};
        if (*frontPID == ownPID) return {std::nullopt, joined((steps.push_back("frontmost is Varnoli"), steps))};
        focus = accessibility.focusedElement(frontPID, 0.5, error);
        if (!focus && error == accessibility_error::cannotComplete) {
            steps.push_back("app " + frontName + " " + accessibility_error::words(error) + ", again");
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            focus = accessibility.focusedElement(frontPID, 0.5, error);
        }
        if (!focus) {
            steps.push_back("app " + frontName + " " + accessibility_error::words(error));
            // Applications that build their tree only on request are not asked on this desktop.
            if (error == accessibility_error::noValue) steps.push_back("not an app that is asked to build one");
            return {std::nullopt, joined(steps)};
        }
        steps.push_back("app " + frontName + " ok");
    }
    if (focus->pid && *focus->pid == ownPID)
        return {std::nullopt, joined((steps.push_back("the focused element is Varnoli's own"), steps))};
    if (focus->password || !focus->editable)
        return {std::nullopt, joined((steps.push_back(focus->password ? "password field" : "not an editable field"), steps))};
    AccessibleText text = accessibility.readText(*focus);
    Read result;
    if (parts & selectedText) result.selected = text.selected;
    if (parts & value) result.value = text.value;
    if (parts & selectedRange) {
        result.location = text.selectionLocation;
        result.length = text.selectionLength;
    }
    return {result, joined(steps)};
}

std::string agreement(const Read& read) {
    if (!read.location || !read.length) return "no range to place";
    if (!read.value) return "no value to place the range in";
    std::u16string value = InsertionText::utf16(*read.value);
    if (*read.location < 0 || *read.location + *read.length > int64_t(value.size())) return "range beyond the value";
    if (*read.length < 1) return "a caret in the value";
    if (!read.selected || read.selected->empty()) return "range in the value, no selected text";
    return InsertionText::utf8(value.substr(size_t(*read.location), size_t(*read.length))) == *read.selected
               ? "range and selected text agree"
               : "range and selected text differ";
}

}  // namespace varnoli::FocusedField
