/*
 * Fits windows into a visible area, flips frames between upward and downward y, and keeps a
 * window's place as fractions of its screen. encode() and save() lead to the store, read() and
 * decode() back from it. decode() ends in fit(), so a frame remembered on a large screen is
 * clipped and moved into a smaller one.
 */
#include "tebrin/Desktop/WindowPlacement.h"

#include "Platform/PreferencesStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace varnoli {

Rect WindowPlacement::fit(const Rect& frame, const Rect& visible, bool center) {
    // Clipping the size first keeps the upper bound for the origin from falling under the lower
    // one. In a visible range of 0 to 1000, a 400 wide frame at 800 moves to 600.
    double width = std::min(frame.width, visible.width);
    double height = std::min(frame.height, visible.height);
    double x = frame.x, y = frame.y;
    if (center) {
        x = visible.x + visible.width * 0.5 - width * 0.5;
        y = visible.y + visible.height * 0.5 - height * 0.5;
    }
    // std::round rounds halves away from zero.
    x = std::round(std::min(std::max(x, visible.x), visible.x + visible.width - width));
    y = std::round(std::min(std::max(y, visible.y), visible.y + visible.height - height));
    return {x, y, width, height};
}

Rect WindowPlacement::fromTopLeft(const Rect& frame, double primaryScreenHeight) {
    // With a primary height of 1080, a 300 high frame at y 100 goes to 680, and 680 goes back to
    // 100.
    return {frame.x, primaryScreenHeight - (frame.y + frame.height), frame.width, frame.height};
}

Rect WindowPlacement::toTopLeft(const Rect& frame, double primaryScreenHeight) {
    // The flip is its own inverse.
    return fromTopLeft(frame, primaryScreenHeight);
}

std::optional<RelativeWindowFrame> RelativeWindowFrame::read(PreferencesStore& store, const std::string& key) {
    nlohmann::json stored = store.value(key);
    if (!stored.is_object()) return std::nullopt;
    double values[4];
    const char* names[4] = {"anchorX", "anchorY", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto it = stored.find(names[i]);
        if (it == stored.end() || !it->is_number()) return std::nullopt;
        values[i] = it->get<double>();
    }
    // Written as negations, the tests turn away NaN too.
    if (!(values[2] > 0) || !(values[3] > 0)) return std::nullopt;
    return RelativeWindowFrame{values[0], values[1], values[2], values[3]};
}

void RelativeWindowFrame::save(PreferencesStore& store, const std::string& key) const {
    store.set(key, nlohmann::json{{"anchorX", anchorX}, {"anchorY", anchorY}, {"width", width}, {"height", height}});
    store.synchronize();
}

// The visible frame must have a width and height other than 0. A 400 wide window at x 100 on a
// 1000 wide area gets anchor 0.3, and on a 2000 wide one decodes to x 400.
RelativeWindowFrame RelativeWindowFrame::encode(const Rect& f, const Rect& v) {
    return {(f.x + f.width * 0.5 - v.x) / v.width, (f.y + f.height - v.y) / v.height, f.width, f.height};
}

Rect RelativeWindowFrame::decode(const Rect& v) const {
    Rect frame{v.x + anchorX * v.width - width * 0.5, v.y + anchorY * v.height - height, width, height};
    return WindowPlacement::fit(frame, v, false);
}

}  // namespace varnoli
