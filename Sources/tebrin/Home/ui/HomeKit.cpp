/*
 * Supplies the home window's shared widgets: labels that cut their text, buttons, the check mark,
 * tiles, the band's box and the window's ground. Backgrounds are resolved from HomeColor while
 * painting, so they follow the look by themselves. Label colours are written into palettes and
 * have to be set again when the look changes, which HomeButton does on a palette change. Buttons
 * and tiles paint their own shape first and then let DesignPressable paint on top. A tile's height
 * depends on how its fact wraps, so its owner asks heightFor before sizing it.
 */
#include "tebrin/Home/ui/HomeKit.h"

#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeColor.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QTextLayout>

namespace varnoli {
namespace {

QString homeText(std::string_view key) { return QString::fromStdString(L10n::localized(key)); }

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Moves each channel by `amount` of the way and keeps the alpha: a red of 94 blended 0.2 towards
// black becomes about 75.
QColor blended(QColor color, const QColor& towards, double amount) {
    return QColor::fromRgbF(float(color.redF() + (towards.redF() - color.redF()) * amount),
                            float(color.greenF() + (towards.greenF() - color.greenF()) * amount),
                            float(color.blueF() + (towards.blueF() - color.blueF()) * amount), color.alphaF());
}

}  // namespace

QFont HomeKit::font(double size, QFont::Weight weight) { return designFont(size, weight); }

QLabel* HomeKit::plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text: under QLabel's automatic format, a word that looks like markup would be
    // shown as formatting.
    label->setTextFormat(Qt::PlainText);  // learned words and names are the user's text
    label->setText(text);
    label->setFont(font);
    return label;
}

void HomeKit::setTextColor(QLabel& label, const QColor& color) {
    // A label takes the text role that contrasts with its background role, which it inherits: inside
    // a button that is the button's text colour, not this one. Setting the role sends a palette
    // change even when it stands, so only a label that has another is given it.
    if (label.foregroundRole() != QPalette::WindowText) label.setForegroundRole(QPalette::WindowText);
    // Changes one role in a copy of the label's palette and leaves the others as they are.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

void HomeKit::setTextColor(QLabel& label, const DynamicColor& color, const QWidget* on) {
    // The colour is resolved against `on` when given, else against the label itself. The guarded
    // pointer turns null if that widget goes first, and the label then keeps its last colour.
    QPointer<const QWidget> decides(on ? on : &label);
    followLook(label, "textColor", [&label, color, decides] {
        if (decides) setTextColor(label, color.resolve(*decides));
    });
}

// ---- HomeTailLabel ----

HomeTailLabel::HomeTailLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);  // learned words and names are the user's text
    setFont(font);
    // The base label has no text yet; this puts in the part of full_ that fits.
    fit();
}

// Hides QLabel's method of the same name, which is not virtual: a call through a QLabel pointer
// would skip full_, and the next fit() would bring the old text back.
void HomeTailLabel::setText(const QString& text) {
    full_ = text;
    updateGeometry();
    fit();
}

// Measured from the whole text, not the cut one; otherwise a label that was once shortened would
// never ask for its room back. It describes a single line, whatever the line limit.
QSize HomeTailLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(full_) + 1 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

// A width of 0 lets a layout squeeze the label below its text, which is when the cut comes into
// play.
QSize HomeTailLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void HomeTailLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

// The same width holds a different amount of text in another font, so the cut is worked out again.
void HomeTailLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
}

// Values below 1 count as 1, which also turns word wrap off.
void HomeTailLabel::setLineLimit(int lines) {
    lineLimit_ = std::max(1, lines);
    setWordWrap(lineLimit_ > 1);
    fit();
}

