/*
 * Draws the voice key as violet caps and builds sentence lines with small key chips in them. In
 * the key view, the setters store the key, the pressed state and the badge and ask for a repaint;
 * paintEvent then works out the cap frames and draws halos, caps and badge from that state, in
 * that order. The view is larger than the key area, so all drawing is placed from its centre. For
 * the inline key, sentence() splits a template into pieces and line() turns those into a row of
 * widgets.
 */
#include "tebrin/Home/ui/HomeKeyFrameView.h"

#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeColor.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/Settings/Config.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

constexpr double capGap = 6;
// A fixed colour, the same in both looks, unlike the HomeColor pairs.
const QColor pressedTop(111, 97, 230);

QPainterPath capPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A soft shadow: the shape filled a few times, growing and fading.
void softShadow(QPainter& painter, const QPainterPath& path, QColor color, double blur, QPointF offset) {
    const int steps = 6;
    // Read before the loop, which overwrites the colour's alpha on each round.
    const float alpha = color.alphaF();
    // Goes from the widest shape to the tightest. A blur of 22 grows the shape by 11 at first and
    // by about 1.8 at last; the layers overlap, so the shadow is densest next to the shape.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps / 2;
        QPainterPathStroker stroker;
        // A stroke is centred on the outline, so a width of twice `grow` reaches `grow` outwards.
        stroker.setWidth(grow * 2);
        stroker.setJoinStyle(Qt::RoundJoin);
        color.setAlphaF(alpha / float(steps));
        painter.fillPath((stroker.createStroke(path) + path).translated(offset), color);
    }
}

}  // namespace

// Starts at 180 + 2 × 26 = 232 by 112 + 2 × 26 = 164, with the label for an empty key.
HomeKeyFrameView::HomeKeyFrameView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // a picture: its bleed must not take clicks
    resize(sizeHint());
    renewLabel();
}

// A frame at (100, 50) of 180 × 112 gives a view at (74, 24) of 232 × 164.
void HomeKeyFrameView::setFrame(const QRect& frame) { setGeometry(frame.adjusted(-bleed, -bleed, bleed, bleed)); }

void HomeKeyFrameView::renewLabel() {
    const QString label = key_.faces.empty()
                              ? QString::fromStdString(L10n::localized("home.key.none.a11y"))
                              : QString::fromStdString(L10n::localized("home.key.a11y", {key_.label}));
    setAccessibleName(label);
    DesignParts::readAsOne(this, label, QAccessible::Graphic);
}

// Counts a redraw even when the same key is set again; setDown and setBadge return early on an
// unchanged value.
void HomeKeyFrameView::setKey(const HomeVoiceKey& key) {
    key_ = key;
    renewLabel();
    ++redraws_;
    update();
}

void HomeKeyFrameView::setDown(bool down) {
    if (down == down_) return;
    down_ = down;
    ++redraws_;
    update();
}

void HomeKeyFrameView::setBadge(const std::optional<QString>& badge) {
    if (badge == badge_) return;
    badge_ = badge;
    ++redraws_;
    update();
}

// A single cap is 112 wide. Several share areaWidth less the gaps, in whole pixels and at most 56:
// three get floor((180 - 12) / 3) = 56, four get floor((180 - 18) / 4) = 40 and span 178 in all.
// `area` supplies just the centre.
std::vector<QRectF> HomeKeyFrameView::capFrames(size_t n, const QRectF& area) {
    if (n == 0) return {};
    if (n == 1) return {QRectF(area.center().x() - 56, area.center().y() - 56, 112, 112)};
    const double side = std::min(std::floor((areaWidth - capGap * double(n - 1)) / double(n)), 56.0);
    const double left = area.center().x() - (capGap * double(n - 1) + double(n) * side) / 2;
    std::vector<QRectF> frames;
    for (size_t i = 0; i < n; ++i)
        frames.emplace_back(left + double(i) * (side + capGap), area.center().y() - side / 2, side, side);
    return frames;
}

// The big cap has its own radius; the others scale from 9 at a width of 56, so 40 gives about 6.4,
// and narrow ones stop at 6. The threshold sits just under 112 to absorb rounding.
double HomeKeyFrameView::capRadius(double width) { return width >= 111.5 ? 13 : std::max(width * 9 / 56, 6.0); }

// A start size that fits comes back unchanged. From 18 the steps can go down to 6.5 and no
// further, because the next would be 6; the text may then still be wider than the limit.
double HomeKeyFrameView::fittedSize(double start, double limit, const std::function<double(double)>& widthAt) {
    double size = start;
    while (widthAt(size) > limit && size - 0.5 > 6) size -= 0.5;
    return size;
}

void HomeKeyFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(width() / 2.0 - areaWidth / 2, height() / 2.0 - areaHeight / 2, areaWidth, areaHeight);
    if (key_.faces.empty()) {
        drawEmpty(painter);
        return;
    }
    const std::vector<QRectF> frames = capFrames(key_.faces.size(), area);
    // All halos go down before the first cap, otherwise one cap's halo would cover its neighbour.
    // Halos and pressed caps share the same shift of 3.
    if (down_)
        for (const QRectF& frame : frames) drawHalo(painter, frame.translated(0, 3));
    for (size_t i = 0; i < frames.size(); ++i)
        drawCap(painter, key_.faces[i], down_ ? frames[i].translated(0, 3) : frames[i], down_);
    if (badge_) drawBadge(painter, area);
}

