/*
 * Draws the menu bar icon as vector shapes in a square of 18 units with y up, then renders it to
 * images and an icon. draw maps that square onto the target rectangle, picks the shape for the
 * style and, for a warning, cuts a hole in it and sets a badge there. Marks and the glyph are
 * built at their own size and brought to theirs by fit. The ink colour travels in the painter's
 * pen, so a caller sets the pen before draw, as image does.
 */
#include "tebrin/Dictation/HUD/ui/MenuBarIcon.h"

#include "tebrin/Settings/Config.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>
#include <vector>

namespace varnoli::MenuBarIcon {

namespace {

constexpr double pi = std::numbers::pi;
// Bars are laid out on 11 steps across the 18 units, so the middle one, at 5.5 steps, stands at 9.
constexpr double grid = 18.0 / 11.0;
constexpr double barX[5] = {1.75 * grid, 3.625 * grid, 5.5 * grid, 7.375 * grid, 9.25 * grid};
constexpr double barH[5] = {1.5 * grid, 5 * grid, 7.5 * grid, 5 * grid, 1.5 * grid};
// The mark character (the product's initial).
const char16_t markCharacter[] = u"V";

struct Stroke {
    QPainterPath path;
    double width;
};
struct Mark {
    std::vector<QPainterPath> fills;
    std::vector<Stroke> strokes;
    // Strokes are widened with the same caps and joins drawMark uses, so the box covers what is
    // really painted. The bare paths would give a smaller box, and fit would make the mark too
    // large.
    QRectF ink() const {
        QRectF box;
        for (const auto& fill : fills) box = box.united(fill.boundingRect());
        for (const auto& stroke : strokes) {
            QPainterPathStroker stroker;
            stroker.setWidth(stroke.width);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            stroker.setMiterLimit(10);
            box = box.united(stroker.createStroke(stroke.path).boundingRect());
        }
        return box;
    }
};

// An arc in y-up units: points from angle a0 to a1 (radians, counter-clockwise when a1 > a0).
void addArc(QPainterPath& path, QPointF c, double r, double a0, double a1, bool moveFirst) {
    // The curve is made of 48 straight pieces; for a half circle each turns by 3.75 degrees.
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * i / steps;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // Without moveFirst the arc goes on from the path's current point, joined by a line.
        if (i == 0 && moveFirst) path.moveTo(p);
        else path.lineTo(p);
    }
}

// The arc of radius r tangent to the lines from the current point to p1 and from p1 to p2.
void addTangentArc(QPainterPath& path, QPointF p1, QPointF p2, double r) {
    // The current point and p2 must both differ from p1, and the three must not lie on one line,
    // as the divisions below need lengths and angles above zero. For the bubble's first corner,
    // from (1.6, 9.4) round (1.6, 16.4) towards (16.4, 16.4) with r = 3.6, the angle is 90 degrees
    // and d is 3.6. The arc then runs from (1.6, 12.8) to (5.2, 16.4) about (5.2, 12.8).
    const QPointF p0 = path.currentPosition();
    auto unit = [](QPointF v) { return v / std::hypot(v.x(), v.y()); };
    const QPointF u = unit(p0 - p1), v = unit(p2 - p1);
    // Rounding can push the product slightly past 1 or −1, where acos gives NaN; the clamp
    // prevents that.
    const double angle = std::acos(std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0));
    const double d = r / std::tan(angle / 2);
    const QPointF t1 = p1 + u * d, t2 = p1 + v * d;
    const QPointF c = p1 + unit(u + v) * (r / std::sin(angle / 2));
    path.lineTo(t1);
    double a0 = std::atan2(t1.y() - c.y(), t1.x() - c.x()), a1 = std::atan2(t2.y() - c.y(), t2.x() - c.x());
    // The shorter way round.
    while (a1 - a0 > pi) a1 -= 2 * pi;
    while (a0 - a1 > pi) a1 += 2 * pi;
    addArc(path, c, r, a0, a1, false);
}

Mark micMark() {
    Mark mark;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(6, 6.6, 6, 9.6), 3, 3);
    mark.fills.push_back(capsule);
    QPainterPath cradle;
    // From pi to 2·pi the arc passes below its centre, since y points up. Its lowest point is (9,
    // 4), where the stem starts.
    addArc(cradle, {9, 9}, 5, pi, 2 * pi, true);
    QPainterPath stem;
    stem.moveTo(9, 4);
    stem.lineTo(9, 1.7);
    mark.strokes = {{cradle, 1.9}, {stem, 1.9}};
    return mark;
}

