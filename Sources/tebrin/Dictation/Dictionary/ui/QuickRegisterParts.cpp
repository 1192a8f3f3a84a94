/*
 * Draws the panel's small widgets: labels, key caps, links, check boxes and rounded boxes. Key
 * caps, links and boxes resolve their colours at each paint, while a label keeps its resolved
 * colour in its palette and has to renew it when the palette changes. Size hints measure with the
 * same font and text as the painting, so the room asked for matches what is drawn.
 */
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterParts.h"

#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace varnoli {

namespace Palette = QuickRegisterPalette;

QuickRegisterLabel::QuickRegisterLabel(const DynamicColor& color, const QFont& font, QWidget* parent)
    : QLabel(parent), color_(color) {
    setFont(font);
    setTextInteractionFlags(Qt::NoTextInteraction);
    applyColor();
}

void QuickRegisterLabel::setColor(const DynamicColor& color) {
    color_ = color;
    applyColor();
}

void QuickRegisterLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColor();
}

// Only the text colour is the label's own: the window colour it is resolved against still comes
// from the window, so a change of appearance reaches it.
void QuickRegisterLabel::applyColor() {
    const QColor wanted = color_.resolve(*this);
    // setPalette() sends another PaletteChange, which comes back here through changeEvent();
    // stopping once the colour matches ends that loop.
    if (palette().color(QPalette::WindowText) == wanted) return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, wanted);
    setPalette(own);
}

QuickRegisterKeyCap::QuickRegisterKeyCap(const QString& caption, QWidget* parent)
    : QWidget(parent), text{{caption, Palette::font(10.5, QFont::Medium), Palette::ink()}} {}

// The floor of 18 keeps short captions from giving thin caps: a title 6 wide gives 18, one 20 wide
// gives 30.
QSize QuickRegisterKeyCap::sizeHint() const {
    const QSize title = QuickRegisterPill::titleSize(text);
    return {std::max(title.width() + 10, 18), title.height() + 4};
}

void QuickRegisterKeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-wide outline on whole pixels, so at 100 % scale it is sharp
    // and not cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, Palette::button().resolve(*this));
    painter.setPen(QPen(Palette::buttonLine().resolve(*this), 1));
    painter.drawPath(path);
    QuickRegisterPill::drawTitle(painter, *this, text, QRectF(rect()), 1);
}

QuickRegisterLink::QuickRegisterLink(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // onPress is looked up at each click, so it can be set after construction, replaced, or left
    // empty.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPress) onPress();
    });
}

// Hides QWidget::font(), so sizeHint() and paintEvent() use this font whatever setFont() was
// given.
QFont QuickRegisterLink::font() { return Palette::font(12); }

QSize QuickRegisterLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4};
}

void QuickRegisterLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont title = font();
    title.setUnderline(hovering);
    painter.setFont(title);
    painter.setPen(Palette::link().resolve(*this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void QuickRegisterLink::enterEvent(QEnterEvent* event) {
    hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuickRegisterLink::leaveEvent(QEvent* event) {
    hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Height for width lets a layout ask how tall the wrapped title is; the Minimum policy lets it
// give more height than the hint, but not less.
QuickRegisterCheckBox::QuickRegisterCheckBox(QWidget* parent) : QCheckBox(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize QuickRegisterCheckBox::indicator() const {
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
}

QRect QuickRegisterCheckBox::titleRect(int width) const {
    const int left = indicator().width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
    // The rectangle is 1 << 20 high so that only the width limits the wrapping, and the height
    // measured is that of the whole title. A width smaller than the indicator and its spacing
    // still leaves 1 pixel for the text.
    const QRect bounds = fontMetrics().boundingRect(QRect(left, 0, std::max(width - left, 1), 1 << 20),
                                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    return {left, 0, std::max(width - left, 1), bounds.height()};
}

int QuickRegisterCheckBox::heightForWidth(int width) const {
    return std::max(indicator().height(), titleRect(width).height());
}

QSize QuickRegisterCheckBox::sizeHint() const {
    // A maximum width set on the check box is taken as its wrapping width; QWIDGETSIZE_MAX means
    // none was set, and 532 is used.
    const int width = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 532;
    return {width, heightForWidth(width)};
}

QSize QuickRegisterCheckBox::minimumSizeHint() const {
    // Measured at the current width, so the minimum height follows the wrapping after a resize.
    return {indicator().width(), heightForWidth(std::max(width(), indicator().width()))};
}

void QuickRegisterCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect title = titleRect(width());
    // The box stands beside the first line of the title.
    const QSize box = indicator();
    const int firstLine = fontMetrics().height();
    option.rect = QRect(0, std::max(0, (std::min(firstLine, height()) - box.height()) / 2), box.width(), box.height());
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = title.adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QuickRegisterBox::QuickRegisterBox(std::optional<DynamicColor> boxFill, std::optional<DynamicColor> boxLine,
                                   double boxRadius, QWidget* parent)
    : QWidget(parent), fill(std::move(boxFill)), line(std::move(boxLine)), radius(boxRadius) {}

void QuickRegisterBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The fill goes first so that the outline lies on top of it; an empty optional leaves its part
    // undrawn.
    if (fill) painter.fillPath(path, fill->resolve(*this));
    if (line) {
        painter.setPen(QPen(line->resolve(*this), 1));
        painter.drawPath(path);
    }
}

}  // namespace varnoli