// Expects `frame` already lowered by 3 when pressed. The lip then sits 1 below it instead of 4, so
// its lower edge stays where it was (3 + 1 = 4) and the cap's top seems to sink into it.
void HomeKeyFrameView::drawCap(QPainter& painter, const HomeVoiceKey::Face& face, const QRectF& frame, bool pressed) {
    const double w = frame.width(), h = frame.height(), r = capRadius(w);
    const bool big = w >= 111.5;
    const QPainterPath lip = capPath(frame.translated(0, pressed ? 1 : 4), r);
    // The blur of 22 and the drop of 10 are part of the sum behind `bleed`; making either larger
    // without raising `bleed` gets the glow cut off at the widget's edge.
    if (!pressed) softShadow(painter, lip, HomeColor::keyGlow().resolve(*this), 22, {0, 10});
    painter.fillPath(lip, HomeColor::keyLip().resolve(*this));
    const QPainterPath top = capPath(frame, r);
    painter.fillPath(top, pressed ? pressedTop : HomeColor::brand().resolve(*this));
    painter.strokePath(top, QPen(HomeColor::keyOutline().resolve(*this), 0.5));

    // Shrinks the text to the limit first, then asks `place` for its top left corner with the
    // final width and height, so right- and bottom-aligned legends stay in line at any size.
    auto legend = [&](const QString& text, double start, double limit, QColor color, auto place) {
        QFont font = HomeKit::font(start);
        const double size = fittedSize(start, limit, [&](double s) {
            font.setPointSizeF(s * 0.75);  // pixels to points at 96 dpi, fractional
            return QFontMetricsF(font).horizontalAdvance(text);
        });
        font.setPointSizeF(size * 0.75);
        const QFontMetricsF metrics(font);
        const QPointF topLeft = place(metrics.horizontalAdvance(text), metrics.height());
        painter.setFont(font);
        painter.setPen(color);
        // Drawing at a point places the baseline there, so the ascent is added to the top.
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    };
    auto topRight = [&](double textWidth, double) { return QPointF(frame.right() - 0.13 * w - textWidth, frame.top() + 0.09 * h); };
    if (const auto* key = std::get_if<HomeVoiceKey::Key>(&face)) {
        // A key's text starts at 18 on a cap of 56 and at 112 × 18 / 56 × 0.9 = 32.4 on the big
        // one.
        legend(QString::fromStdString(key->text), w * 18 / 56 * (big ? 0.9 : 1), 0.75 * w, Qt::white,
               [&](double, double) { return QPointF(frame.left() + 0.15 * w, frame.top() + 0.1 * h); });
    } else if (std::holds_alternative<HomeVoiceKey::Fn>(face)) {
        // This desktop's voice key carries its own name, not a globe.
        legend(QString::fromStdString(Config::singleKeyGlyph("fn")), w * 22 / 112, 0.8 * w, Qt::white, topRight);
    } else {
        // The two other alternatives are ruled out above, so this get finds a Modifier.
        const auto& modifier = std::get<HomeVoiceKey::Modifier>(face);
        if (!modifier.symbol.empty())
            legend(QString::fromStdString(modifier.symbol), big ? w * 26 / 112 : w * 15 / 56, 0.8 * w, Qt::white, topRight);
        QColor dim(Qt::white);
        dim.setAlphaF(0.78f);
        legend(QString::fromStdString(modifier.word), big ? w * 15 / 112 : w * 9 / 56, 0.8 * w, dim,
               [&](double, double textHeight) { return QPointF(frame.left() + 0.12 * w, frame.bottom() - 0.12 * h - textHeight); });
    }
}

void HomeKeyFrameView::drawHalo(QPainter& painter, const QRectF& frame) {
    const double r = capRadius(frame.width());
    // The dark look gets a soft glow with a solid shape in it, the light look two flat rings.
    if (HomeColor::isDark(*this)) {
        softShadow(painter, capPath(frame, r), QColor(140, 125, 255, 191), 22, {0, 0});
        painter.fillPath(capPath(frame, r), HomeColor::brand().resolve(*this));
        return;
    }
    // The radius grows by as much as the rectangle, which keeps the rings' corners concentric with
    // the cap's.
    painter.fillPath(capPath(frame.adjusted(-16, -16, 16, 16), r + 16), QColor(94, 79, 217, 18));
    painter.fillPath(capPath(frame.adjusted(-7, -7, 7, 7), r + 7), QColor(94, 79, 217, 41));
}