Mark speechMark() {
    QPainterPath bubble;
    bubble.moveTo(1.6, 9.4);
    addTangentArc(bubble, {1.6, 16.4}, {16.4, 16.4}, 3.6);
    addTangentArc(bubble, {16.4, 16.4}, {16.4, 5.8}, 3.6);
    addTangentArc(bubble, {16.4, 5.8}, {1.6, 5.8}, 3.6);
    // These three points form the tail below the bottom edge. The last corner's arc starts at x =
    // 1.6 + 3.6 = 5.2, so the tail has to end at 5.2 or more, or the outline would double back.
    bubble.lineTo(7.7, 5.8);
    bubble.lineTo(3.3, 1.7);
    bubble.lineTo(5.3, 5.8);
    addTangentArc(bubble, {1.6, 5.8}, {1.6, 16.4}, 3.6);
    bubble.closeSubpath();
    Mark mark;
    mark.strokes = {{bubble, 1.9}};
    return mark;
}

QPainterPath waves() {
    QPainterPath path;
    const double a = 0.6632251;
    addArc(path, {12.4, 4.6}, 3, -a, a, true);
    addArc(path, {12.4, 4.6}, 5.2, -a, a, true);
    return path;
}

// Clips to the square less the cut-outs (even-odd), when there are any.
void clipOut(QPainter& painter, const std::vector<QPainterPath>& cutOuts) {
    if (cutOuts.empty()) return;
    QPainterPath clip;
    // A point in the square and in one cut-out is enclosed twice, which even-odd counts as
    // outside. Cut-outs must not overlap, because a point in two of them would be drawn again.
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(QRectF(0, 0, 18, 18));
    for (const auto& cut : cutOuts) clip.addPath(cut);
    painter.setClipPath(clip);
}