// Counts the lines the whole text would take at `width`, between 1 and the line limit: with a
// limit of 2, a text that needs five gives 2, and an empty one gives 1.
int HomeTailLabel::linesAt(int width) const {
    QTextLayout layout(full_, font());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && lines < lineLimit_; line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

void HomeTailLabel::fit() {
    // The lines before the last are shown whole; the last takes the rest of the text, cut to fit.
    const int width = contentsRect().width();
    QString head;
    QString rest = full_;
    if (lineLimit_ > 1) {
        QTextLayout layout(full_, font());
        layout.beginLayout();
        int start = 0;
        // Lays out all lines but the last to find where that one starts. With a limit of 2 and a
        // first line of 20 characters, `head` is those 20 and the rest is elided into one line.
        for (int i = 0; i < lineLimit_ - 1; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            start = line.textStart() + line.textLength();
        }
        layout.endLayout();
        head = full_.left(start);
        rest = full_.mid(start);
    }
    const QString shown = head + fontMetrics().elidedText(rest, Qt::ElideRight, width);
    // Written only on a change, which spares the label needless updates during resizes. The
    // tooltip carries the whole text just when something was cut.
    if (QLabel::text() != shown) QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
    // A cut text is read out whole, unless the window named the label otherwise.
    if (accessibleName().isEmpty() || accessibleName() == spokenName_) setAccessibleName(spokenName_ = full_);
}

// ---- HomeButton ----

HomeButton::HomeButton(const QString& title, Style style, bool chevron, std::function<void()> action, QWidget* parent)
    : DesignPressable(style == Style::text ? 5 : 6, parent), style_(style), chevron_(chevron) {
    setText(title);
    setAccessibleName(title);
    label_ = HomeKit::plainLabel(title, HomeKit::font(13), this);
    setDrawsWash(style == Style::plain);
    const int inset = style == Style::text ? 7 : style == Style::plain ? 8 : 14;
    const int labelWidth = label_->fontMetrics().horizontalAdvance(title) + 1;
    const int height = style == Style::text ? 24 : 28;
    // A bordered title 40 wide gives a label of 41 and a button of 14 + 41 + 14 = 69; a chevron
    // adds a gap of 4 and its own 8, making 81.
    const int width = inset + labelWidth + (chevron ? 4 + 8 : 0) + inset;
    setFixedSize(width, height);
    label_->setGeometry(inset, 0, labelWidth, height);
    label_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // An empty function is left unconnected, because calling one throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    applyColors();
}

// Shows in the text style alone, as a stronger label and a filled ground.
void HomeButton::setOpen(bool open) {
    open_ = open;
    applyColors();
    update();
}

void HomeButton::applyColors() {
    QColor color = style_ == Style::filled   ? QColor(Qt::white)
                   : style_ == Style::bordered ? HomeColor::text().resolve(*this)
                   : (style_ == Style::text && open_) ? HomeColor::text().resolve(*this)
                                                      : HomeColor::secondary().resolve(*this);
    HomeKit::setTextColor(*label_, color);
}

// The label holds an already resolved colour, so it is chosen again for the new look. That changes
// the label's palette and not the button's, so it does not lead back here.
void HomeButton::changeEvent(QEvent* event) {
    DesignPressable::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void HomeButton::hoverChanged() {
    DesignPressable::hoverChanged();
    // The wash, the lighter brand and the text style's fill all depend on hovering, so the button
    // is drawn again.
    update();
}

void HomeButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the edge line within the widget.
    const QPainterPath path = roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius());
    const bool pressed = isDown();
    switch (style_) {
    case Style::bordered: {
        painter.fillPath(path.translated(0, 0.5), QColor(0, 0, 0, 26));  // the shadow
        painter.fillPath(path, HomeColor::button().resolve(*this));
        QColor wash = palette().color(QPalette::WindowText);
        // Pressed wins over hovering; at rest the alpha is 0 and the wash leaves no trace.
        wash.setAlphaF(pressed ? 0.10f : hovering() ? 0.04f : 0);
        painter.fillPath(path, wash);
        painter.strokePath(path, QPen(HomeColor::buttonEdge().resolve(*this), 0.5));
        break;
    }
    case Style::filled: {
        QColor brand = HomeColor::brand().resolve(*this);
        if (pressed) brand = blended(brand, Qt::black, 0.2);
        else if (hovering()) brand = blended(brand, Qt::white, 0.1);
        painter.fillPath(path, brand);
        break;
    }
    case Style::plain: break;
    case Style::text:
        if (open_ || pressed || hovering()) painter.fillPath(path, HomeColor::selected().resolve(*this));
        break;
    }
    if (chevron_) {
        // The insets repeat those in the constructor and must change with them. On the 81 wide
        // bordered button the chevron starts at 81 - 14 - 8 = 59, right after the label and its
        // gap.
        const double x = width() - (style_ == Style::text ? 7 : style_ == Style::plain ? 8 : 14) - 8;
        const double y = height() / 2.0 + 0.5;
        painter.setPen(QPen(HomeColor::secondary().resolve(*this), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(x + 1, y - 2), QPointF(x + 4, y + 1.5), QPointF(x + 7, y - 2)}));
    }
    // Ended first, since the base class paints on the same widget and two painters cannot be
    // active on it at once.
    painter.end();
    DesignPressable::paintEvent(event);
}

