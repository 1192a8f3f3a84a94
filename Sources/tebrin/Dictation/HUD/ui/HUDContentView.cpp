/*
 * Paints the base face of a HUD and builds the frameless windows that carry it. A Panel stretches
 * its content view over its whole rectangle on each resize and cuts its own window to a rounded
 * outline. The view takes its radius from its style and scale, while the panel takes its own from
 * setCornerRadius, so whoever changes one has to keep the other in step. makePill shows the usual
 * order: panel, mouse handling, content view, then corner radius.
 */
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"

#include "Platform/Workspaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {

using HUDGeometry::scaled;

namespace {

// `alpha` multiplies the colour's own alpha: a colour at 0.5 drawn with 0.6 comes out at 0.3.
QColor hudQColor(const RGBAColor& c, double alpha) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha * alpha));
}

// The size is in pixels and loses its fraction, so 10.9 gives 10; the floor of 1 is there because
// Qt rejects a pixel size of 0.
QFont hudSystemFont(double pointSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(std::max(1, int(pointSize)));
    font.setWeight(weight);
    return font;
}

QPainterPath hudRoundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

HUDContentView::HUDContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style, QWidget* parent)
    : QWidget(parent),
      dotLabel_(new QLabel(this)),
      statusLabel_(new QLabel(this)),
      textLabel_(new QLabel(this)),
      metrics_(metrics),
      style_(style) {
    const double s = metrics_.scale;
    resize(int(scaled(560, s)), int(scaled(86, s)));
    dotLabel_->setFont(hudSystemFont(scaled(10, s)));
    statusLabel_->setFont(hudSystemFont(scaled(11, s), QFont::Medium));
    QPalette status = statusLabel_->palette();
    status.setColor(QPalette::WindowText, hudQColor(style_.textColor, 0.6));
    statusLabel_->setPalette(status);
    textLabel_->setFont(hudSystemFont(scaled(15, s)));
    QPalette text = textLabel_->palette();
    text.setColor(QPalette::WindowText, hudQColor(style_.textColor, 1));
    textLabel_->setPalette(text);
    textLabel_->setWordWrap(true);
    // Ignored makes the layout disregard the label's own width, so a long text wraps inside the
    // panel instead of widening it.
    textLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The text grows downwards from the top inset; there is no bottom constraint.
    auto* row = new QHBoxLayout;
    row->setSpacing(int(scaled(5, s)));
    row->addWidget(dotLabel_);
    row->addWidget(statusLabel_, 1);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(int(scaled(5, s)));
    // The top margin is 4 scaled points smaller than the side ones, and the bottom one is 0
    // because the stretch below takes up whatever height is left.
    stack->setContentsMargins(int(scaled(14, s)), int(scaled(14, s) - scaled(4, s)), int(scaled(14, s)), 0);
    stack->addLayout(row);
    stack->addWidget(textLabel_);
    stack->addStretch(1);
    setAttribute(Qt::WA_TranslucentBackground);
}

double HUDContentView::cornerRadius() const { return scaled(style_.cornerRadius, metrics_.scale); }
// Never thinner than 1, so the hairline survives scales below 1.
double HUDContentView::borderWidth() const { return std::max(scaled(1, metrics_.scale), 1.0); }

// Takes off the two side margins of the layout and 4 more: at scale 1, a 560-wide panel leaves 560
// - 28 - 4 = 528. The 14 here must match the constructor's margins.
double HUDContentView::textWidth(double panelWidth) const { return panelWidth - 2 * scaled(14, metrics_.scale) - 4; }

// Sets a maximum, not a fixed width, so a narrower panel can still squeeze the label. A negative
// width counts as 0.
void HUDContentView::setPreferredTextWidth(double width) { textLabel_->setMaximumWidth(std::max(0, int(width))); }

QImage HUDContentView::roundedMask(double radius, double alpha) {
    // Two corners and one centre pixel: radius 13 gives 27, with pixel 13 as the row and column
    // that may stretch.
    const int side = int(2 * radius + 1);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before the antialiased corners
    // are blended in.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hudRoundedPath(QRectF(0, 0, side, side), radius), QColor::fromRgbF(0, 0, 0, float(alpha)));
    return image;
}

void HUDContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double c = cornerRadius();
    if (drawsMaterial) {
        // The HUD material: a dark translucent plate (no blur of what lies behind without a compositor).
        painter.fillPath(hudRoundedPath(bounds, c), QColor(28, 28, 30, 224));
        // The plate goes over the material, so a background colour with alpha below 1 lets the
        // dark material show through.
        if (hasBackdropPlate()) painter.fillPath(hudRoundedPath(bounds, c), hudQColor(style_.backgroundColor, 1));
    }
    // Independent of drawsMaterial: a subclass with its own face still gets the border its style
    // asks for.
    if (style_.border) {
        const double w = borderWidth();
        painter.setPen(QPen(hudQColor(style_.borderColor, 0.35), w));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the width to keep the stroke
        // inside the view. With radius 22 and width 1, the inset is 0.5 and the radius 21.5.
        painter.drawPath(hudRoundedPath(bounds.adjusted(w / 2, w / 2, -w / 2, -w / 2), std::max(c - w / 2, 0.0)));
    }
}

// ---- Panels ----

namespace HUDPanelFactory {

Panel::Panel(bool keyable) : QWidget(nullptr), keyable_(keyable) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // A panel that may never take the keyboard is no window the window manager could activate.
    if (!keyable) flags |= Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(keyable ? Qt::ClickFocus : Qt::NoFocus);
}

void Panel::setContentView(QWidget* view) {
    // deleteLater lets a view be replaced from one of its own callbacks, as it lives until control
    // is back in the event loop. Setting the same view again must not delete it.
    if (content_ && content_ != view) content_->deleteLater();
    content_ = view;
    if (!view) return;
    // The panel owns the view from here on. Reparenting hides a widget, hence the show() at the
    // end.
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void Panel::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    applyMask();
}

// The attribute covers Qt's own event delivery, the flag the window system's. Changing a window
// flag hides a window that is already up, so call this before orderFrontRegardless().
void Panel::setIgnoresMouseEvents(bool ignores) {
    setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    setWindowFlag(Qt::WindowTransparentForInput, ignores);
}

bool Panel::ignoresMouseEvents() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

void Panel::orderFrontRegardless() {
    if (!isVisible()) {
        show();
        // Every workspace, as the panel follows the user (a window the manager sees).
        if (keyable_) Workspaces::showOnAll(winId());
    }
    // Runs for a visible panel too, so a repeated call brings it back above windows that have
    // since covered it.
    raise();
}

void Panel::orderOut() { hide(); }

void Panel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
    applyMask();
}

// Without a compositor the window's shape is its mask: the rounded outline, made from the outline's
// polygon (painting it into a bitmap of the window's size was a quarter of the cost of showing a note).
void Panel::applyMask() {
    if (cornerRadius_ <= 0) {
        clearMask();
        return;
    }
    // A mask has no partial transparency: after rounding to whole points each pixel is either in
    // the window or out of it.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

Panel* makePanel(HUDSize size, bool keyable) {
    auto* panel = new Panel(keyable);
    panel->resize(int(std::round(size.width)), int(std::round(size.height)));
    return panel;
}

Panel* makePill(const char* objectName) {
    Panel* panel = makePanel({100, 26}, false);
    panel->setObjectName(objectName);
    panel->setIgnoresMouseEvents(true);
    auto* content = new HUDContentView(PreviewHUDGeometry::Metrics{1}, PreviewHUDGeometry::Style{});
    // The labels are hidden, not removed, so the accessors stay valid on a pill.
    content->dotLabel()->hide();
    content->statusLabel()->hide();
    content->textLabel()->hide();
    panel->setContentView(content);
    // Half of the height of 26, which makes each end a half circle.
    panel->setCornerRadius(13);
    return panel;
}

}  // namespace HUDPanelFactory
}  // namespace varnoli