void HomeKeyFrameView::drawEmpty(QPainter& painter) {
    const QRectF square(width() / 2.0 - 56, height() / 2.0 - 56, 112, 112);
    QPen pen(HomeColor::tertiary().resolve(*this), 1.5);
    // Dash lengths count in pen widths: 5 / 1.5 of a 1.5 pen is a dash of 5 pixels, followed by a
    // gap of 4.
    pen.setDashPattern({5 / 1.5, 4 / 1.5});
    painter.setPen(pen);
    // Moving in by half the pen's width keeps the whole stroke inside the square.
    painter.drawRoundedRect(square.adjusted(0.75, 0.75, -0.75, -0.75), 13, 13);
    painter.setFont(HomeKit::font(15, QFont::Medium));
    painter.setPen(HomeColor::secondary().resolve(*this));
    painter.drawText(square, Qt::AlignCenter, QString::fromStdString(L10n::localized("dictation.hotkey.notSet")));
}

// Needs badge_ to be set, which paintEvent checks. The pill ends 2 inside the area's right edge
// and 2 below its bottom; a text 30 wide makes it 46 wide.
void HomeKeyFrameView::drawBadge(QPainter& painter, const QRectF& area) {
    const QFont font = HomeKit::font(13, QFont::DemiBold);
    const double textWidth = std::ceil(QFontMetricsF(font).horizontalAdvance(*badge_));
    const QRectF pill(area.right() - 2 - (textWidth + 16), area.bottom() + 2 - 20, textWidth + 16, 20);
    const QPainterPath path = capPath(pill, 10);
    painter.fillPath(path, HomeColor::card().resolve(*this));
    painter.strokePath(path, QPen(HomeColor::tileEdge().resolve(*this), 0.5));
    painter.setFont(font);
    painter.setPen(HomeColor::ink().resolve(*this));
    painter.drawText(pill, Qt::AlignCenter, *badge_);
}

// ---- HomeInlineKey ----

std::vector<HomeInlineKey::Piece> HomeInlineKey::sentence(const QString& format, const QString& key) {
    // The split yields at least one part, so front() is valid even without a placeholder. "Hold %@
    // to talk" becomes "Hold ", thin space, chip, thin space, " to talk". A template that starts
    // or ends with the placeholder gives an empty piece, which line() skips.
    const QStringList parts = format.split(QStringLiteral("%@"));
    std::vector<Piece> pieces{{false, parts.front()}};
    const QString thin(QChar(0x2009));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        pieces.push_back({false, thin});
        pieces.push_back({true, key});
        pieces.push_back({false, thin});
        pieces.push_back({false, parts[i]});
    }
    return pieces;
}

namespace {

// The chip: the key's text on a small raised key, sized for the line's font.
class HomeKeyChip : public QWidget {
public:
    HomeKeyChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        font_ = HomeKit::font(11.5, QFont::Medium);
        // Set before measuring, since the spacing widens the text.
        font_.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        const double textWidth = std::ceil(QFontMetricsF(font_).horizontalAdvance(text));
        // 6 on each side of the text but at least 22 wide, so a one-letter key still looks like a
        // key: a text of 8 gives 22, not 20.
        setFixedSize(int(std::max(textWidth + 12, 22.0)), 21);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        // Half a pixel lower than the body, so just a thin rim of it shows underneath.
        painter.fillPath(capPath(QRectF(0.5, 1.0, w - 1, 19), 5), HomeColor::keyChipUnder().resolve(*this));
        const QPainterPath body = capPath(QRectF(0.5, 0.5, w - 1, 19), 5);
        painter.fillPath(body, HomeColor::keyChip().resolve(*this));
        painter.strokePath(body, QPen(HomeColor::keyChipEdge().resolve(*this), 0.5));
        painter.setFont(font_);
        painter.setPen(HomeColor::keyChipText().resolve(*this));
        painter.drawText(QRectF(0, 0, w, 20), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
};

}  // namespace

QWidget* HomeInlineKey::line(const std::vector<Piece>& pieces, const QFont& font, const QColor& color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The line is cut at its tail: only the last piece of text gives way, ending in "…".
    const auto last = std::find_if(pieces.rbegin(), pieces.rend(), [](const Piece& p) { return !p.chip && !p.text.isEmpty(); });
    // Has to loop by reference: the tail is recognised below by its address.
    for (const Piece& piece : pieces) {
        if (piece.chip) {
            auto* chip = new HomeKeyChip(piece.text, row);
            chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->addWidget(chip, 0, Qt::AlignVCenter);
        } else if (!piece.text.isEmpty()) {
            auto* label = new HomeTailLabel(piece.text, font, row);
            HomeKit::setTextColor(*label, color);
            // Comparing addresses, not values, matters because pieces can be equal, as the thin
            // spaces are.
            const bool tail = last != pieces.rend() && &piece == &*last;
            // Fixed labels keep the width of their whole text; the tail can shrink, as
            // HomeTailLabel allows a width of 0.
            label->setSizePolicy(tail ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout->addWidget(label, 0, Qt::AlignVCenter);
        }
    }
    // Takes the spare width, so the pieces stay packed to the left.
    layout->addStretch(1);
    QStringList text;
    for (const Piece& piece : pieces) text << piece.text;
    // Joined without a separator, since the pieces carry their own spaces.
    row->setAccessibleName(text.join(QString()));
    return row;
}

}  // namespace varnoli
