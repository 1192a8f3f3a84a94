/*
 * Paints and measures the assistant's buttons, links, pills and switch, leaving clicks, focus and
 * checked state to Qt's button classes. Colours are resolved in each paint for the widget's
 * current look. The large button differs in that a child label shows its title, so font and text
 * colour are worked out in one restyle step that must run again after a change of title, style,
 * enabled state or palette. The raised faces and the switch's knob share one helper that fakes a
 * soft shadow from a few faint, widened copies of the shape.
 */
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"

#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace varnoli {
namespace {

// Moves each channel the given part of the way and keeps the first colour's alpha: red 0.5 mixed
// 0.2 towards black becomes 0.4.
QColor mixedTowards(const QColor& color, const QColor& towards, double amount) {
    return QColor::fromRgbF(float(color.redF() + (towards.redF() - color.redF()) * amount),
                            float(color.greenF() + (towards.greenF() - color.greenF()) * amount),
                            float(color.blueF() + (towards.blueF() - color.blueF()) * amount), color.alphaF());
}

// Replaces the alpha, it does not scale it; the colour comes in by value, so the caller's stays as
// it was.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// A soft shadow under a shape: the shape drawn a few times, offset and widening, faintly.
void fillWithShadow(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& shadow,
                    double blur, double dy) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // A blur of 1.5 gives two passes, with spreads of 1.5 and 0.75. The minimum of one keeps the
    // divisions below valid for a blur of 0.
    const int steps = std::max(1, int(std::ceil(blur)));
    for (int i = steps; i >= 1; --i) {
        const double spread = blur * i / steps;
        QPainterPath grown = path;
        // Each pass gets an equal share of the alpha, so the shadow is densest near the shape,
        // where the passes overlap, and fades outwards.
        painter.setBrush(withAlpha(shadow, shadow.alphaF() / steps));
        painter.translate(0, dy);
        // The stroke is centred on the outline, so a spread of 1.5 grows the shape by 0.75 on each
        // side; uniting it with the path fills the middle.
        painter.drawPath(QPainterPathStroker(QPen(Qt::black, spread)).createStroke(grown).united(grown));
        // Undoes the offset, which would otherwise add up from pass to pass.
        painter.translate(0, -dy);
    }
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// ---- OnboardingButton ----

OnboardingButton::OnboardingButton(const QString& title, Style style, bool big, std::optional<double> width,
                                   std::function<void()> action, QWidget* parent)
    : DesignPressable(big ? 8 : 6, parent), style_(style), big_(big), fixedWidth_(width) {
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    setDrawsWash(false);
    setFixedHeight(big ? 36 : 28);
    if (width) setFixedWidth(int(std::lround(*width)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    // Last, because it runs restyle, which needs the label and the enabled state in place.
    setTitle(title);
}

void OnboardingButton::setTitle(const QString& title) {
    // The title is kept twice: the button's own text is what the size calculations measure, the
    // label is what shows it.
    setText(title);
    label_->setText(title);
    setAccessibleName(title);
    restyle();
}

void OnboardingButton::setStyle(Style style) {
    style_ = style;
    restyle();
}

// The 16 leaves 8 points on each side. For a width of 100 the limit is 84: with titles 90 wide at
// 13, 87 at 12.5 and 83 at 12, the result is 12. A start at or below 10.5 comes back unchanged.
double OnboardingButton::titleSize(double start, double fixedWidth, const std::function<double(double size)>& widthAt) {
    double size = start;
    while (widthAt(size) > fixedWidth - 16 && size > 10.5) size -= 0.5;
    return size;
}

// Starts from the full size on each run, so a shorter title grows back after a long one had shrunk
// it.
void OnboardingButton::restyle() {
    const QFont::Weight weight = big_ ? QFont::Medium : QFont::Normal;
    double size = big_ ? 14 : 13;
    if (fixedWidth_)
        size = titleSize(size, *fixedWidth_, [&](double s) {
            return QFontMetricsF(HomeKit::font(s, weight)).horizontalAdvance(text());
        });
    const QFont font = HomeKit::font(size, weight);
    label_->setFont(font);
    setFont(font);
    // Disabled is tested first, as in paintEvent, so text and face agree for both styles.
    const QColor color = !isEnabled()                  ? OnboardingColor::offText().resolve(*this)
                         : style_ == Style::bordered ? OnboardingColor::text().resolve(*this)
                                                       : QColor(Qt::white);
    // The label gets a resolved colour, which does not follow the look by itself; changeEvent
    // brings it up to date.
    HomeKit::setTextColor(*label_, color);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    label_->setGeometry(rect());
    updateGeometry();
    update();
}

QSize OnboardingButton::sizeHint() const {
    const int height = big_ ? 36 : 28;
    if (fixedWidth_) return {int(std::lround(*fixedWidth_)), height};
    const double labelWidth = std::ceil(QFontMetricsF(label_->font()).horizontalAdvance(text()));
    // A title 60.2 wide counts as 61 and gives 89, or 109 on a big button.
    return {int(labelWidth) + (big_ ? 48 : 28), height};
}

void OnboardingButton::hoverChanged() {
    DesignPressable::hoverChanged();
    update();
}

void OnboardingButton::changeEvent(QEvent* event) {
    DesignPressable::changeEvent(event);
    // Font changes are left out on purpose of the condition: restyle sets the font itself and
    // would be entered again from its own event.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) restyle();
}

void OnboardingButton::paintEvent(QPaintEvent* event) {
    // Keeps the label over the whole button after a resize, for which there is no handler here.
    label_->setGeometry(rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius());
    if (!isEnabled()) {
        painter.setBrush(OnboardingColor::offFill().resolve(*this));
        painter.setPen(QPen(OnboardingColor::offEdge().resolve(*this), 0.5));
        painter.drawPath(path);
    } else if (style_ == Style::bordered) {
        fillWithShadow(painter, path, OnboardingColor::button().resolve(*this), QColor(0, 0, 0, 26), 1.5, 0.5);
        // The wash goes over the face but under the outline drawn next, and a press outweighs
        // hovering.
        if (isDown() || hovering()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(OnboardingColor::text().resolve(*this), isDown() ? 0.1 : 0.04));
            painter.drawPath(path);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(OnboardingColor::buttonEdge().resolve(*this), 0.5));
        painter.drawPath(path);
    } else {
        QColor color = OnboardingColor::brand().resolve(*this);
        if (isDown()) color = mixedTowards(color, Qt::black, 0.2);
        else if (hovering()) color = mixedTowards(color, Qt::white, 0.1);
        fillWithShadow(painter, path, color, QColor(40, 20, 120, 77), 1, 0.5);
    }
    // Qt allows one active painter on a widget, so this one must end before the base class paints.
    painter.end();
    DesignPressable::paintEvent(event);
}

// ---- OnboardingLink ----

OnboardingLink::OnboardingLink(const QString& text, const DynamicColor& color, double size, bool underlined,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected once and reading action_ at the time of the click, so setAction can swap the
    // action without a second connection. An empty action makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    setAction(std::move(action));
    setText(text, color, size, underlined);
}

void OnboardingLink::setText(const QString& text, const DynamicColor& color, double size, bool underlined) {
    color_ = color;
    underlined_ = underlined;
    // Qualified because the four-argument setText hides the base class's.
    QAbstractButton::setText(text);
    setFont(HomeKit::font(size));
    updateGeometry();
    update();
}

void OnboardingLink::setAction(std::function<void()> action) { action_ = std::move(action); }

QSize OnboardingLink::sizeHint() const {
    QFontMetricsF metrics(font());
    // The 2 extra points match the one-point margin left and right in paintEvent.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height()))};
}

void OnboardingLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    QColor color = color_.resolve(*this);
    if (isDown()) color.setAlphaF(color.alphaF() * 0.6f);
    painter.setPen(color);
    painter.drawText(QRectF(rect()).adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (underlined_) {
        QFontMetricsF metrics(font());
        // The first part is the baseline of vertically centred text. With a height of 16, ascent
        // 12 and descent 4 it is 12, and an underline position of 1 puts the line at 13.
        const double y = (height() + metrics.ascent() - metrics.descent()) / 2 + metrics.underlinePos();
        painter.setPen(QPen(OnboardingColor::tertiary().resolve(*this), 1));
        painter.drawLine(QPointF(1, y), QPointF(1 + metrics.horizontalAdvance(text()), y));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// ---- PillButton ----

PillButton::PillButton(const QString& title, Style style, double height, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), style_(style), pillHeight_(height) {
    setText(title);
    setFont(HomeKit::font(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// A repaint is enough: font and size do not depend on the style.
void PillButton::setStyle(Style style) {
    style_ = style;
    update();
}

QSize PillButton::sizeHint() const {
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 28, int(std::lround(pillHeight_))};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
    QColor textColor;
    if (!isEnabled()) {
        painter.fillPath(path, OnboardingColor::offFill().resolve(*this));
        textColor = OnboardingColor::offText().resolve(*this);
    } else if (style_ == Style::primary) {
        painter.fillPath(path, OnboardingColor::brand().resolve(*this));
        textColor = Qt::white;
    } else {
        painter.fillPath(path, OnboardingColor::button().resolve(*this));
        painter.strokePath(path, QPen(OnboardingColor::buttonEdge().resolve(*this), 0.5));
        textColor = OnboardingColor::text().resolve(*this);
    }
    if (isDown()) painter.fillPath(path, QColor(0, 0, 0, 31));
    painter.setPen(textColor);
    painter.setFont(font());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

// ---- OnboardingSwitch ----

OnboardingSwitch::OnboardingSwitch(QWidget* parent) : QCheckBox(parent) {
    setFixedSize(34, 20);
    setCursor(Qt::PointingHandCursor);
}

// A check box normally reacts on its indicator and label; here the whole track takes the click.
bool OnboardingSwitch::hitButton(const QPoint& point) const { return rect().contains(point); }

void OnboardingSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const bool on = isChecked();
    QColor track = on ? OnboardingColor::brand().resolve(*this) : OnboardingColor::switchOff().resolve(*this);
    // A disabled track looks the same on and off, so only the knob's side still tells the state.
    if (!isEnabled()) track = withAlpha(OnboardingColor::text().resolve(*this), 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), h / 2, h / 2);
    const double d = h - 4;
    // At a height of 20 the knob is 16 wide and sits at 2 when off and at 16 when on, which leaves
    // 2 points to the right edge.
    const double x = on ? width() - d - 2 : 2;
    QPainterPath knob;
    knob.addEllipse(QRectF(x, 2, d, d));
    fillWithShadow(painter, knob, Qt::white, QColor(0, 0, 0, 77), 1.5, 0.5);
}

}  // namespace varnoli
