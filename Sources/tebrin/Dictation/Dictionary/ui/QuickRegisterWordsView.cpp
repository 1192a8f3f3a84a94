#include "tebrin/Dictation/Dictionary/ui/QuickRegisterWordsView.h"

#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

namespace Palette = QuickRegisterPalette;

// A line feed is measured and drawn as a space: the strip's lines break only by width.
QString shownText(const std::string& text) { return QString::fromStdString(text).replace('\n', ' '); }

bool inSpan(const std::optional<QuickRegister::Span>& span, size_t index) {
    return span && span->first <= index && index <= span->last;
}

// The strip reads as static text on the accessibility bus, named by the dictation. It has no meta
// object of its own: Qt asks for it by its base's class name.
QAccessibleInterface* wordsStripAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    if (auto* strip = dynamic_cast<QuickRegisterWordsView*>(object))
        return new QAccessibleWidget(strip, QAccessible::StaticText);
    return nullptr;
}

}  // namespace

QuickRegisterWordsView::QuickRegisterWordsView(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(wordsStripAccessible);
        return true;
    }();
    (void)installed;
    setObjectName("quickRegisterWords");
    resize(0, 28);
}

QFont QuickRegisterWordsView::font() { return Palette::font(14); }

std::vector<QRectF> QuickRegisterWordsView::layout(const std::vector<QuickRegister::Segment>& segments, double width) {
    const QFontMetricsF metrics(font());
    std::vector<QRectF> rects;
    rects.reserve(segments.size());
    double x = 3, y = 3;
    for (const QuickRegister::Segment& segment : segments) {
        const double measured = std::ceil(metrics.horizontalAdvance(shownText(segment.text)));
        const double w = std::min(measured + (segment.isWord ? 8 : 1), width - 6);
        if (x > 3 && x + w > width - 3) {
            y += 28;
            x = 3;
        }
        rects.emplace_back(x, y, w, 24);
        x += w + (segment.isWord ? 1 : 0);
    }
    return rects;
}

void QuickRegisterWordsView::update(std::vector<QuickRegister::Segment> newSegments,
                                    std::optional<QuickRegister::Span> newSpan, std::optional<size_t> newCursor,
                                    std::set<size_t> newSuspects, double width) {
    segments = std::move(newSegments);
    span = newSpan;
    cursor = newCursor;
    suspects = std::move(newSuspects);
    rects = layout(segments, width);
    double bottom = 0;
    QString label;
    for (const QRectF& rect : rects) bottom = std::max(bottom, rect.bottom());
    for (const QuickRegister::Segment& segment : segments) label += QString::fromStdString(segment.text);
    resize(int(std::lround(width)), int(std::lround(std::max(bottom + 3, 28.0))));
    setMinimumSize(size());
    setAccessibleName(label);
    update();
}

void QuickRegisterWordsView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QColor selection = Palette::selection().resolve(*this);
    for (size_t i = 0; i < segments.size() && i < rects.size(); ++i) {
        const QRectF r = rects[i];
        if (!r.adjusted(-4, -4, 4, 4).intersects(QRectF(event->rect()))) continue;
        const QuickRegister::Segment& segment = segments[i];
        const bool picked = segment.isWord && inSpan(span, i);
        if (picked) {
            QPainterPath chip;
            chip.addRoundedRect(r, 6, 6);
            painter.fillPath(chip, selection);
        }
        if (segment.isWord && cursor == i) {
            QColor ring = selection;
            ring.setAlphaF(picked ? 0.35f : 0.55f);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(-1.5, -1.5, 1.5, 1.5), 7, 7);
        }
        const double inset = segment.isWord ? 4 : 0.5;
        const double height = metrics.height();
        const QRectF textRect(r.left() + inset, r.center().y() - height / 2, r.width() - 2 * inset, height);
        const DynamicColor& color = !segment.isWord ? Palette::muted() : picked ? Palette::selectionInk() : Palette::ink();
        painter.setPen(color.resolve(*this));
        const QString text = metrics.elidedText(shownText(segment.text), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, (segment.isWord ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text);
        if (segment.isWord && suspects.contains(i)) {
            QPen dashes((picked ? Palette::selectionInk() : Palette::warn()).resolve(*this), 2);
            dashes.setDashPattern({1.0, 1.25});  // in pen widths: 2 on, 2.5 off
            dashes.setDashOffset(0);
            painter.setPen(dashes);
            painter.drawLine(QPointF(r.left() + 3, r.bottom() - 2.5), QPointF(r.right() - 3, r.bottom() - 2.5));
        }
    }
}

void QuickRegisterWordsView::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    for (size_t i = 0; i < rects.size() && i < segments.size(); ++i) {
        if (!rects[i].contains(point)) continue;
        if (segments[i].isWord && onPick) onPick(i, event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    event->ignore();
}

}  // namespace varnoli
