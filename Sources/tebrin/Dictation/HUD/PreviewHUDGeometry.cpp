/*
 * Decides where the listening panel goes, how large it is and which part of the live text it
 * shows. Appearance::fromConfig turns raw settings into checked values; screen picks a display,
 * size and origin work within that display's visible frame, and placedOrigin adds the clamp. On
 * the text side, tail cuts the text to what fits, and settledCount maps a settled count in the
 * full text onto that cut. The functions work from their arguments and keep no state between
 * calls.
 */
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnoli::PreviewHUDGeometry {

using namespace HUDGeometry;

namespace {

constexpr std::array<std::pair<Position, std::string_view>, 5> hudPositionNames{{
    {Position::bottomCenter, "bottom_center"},
    {Position::topCenter, "top_center"},
    {Position::nearCursor, "near_cursor"},
    {Position::nearCaret, "near_caret"},
    {Position::custom, "custom"},
}};

// Zero and negative values count as stored, since a screen can lie left of or below the origin.
bool isStoredCoordinate(double value) { return std::isfinite(value) && value != unsetOrigin; }

// The zero-width U+200B and the word joiner are not blanks here, so trimming keeps them.
bool isHUDBlank(char32_t c) {
    return c == U' ' || c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x2028 ||
           c == 0x2029 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// Which of the two vertical candidates covers less of the caret once clamped (below on a tie).
double caretCoveredHeight(double y, double height, const Rect& caret) {
    // A box from 90 to 150 and a caret from 100 to 120 overlap by 20; a gap between them would be
    // negative and becomes 0.
    return std::max(0.0, std::min(maxY(caret), y + height) - std::max(y, minY(caret)));
}

}  // namespace

std::optional<Position> position(std::string_view raw) {
    for (const auto& [value, name] : hudPositionNames)
        if (name == raw) return value;
    return std::nullopt;
}

std::string_view rawValue(Position value) {
    for (const auto& [candidate, name] : hudPositionNames)
        if (candidate == value) return name;
    return "bottom_center";
}

Style Style::fromConfig(const Config& config) {
    Style style;
    style.cornerRadius = config.hudCornerRadius;
    style.border = config.hudBorder;
    style.shadow = config.hudShadow;
    // A value other than "solid" gives glass, so an unknown word still yields a usable style.
    style.background = config.hudBackground == "solid" ? Background::solid : Background::glass;
    style.backgroundColor = HUDColor::parse(config.hudBackgroundColor).value_or(HUDColor::black);
    style.textColor = HUDColor::parse(config.hudTextColor).value_or(HUDColor::white);
    style.borderColor = HUDColor::parse(config.hudBorderColor).value_or(HUDColor::white);
    return style;
}

Appearance Appearance::fromConfig(const Config& config) {
    Appearance appearance;
    appearance.position = PreviewHUDGeometry::position(config.hudPosition).value_or(Position::bottomCenter);
    // One coordinate alone is not enough: custom then stays empty, and a custom position falls
    // back to the main screen in screen and to the bottom center in origin.
    if (isStoredCoordinate(config.hudCustomX) && isStoredCoordinate(config.hudCustomY))
        appearance.custom = HUDPoint{config.hudCustomX, config.hudCustomY};
    // A zero in either dimension selects the automatic size. Negative sizes pass this test and are
    // raised to the minimum in size.
    if (std::isfinite(config.hudWidth) && std::isfinite(config.hudHeight) && config.hudWidth != 0 &&
        config.hudHeight != 0)
        appearance.box = HUDSize{config.hudWidth, config.hudHeight};
    // The settings keep these within 40...100 and 70...200; a hand-edited file is held there too.
    appearance.opacity = std::clamp<double>(double(config.hudOpacityPercent), 40, 100) / 100;
    appearance.scale = std::clamp<double>(double(config.hudScalePercent), 70, 200) / 100;
    appearance.style = Style::fromConfig(config);
    return appearance;
}

HUDPoint clamp(HUDPoint origin, HUDSize size, const Rect& rect) {
    // The inner max keeps the upper limit from falling below the left edge: a box 500 wide in a
    // rectangle from 0 to 400 has the limit max(0, -100) = 0, so x is 0.
    double x = std::min(std::max(origin.x, minX(rect)), std::max(minX(rect), maxX(rect) - size.width));
    double y = std::min(std::max(origin.y, minY(rect)), std::max(minY(rect), maxY(rect) - size.height));
    // A NaN origin (never stored, but computed from a broken frame) lands on the rectangle's corner.
    if (!std::isfinite(x)) x = minX(rect);
    if (!std::isfinite(y)) y = minY(rect);
    return {std::round(x), std::round(y)};
}

std::optional<size_t> screen(const Appearance& appearance, HUDPoint cursor, const std::optional<Rect>& caret,
                             const std::vector<Screen>& screens, std::optional<size_t> main) {
    // Without a main index the first screen stands in; with no screens either, the result can be
    // empty.
    std::optional<size_t> fallback = main ? main : (screens.empty() ? std::nullopt : std::optional<size_t>(0));
    auto containing = [&](HUDPoint p) -> std::optional<size_t> {
        for (size_t i = 0; i < screens.size(); ++i)
            if (contains(screens[i].frame, p)) return i;
        return std::nullopt;
    };
    auto nearCursor = [&] { return containing(cursor) ? containing(cursor) : fallback; };
    switch (appearance.position) {
    case Position::bottomCenter:
    case Position::topCenter: return fallback;
    case Position::custom: {
        if (!appearance.custom) return fallback;
        HUDPoint o = *appearance.custom;
        if (auto found = containing(o)) return found;
        std::optional<size_t> nearest;
        double best = 0;
        for (size_t i = 0; i < screens.size(); ++i) {
            const Rect& f = screens[i].frame;
            // Per axis, the gap to the closer edge, or 0 within the span. A point 30 left of and
            // 40 below a frame gives 900 + 1600 = 2500. Squares are enough for comparing, and on a
            // tie the earlier screen stays.
            double dx = std::max({minX(f) - o.x, o.x - maxX(f), 0.0});
            double dy = std::max({minY(f) - o.y, o.y - maxY(f), 0.0});
            double distance = dx * dx + dy * dy;
            if (!nearest || distance < best) nearest = i, best = distance;
        }
        return nearest ? nearest : fallback;
    }
    case Position::nearCaret:
        if (caret) {
            // The caret's lower left corner is tried before its middle, which helps when the
            // corner lies just outside the frames. If both miss, the cursor decides.
            if (auto found = containing({caret->x, caret->y})) return found;
            if (auto found = containing({midX(*caret), midY(*caret)})) return found;
        }
        return nearCursor();
    case Position::nearCursor: return nearCursor();
    }
    return fallback;
}

double twoLineHeight(double measuredTextHeight, double s) {
    // Each part is rounded alone, so the sum can differ from scaling 72 once: at scale 1.25 the
    // parts are 33 + 15 + 28 + 15 = 91, not 90.
    return std::ceil(std::ceil(measuredTextHeight) + scaled(26, s) + scaled(12, s) + scaled(22, s) + scaled(12, s));
}

HUDSize size(const Appearance& appearance, const Rect& vf, double twoLines) {
    const double s = appearance.scale;
    const double minWidth = scaled(240, s);
    // At scale 1 a frame 1440 wide gives the automatic width min(1440, 440, 1360) = 440, and one
    // 300 wide gives 240.
    if (!appearance.box)
        return {std::min({vf.width, scaled(440, s), std::max(minWidth, vf.width - 80)}), twoLines};
    const HUDSize box = *appearance.box;
    // The minimum wins over the frame when the two conflict. A box 1500 wide on a 1440 frame
    // becomes 1200.
    double width = std::min(std::max(minWidth, std::min(vf.width, 1200.0)), std::max(minWidth, box.width));
    double height = std::min(std::max(twoLines, std::min(vf.height, 500.0)), std::max(twoLines, box.height));
    return {std::round(width), std::round(height)};
}

HUDPoint origin(const Appearance& appearance, HUDSize size, const Rect& vf, HUDPoint p, const std::optional<Rect>& c,
                double s) {
    const double w = size.width, h = size.height;
    auto nearPointer = [&]() -> HUDPoint {
        // With the pointer at y 100, a height of 110 and scale 1, below is -28; in a frame
        // starting at 0 the panel goes above instead, at 118, if it fits there. With room on
        // neither side, the roomier one is taken and the clamp pulls it in.
        double d = scaled(18, s);
        double below = p.y - d - h;
        double y;
        if (below >= minY(vf)) y = below;
        else if (double above = p.y + d; above + h <= maxY(vf)) y = above;
        else y = maxY(vf) - p.y <= p.y - minY(vf) ? below : above;
        return {p.x - w / 2, y};
    };
    auto bottomCenter = [&]() -> HUDPoint { return {std::round(midX(vf) - w / 2), std::round(minY(vf) + 96)}; };
    switch (appearance.position) {
    case Position::bottomCenter: return bottomCenter();
    case Position::topCenter: return {midX(vf) - w / 2, maxY(vf) - h - 24};
    case Position::nearCursor: return nearPointer();
    case Position::nearCaret: {
        if (!c) return nearPointer();
        // The caret's gap of 8 is not scaled, unlike the pointer's 18.
        double below = minY(*c) - 8 - h;
        if (below >= minY(vf)) return {c->x, below};
        double above = maxY(*c) + 8;
        if (above + h <= maxY(vf)) return {c->x, above};
        // Neither side has room, so the candidates are compared as the clamp would leave them. The
        // returned y is still the unclamped one, for placedOrigin to pull in.
        double belowY = clamp({c->x, below}, size, vf).y, aboveY = clamp({c->x, above}, size, vf).y;
        bool takeBelow = caretCoveredHeight(belowY, h, *c) <= caretCoveredHeight(aboveY, h, *c);
        return {c->x, takeBelow ? below : above};
    }
    case Position::custom: return appearance.custom ? *appearance.custom : bottomCenter();
    }
    return bottomCenter();
}

HUDPoint placedOrigin(const Appearance& appearance, HUDSize size, const Rect& vf, HUDPoint cursor,
                      const std::optional<Rect>& caret, double scale) {
    return clamp(origin(appearance, size, vf, cursor, caret, scale), size, vf);
}

std::u32string normalizedText(std::u32string_view text) {
    std::u32string out(text);
    std::replace(out.begin(), out.end(), U'\n', U' ');
    size_t first = 0, last = out.size();
    while (first < last && isHUDBlank(out[first])) ++first;
    while (last > first && isHUDBlank(out[last - 1])) --last;
    return out.substr(first, last - first);
}

std::u32string tail(std::u32string_view text, double width, const std::function<bool(const std::u32string&)>& fits,
                    size_t longest) {
    std::u32string t = normalizedText(text);
    // The negated test also catches a NaN width. The width is used for nothing else here, so fits
    // must itself know the room available.
    if (t.empty() || !(width > 0)) return {};
    const std::u32string marker{ellipsis, wordJoiner};
    // lo is the longest tail known to fit, with 0 for none yet; hi is the longest not ruled out.
    size_t lo = 0, hi = t.size();
    // Fitting is monotonic in the tail's length: when even `longest` characters do not fit, neither
    // does the whole text nor any longer tail, and the halving starts below it.
    if (longest > 0 && t.size() > longest && !fits(marker + t.substr(t.size() - longest))) hi = longest - 1;
    else if (fits(t)) return t;
    while (lo < hi) {
        // Rounding up keeps the loop moving: with lo 4 and hi 5, m is 5 and one bound changes,
        // while rounding down would give 4 forever.
        size_t m = (lo + hi + 1) / 2;
        if (fits(marker + t.substr(t.size() - m))) lo = m;
        else hi = m - 1;
    }
    if (lo > 0) return marker + t.substr(t.size() - lo);
    return std::u32string(1, ellipsis);
}

int settledCount(std::u32string_view shown, std::u32string_view full, int settled) {
    const std::u32string f = normalizedText(full);
    const long k = long(f.size());
    // The prefix is normalized by itself, so trimmed blanks do not count: two leading spaces and a
    // settled count of 5 leave 3.
    const std::u32string p = normalizedText(full.substr(0, std::min<size_t>(full.size(), size_t(std::max(settled, 0)))));
    const long q = std::min(k, long(p.size()));
    if (shown.size() >= 2 && shown[0] == ellipsis && shown[1] == wordJoiner) {
        // The cut dropped k - r characters from the front. With 50 in full, 20 shown and 40
        // settled, 30 are gone, 10 settled ones remain, and the two marker characters make 12.
        long r = long(shown.size()) - 2;
        if (r < k) return int(2 + std::max(q - (k - r), 0L));
    }
    if (shown.size() == 1 && shown[0] == ellipsis) return 1;
    // For uncut text, a partly settled one gives q, while a fully settled one falls through to the
    // whole shown length.
    if (settled < long(full.size()) && long(shown.size()) >= q) return int(q);
    return int(shown.size());
}

}  // namespace varnoli::PreviewHUDGeometry
