#pragma once
#include "Platform/Accessibility.h"

namespace varnoli {

// An accessibility bus that is not there: every question is answered "not available".
struct NoAccessibility final : Accessibility {
    bool available() override { return false; }
    std::optional<AccessibleFocus> focusedElement(std::optional<int>, double, int& error) override {
        error = accessibility_error::notAvailable;
        return std::nullopt;
    }
    AccessibleText readText(const AccessibleFocus&) override { return {}; }
    std::optional<AccessibleRange> selectedRange(const AccessibleFocus&) override { return std::nullopt; }
    std::optional<std::string> textInRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    std::optional<Rect> boundsForRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    int readApplicationRoles(int, double) override { return accessibility_error::notAvailable; }
};

}  // namespace varnoli