// ---- HomeCheck ----

HomeCheck::HomeCheck(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

void HomeCheck::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tick is drawn on a grid of 12 units across; at the fixed size of 18 one unit is 1.5
    // pixels.
    const double w = width(), h = height(), u = w / 12;
    if (!done) {
        painter.setPen(QPen(HomeColor::tileEdge().resolve(*this), 1.5));
        // Half the pen's width is taken off each side so that the ring is not clipped.
        painter.drawEllipse(QRectF(0, 0, w, h).adjusted(0.75, 0.75, -0.75, -0.75));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(HomeColor::brand().resolve(*this));
    painter.drawEllipse(QRectF(0, 0, w, h));
    // The tick, drawn top-down here.
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3.5 * u, 6.3 * u + 0.5), QPointF(5.3 * u, 8.3 * u + 0.5), QPointF(8.8 * u, 4.2 * u + 0.5)}));
}

// ---- HomeTile ----

HomeTile::HomeTile(std::function<void()> action, QWidget* parent) : DesignPressable(10, parent) {
    keyLabel_ = new HomeTailLabel({}, HomeKit::font(16, QFont::DemiBold), this);
    nameLabel_ = new HomeTailLabel({}, HomeKit::font(13.5, QFont::DemiBold), this);
    factLabel_ = new HomeTailLabel({}, HomeKit::font(12), this);
    // A second line is what can make a tile taller than tileHeight; see heightFor.
    factLabel_->setLineLimit(2);
    check_ = new HomeCheck(this);
    resize(width(), tileHeight);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Without a key the tile shows the "no key" text. `done` has three states: unset hides the check
// and leaves it out of the spoken name, false draws an empty ring, true a tick.
void HomeTile::show(const std::optional<QString>& key, const QString& name, const QString& fact, std::optional<bool> done) {
    const QString keyText = key ? *key : homeText("home.tile.noKey");
    keyLabel_->setText(keyText);
    keyLabel_->setFont(key ? HomeKit::font(16, QFont::DemiBold) : HomeKit::font(13, QFont::Medium));
    // "No key" is a text to read, not a faint mark: the secondary colour keeps it readable on the tile.
    HomeKit::setTextColor(*keyLabel_, key ? HomeColor::ink().resolve(*this) : HomeColor::secondary().resolve(*this));
    nameLabel_->setText(name);
    HomeKit::setTextColor(*nameLabel_, HomeColor::text().resolve(*this));
    factLabel_->setText(fact);
    HomeKit::setTextColor(*factLabel_, HomeColor::secondary().resolve(*this));
    setText(name);
    check_->setVisible(done.has_value());
    check_->done = done.value_or(false);
    check_->update();
    QStringList parts{name, keyText, fact};
    if (done) parts << homeText(*done ? "home.tile.done.a11y" : "home.tile.notYet.a11y");
    setAccessibleName(parts.join(homeText("home.a11y.separator")));
    // New texts and fonts can change heights and line counts with the tile's size unchanged, so
    // the layout is run by hand; the null event skips the base class's part.
    resizeEvent(nullptr);
}

int HomeTile::heightFor(int width) const {
    // tileHeight already covers a fact of one line, so just the further ones add to it. The 28 is
    // the margin of 14 on both sides and must match the fact's width in resizeEvent.
    return tileHeight + (factLabel_->linesAt(width - 28) - 1) * factLabel_->fontMetrics().lineSpacing();
}

void HomeTile::resizeEvent(QResizeEvent* event) {
    if (event) DesignPressable::resizeEvent(event);
    const int w = width();
    check_->move(w - 12 - 18, 12);
    // Leaves out the left margin, a gap of 6, the check and its right margin: a tile 160 wide
    // gives the key 110.
    const int keyWidth = w - 14 - 6 - 18 - 12;
    keyLabel_->setGeometry(14, 10, keyWidth, keyLabel_->fontMetrics().height());
    // Baselines from the bottom: the fact's 16.5 above the tile's bottom, the name's 19 above that.
    // A fact of two lines takes the room the tile grew by, above its last baseline.
    const int factLines = factLabel_->linesAt(w - 28);
    const int lineSpacing = factLabel_->fontMetrics().lineSpacing();
    // In a tile 100 high the last baseline is at 83.5. One line of fact puts the name at 64.5; two
    // lines with a spacing of 15 put the fact's first baseline at 68.5 and the name at 49.5.
    const double lastFactBaseline = height() - 16.5, factBaseline = lastFactBaseline - (factLines - 1) * lineSpacing;
    const double nameBaseline = factBaseline - 19;
    // Labels are placed by their top, so the ascent is taken off the baseline.
    factLabel_->setGeometry(14, int(std::lround(factBaseline - factLabel_->fontMetrics().ascent())), w - 28,
                            factLabel_->fontMetrics().height() + (factLines - 1) * lineSpacing);
    nameLabel_->setGeometry(14, int(std::lround(nameBaseline - nameLabel_->fontMetrics().ascent())), w - 28,
                            nameLabel_->fontMetrics().height());
}

void HomeTile::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), r = 10;
    // Same size as the face but 2.5 lower, so a strip of it shows along the bottom as the tile's
    // edge.
    painter.fillPath(roundedPath(QRectF(0.5, 3.0, w - 1, h - 3), r), HomeColor::tileUnder().resolve(*this));
    const QPainterPath face = roundedPath(QRectF(0.5, 0.5, w - 1, h - 3), r);
    painter.fillPath(face, HomeColor::card().resolve(*this));
    painter.strokePath(face, QPen(HomeColor::tileEdge().resolve(*this), 0.5));
    // Closed before the base class opens its own painter on the tile.
    painter.end();
    DesignPressable::paintEvent(event);
}

// ---- HomeBandBox, HomeRootView ----

HomeBandBox::HomeBandBox(QWidget* parent) : QWidget(parent) {}

void HomeBandBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10);
    // A warm band is a plain tint without an edge line; placeBand sets the flag after making the
    // box.
    if (warm) {
        painter.fillPath(path, HomeColor::warnTint().resolve(*this));
        return;
    }
    painter.fillPath(path, HomeColor::card().resolve(*this));
    painter.strokePath(path, QPen(HomeColor::bandEdge().resolve(*this), 0.5));
}

HomeRootView::HomeRootView(QWidget* parent) : QWidget(parent) {}

void HomeRootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Covers the whole window ground, resolved on every paint so that a change of look needs no
    // further step.
    painter.fillRect(rect(), HomeColor::window().resolve(*this));
}

}  // namespace varnoli
