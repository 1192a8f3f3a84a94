#pragma once
#include "tebrin/Dictation/HUD/HUDGeometry.h"
#include "tebrin/Settings/HUDColor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

struct Config;

// The listening panel's appearance and geometry as plain values: where it goes, how big it is and
// how it looks, read from the hud_* settings; and the rules that place it, keep it on a screen and
// fit the live text's tail into two lines. PreviewHUD (ui/) names these records as its own.
namespace PreviewHUDGeometry {

enum class Position { bottomCenter, topCenter, nearCursor, nearCaret, custom };
std::optional<Position> position(std::string_view rawValue);
std::string_view rawValue(Position position);

struct Style {
    enum class Background { glass, solid };
    double cornerRadius = 14;
    bool border = false;
    bool shadow = true;
    Background background = Background::glass;
    RGBAColor backgroundColor = HUDColor::black;
    RGBAColor textColor = HUDColor::white;
    RGBAColor borderColor = HUDColor::white;
    bool operator==(const Style&) const = default;

    static Style fromConfig(const Config& config);
};

// What the listening panel's status line shows.
struct Status {
    enum class Kind { recording, processing, formatting, translating, working, done, warning };
    Kind kind = Kind::recording;
    std::string text;  // working, done, warning
    bool operator==(const Status&) const = default;
};

struct Metrics {
    double scale = 1;
    bool operator==(const Metrics&) const = default;
};

struct Appearance {
    Position position = Position::bottomCenter;
    std::optional<HUDPoint> custom;
    std::optional<HUDSize> box;  // none: the automatic size
    double opacity = 0.8;
    double scale = 1;
    Style style;
    bool operator==(const Appearance&) const = default;

    static Appearance fromConfig(const Config& config);
};

// The mark of an unset custom origin in the settings.
inline constexpr double unsetOrigin = -1000000;

// Keeps a box of `size` at `origin` inside `rect` (pinned to the left or bottom edge when larger).
HUDPoint clamp(HUDPoint origin, HUDSize size, const Rect& rect);

// The screens as the window system lists them: frame and visible frame.
struct Screen {
    Rect frame;
    Rect visibleFrame;
};
// The index of the screen the panel goes to; `main` is the main screen's index, if any.
std::optional<size_t> screen(const Appearance& appearance, HUDPoint cursor, const std::optional<Rect>& caret,
                             const std::vector<Screen>& screens, std::optional<size_t> main);

// The panel's size in the visible frame; `twoLineHeight` is L(s), the face's height with two lines.
HUDSize size(const Appearance& appearance, const Rect& visibleFrame, double twoLineHeight);
// L(s) from the measured height of two lines of text at scale s.
double twoLineHeight(double measuredTextHeight, double scale);

// The panel's origin by its position (before the final clamp into the visible frame).
HUDPoint origin(const Appearance& appearance, HUDSize size, const Rect& visibleFrame, HUDPoint cursor,
                const std::optional<Rect>& caret, double scale);
// The whole placement: the origin above clamped into the visible frame.
HUDPoint placedOrigin(const Appearance& appearance, HUDSize size, const Rect& visibleFrame, HUDPoint cursor,
                      const std::optional<Rect>& caret, double scale);

// The width the live text may take in a panel `panelWidth` wide.
inline double textWidth(double panelWidth, double scale) { return panelWidth - 2 * HUDGeometry::scaled(24, scale) - 4; }

// The live text as the panel shows it: line feeds as spaces, trimmed.
std::u32string normalizedText(std::u32string_view text);
// The longest tail of `text` that `fits`: the whole text, else "…", WORD JOINER and the last
// characters (found by halving, so a long text costs a few dozen measurements), else "…" alone.
// Empty for an empty text or a width of 0 or less. `longest` is a length no tail can fit at (more
// characters than two lines hold); a long text is then measured only at that length and below.
std::u32string tail(std::u32string_view text, double width, const std::function<bool(const std::u32string&)>& fits,
                    size_t longest = SIZE_MAX);
// How many leading characters of the shown tail are settled, for the full text and its settled count.
int settledCount(std::u32string_view shown, std::u32string_view full, int settled);

inline constexpr char32_t ellipsis = U'\u2026';
inline constexpr char32_t wordJoiner = U'\u2060';

}  // namespace PreviewHUDGeometry
}  // namespace varnoli
