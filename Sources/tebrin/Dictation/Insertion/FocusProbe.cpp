/*
 * Finds the screen rectangle of the text caret by questioning the focused element, and gives a
 * reason when it can't. The probe asks for the focus, then the selected range, then the bounds of
 * one candidate range after another until a usable rectangle comes back. If nothing has focus, it
 * may wake the application in front and ask once more. Time is checked before the later requests,
 * so that slow answers end the probe instead of adding up.
 */
#include "tebrin/Dictation/Insertion/FocusProbe.h"

#include "Platform/Clock.h"
#include "tebrin/Foundations/Logger.h"

#include <cmath>

namespace varnoli {

namespace CaretLocator {

std::set<std::string>& appsAskedToExposeAccessibility() {
    static std::set<std::string> names;
    return names;
}

// The order matters, since the probe takes the first range with usable bounds. A caret at 5 gives
// {5,0}, {5,1} and {4,1}: the caret itself, then the character after it, then the one before it,
// which still helps at the end of a text. At 0 the last is left out, and a negative location gives
// no candidates.
std::vector<AccessibleRange> candidateRanges(const AccessibleRange& selected) {
    if (selected.location < 0) return {};
    if (selected.length != 0) return {selected};
    std::vector<AccessibleRange> ranges = {{selected.location, 0}, {selected.location, 1}};
    if (selected.location > 0) ranges.push_back({selected.location - 1, 1});
    return ranges;
}

// This desktop has no switch to turn an application's tree on: an application on the
// accessibility bus builds it when asked for its roles, which is what this does.
bool askToExposeAccessibility(Accessibility& accessibility, int pid, const std::string& name) {
    if (accessibility.readApplicationRoles(pid, double(timeout)) != 0) return false;
    // insert tells whether the name is new, so the line is logged once per name while the request
    // itself is repeated on every call.
    if (appsAskedToExposeAccessibility().insert(name).second)
        appLog().log(LogLevel::info, "caret: asked " + name + " to expose its accessibility tree " +
                                         "(AXManualAccessibility) — Chromium-family apps build it only " +
                                         "when an assistive client asks, and it takes about two seconds");
    return true;
}

}  // namespace CaretLocator

namespace FocusProbe {
namespace {

FocusProbe::Result because(Result::Kind kind, const char* line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
    return {kind, {}};
}

constexpr const char* tooSlow = "caret: the focused app was too slow to answer — placing near the pointer";

}  // namespace

std::string_view label(Result::Kind kind) {
    switch (kind) {
    case Result::Kind::caret: return "caret";
    case Result::Kind::notTrusted: return "notTrusted";
    case Result::Kind::focusUnavailable: return "focusUnavailable";
    case Result::Kind::nonTextElement: return "nonTextElement";
    case Result::Kind::textWithoutBounds: return "textWithoutBounds";
    case Result::Kind::timedOut: return "timedOut";
    }
    return "focusUnavailable";
}

Result probe(const Environment& environment) {
    Accessibility& accessibility = environment.accessibility;
    if (!accessibility.available())
        return because(Result::Kind::notTrusted, "caret: no Accessibility permission — placing near the pointer");
    const double widened = double(CaretLocator::timeout);
    // One deadline covers all steps. A step starts only if its full time-out would still end
    // before it.
    const double deadline = environment.clock.uptime() + CaretLocator::budget;
    auto before = [&](double seconds) { return environment.clock.uptime() + seconds < deadline; };
    int error = 0;
    std::optional<AccessibleFocus> focus = accessibility.focusedElement(std::nullopt, widened, error);
    // The retry needs two requests, the wake-up and the second focus query, so it takes 0.4 of the
    // 0.45 seconds. It therefore runs only if the first query failed within about 0.05 seconds; a
    // first query that used up its time-out gets no retry.
    if (!focus && before(2 * widened)) {
        if (auto front = environment.frontmost ? environment.frontmost() : std::nullopt;
            front && front->first > 0 && CaretLocator::askToExposeAccessibility(accessibility, front->first, front->second))
            focus = accessibility.focusedElement(front->first, widened, error);
    }
    if (!focus)
        return because(Result::Kind::focusUnavailable,
                       "caret: nothing reports keyboard focus, even after asking the frontmost app to expose its "
                       "accessibility tree — typing anyway, placing near the pointer");
    // Passes while less than about 0.25 seconds have gone by. The same test runs before each
    // candidate below, because every bounds request may block again.
    if (!before(widened)) return because(Result::Kind::timedOut, tooSlow);
    std::optional<AccessibleRange> range = accessibility.selectedRange(*focus);
    if (!range)
        return because(Result::Kind::nonTextElement,
                       "caret: the focused element has no selected text range — placing near the pointer");
    for (const AccessibleRange& candidate : CaretLocator::candidateRanges(*range)) {
        if (!before(widened)) return because(Result::Kind::timedOut, tooSlow);
        std::optional<Rect> bounds = accessibility.boundsForRange(*focus, candidate);
        if (!bounds) continue;
        // Turns a rectangle with negative extent the right way round: x 100 with width -20 becomes
        // x 80 with width 20.
        Rect rect{std::min(bounds->x, bounds->x + bounds->width), std::min(bounds->y, bounds->y + bounds->height),
                  std::abs(bounds->width), std::abs(bounds->height)};
        // A width of 0 is accepted, since a caret may be a bare line, but a height of 0 gives
        // nothing to place by. An unusable answer moves on to the next candidate instead of ending
        // the probe.
        if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
            !std::isfinite(rect.height) || !(rect.height > 0))
            continue;
        // Asked only once a rectangle is in hand. An unset function counts as a display being
        // attached.
        if (environment.displayAttached && !environment.displayAttached())
            return because(Result::Kind::textWithoutBounds, "caret: no display attached — placing near the pointer");
        return {Result::Kind::caret, rect};
    }
    // Also reached when there were no candidates at all, as with a negative location.
    return because(Result::Kind::textWithoutBounds,
                   "caret: the focused element answered with an empty bounds rect — placing near the pointer");
}

}  // namespace FocusProbe
}  // namespace varnoli