void drawMark(QPainter& painter, const Mark& mark, double size, QPointF center, const QColor& ink) {
    auto transform = fit(mark.ink(), size, center);
    if (!transform) return;
    painter.save();
    // Combined with the painter's present transform, so the mark stays in the icon's square; the
    // pen widths are scaled along with it.
    painter.setTransform(*transform, true);
    for (QPainterPath fill : mark.fills) {
        fill.setFillRule(Qt::WindingFill);
        painter.fillPath(fill, ink);
    }
    for (const auto& stroke : mark.strokes) {
        painter.strokePath(stroke.path, QPen(ink, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.restore();
}

void drawGlyph(QPainter& painter, double size, QPointF center, const QColor& ink) {
    if (!outline()) return;
    auto transform = fit(outline()->boundingRect(), size, center);
    if (!transform) return;
    // The path is mapped instead of the painter, so the pen's 0.22 stays in icon units and does
    // not shrink with the large glyph.
    QPainterPath glyph = transform->map(*outline());
    glyph.setFillRule(Qt::WindingFill);
    painter.fillPath(glyph, ink);
    painter.strokePath(glyph, QPen(ink, 0.22, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
}

}  // namespace

Style style(std::string_view value) {
    const std::string normalized = Config::normalizeMenuBarIconStyle(value);
    if (normalized == "mic") return Style::mic;
    if (normalized == "speech") return Style::speech;
    if (normalized == "voice") return Style::plain;
    // Anything else becomes bars; wave is not reached from a setting's value here.
    return Style::bars;
}

std::optional<QTransform> fit(const QRectF& ink, double size, QPointF center) {
    // Written as a negation so that NaN is turned away along with empty boxes, which would divide
    // by zero.
    if (!(ink.width() > 0) || !(ink.height() > 0)) return std::nullopt;
    // The longer side gets the wanted size: ink of 10 by 20 and size 14 give a scale of 0.7 and a
    // shape of 7 by 14. The calls below act on a point in reverse order: centre to the origin,
    // scale, then move to the target.
    const double scale = size / std::max(ink.width(), ink.height());
    QTransform t;
    t.translate(center.x(), center.y());
    t.scale(scale, scale);
    t.translate(-ink.center().x(), -ink.center().y());
    return t;
}

const std::optional<QPainterPath>& outline() {
    // Worked out once, at the first call, and kept even when there is no outline. Fonts need the
    // application object, so that call must come after it exists.
    static const std::optional<QPainterPath> path = []() -> std::optional<QPainterPath> {
        QFont font("Hiragino Sans");
        font.setWeight(QFont::DemiBold);
        if (!QFontDatabase::families().contains("Hiragino Sans")) {
            font = QFont();
            font.setWeight(QFont::DemiBold);
        }
        // Set after the font may have been replaced, or the size would be lost. The number affects
        // only precision, as fit scales the outline anyway.
        font.setPixelSize(100);
        QPainterPath glyph;
        glyph.addText(0, 0, font, QString::fromUtf16(markCharacter));
        if (glyph.isEmpty()) return std::nullopt;
        // Glyphs are laid out with y down; the icon's grid has y up.
        return QTransform::fromScale(1, -1).map(glyph);
    }();
    return path;
}

void draw(QPainter& painter, State state, Style style, const QRectF& rect) {
    const QColor ink = painter.pen().color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The 18-unit square with y up.
    painter.translate(rect.left(), rect.bottom());
    // The negative factor turns y up: in a rectangle of 36 by 36, the point (9, 18) lands at (18,
    // 0).
    painter.scale(rect.width() / 18, -rect.height() / 18);
    std::vector<QPainterPath> cutOuts;
    if (state == State::warning) {
        QPainterPath ring;
        // Shares its centre, 14.85, with the badge below but is 6.4 wide against 4.9, which leaves
        // a clear rim of 0.75 around the badge.
        ring.addEllipse(QRectF(11.65, 11.65, 6.4, 6.4));
        cutOuts.push_back(ring);
    }
    painter.save();
    switch (style) {
    case Style::mic:
        clipOut(painter, cutOuts);
        drawMark(painter, micMark(), 14, {8.6, 8.7}, ink);
        break;
    case Style::speech:
        clipOut(painter, cutOuts);
        drawMark(painter, speechMark(), 13.2, {8.4, 8.6}, ink);
        break;
    case Style::bars: {
        clipOut(painter, cutOuts);
        QPainterPath bars;
        for (int i = 0; i < 5; ++i) {
            bars.moveTo(barX[i], 9 - barH[i] / 2);
            bars.lineTo(barX[i], 9 + barH[i] / 2);
        }
        painter.strokePath(bars, QPen(ink, grid, Qt::SolidLine, Qt::RoundCap));
        break;
    }
    case Style::plain:
        clipOut(painter, cutOuts);
        drawGlyph(painter, 13.2, {8.5, 8.3}, ink);
        break;
    case Style::wave: {
        QPainterPathStroker widened;
        widened.setWidth(2.75);
        widened.setCapStyle(Qt::RoundCap);
        widened.setJoinStyle(Qt::RoundJoin);
        widened.setMiterLimit(10);
        cutOuts.push_back(widened.createStroke(waves()));
        clipOut(painter, cutOuts);
        drawGlyph(painter, 12, {7.2, 9.8}, ink);
        // The waves lie inside their own cut-out, so the clip has to be off before they are drawn.
        painter.setClipping(false);
        painter.strokePath(waves(), QPen(ink, 1.25, Qt::SolidLine, Qt::RoundCap));
        break;
    }
    }
    // Drops the clip, which would otherwise hide the badge drawn in the hole.
    painter.restore();
    if (state == State::warning) {
        QPainterPath badge;
        // Even-odd turns the bar and the dot inside the disc into holes, so the exclamation mark
        // shows the background.
        badge.setFillRule(Qt::OddEvenFill);
        badge.addEllipse(QRectF(12.4, 12.4, 4.9, 4.9));
        badge.addRoundedRect(QRectF(14.45, 14.7, 0.8, 2.4), 0.4, 0.4);
        badge.addEllipse(QRectF(14.39, 12.94, 0.92, 0.92));
        painter.fillPath(badge, ink);
    }
    painter.restore();
}

QImage image(State state, Style style, const QColor& ink, int pixels) {
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(ink);
    draw(painter, state, style, QRectF(0, 0, pixels, pixels));
    painter.end();
    return picture;
}

QIcon icon(State state, Style style, const QColor& ink) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image(state, style, ink, 18)));
    QPixmap sharp = QPixmap::fromImage(image(state, style, ink, 36));
    // The 36 pixel picture counts as 18 by 18 points, so dense screens get more detail at the same
    // size.
    sharp.setDevicePixelRatio(2);
    icon.addPixmap(sharp);
    return icon;
}

}  // namespace varnoli::MenuBarIcon
