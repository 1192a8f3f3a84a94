/*
 * Draws the listening face and keeps its parts in step with the text, status and context it is
 * given. setText splits a text at the settled count and hands it to two stacked LiveTextViews, one
 * sharp and one blurred, which lay it out alike and each leave the other's part clear. apply
 * stores the status, sets the foot line and buttons, and redraws the text when the status changed,
 * since the dot and the dimming depend on it. Hovering a button fills the KeyTag and places it
 * above that button; presses go out through onCancel and onStop.
 */
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"

#include "Platform/ReduceMotion.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {

using HUDGeometry::scaled;

namespace {

QFont listeningFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    // Qt refuses a pixel size of zero or less, so a very small scale still gets a size of 1.
    font.setPixelSize(std::max(1, int(size)));
    font.setWeight(weight);
    return font;
}

QColor whiteAt(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

// The first n characters (code points) of a text.
QString firstCharacters(const QString& text, int n) {
    // A character outside the basic plane takes two QChars, a high and a low surrogate, and must
    // not be cut in half. For "a😀b" and n = 2 the units go 1, then 3, and the result is "a😀". The
    // loop stops at the end of the text, so a larger n gives the whole text, and n of zero or less
    // gives an empty one.
    int units = 0;
    for (int i = 0; i < n && units < text.size(); ++i) units += text.at(units).isHighSurrogate() ? 2 : 1;
    return text.left(units);
}

// Counts code points, the same unit firstCharacters takes, so settled counts can be compared with
// it.
int characterCount(const QString& text) { return int(text.toUcs4().size()); }

}  // namespace

// ---- RoundButton ----

RoundButton::RoundButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
    setCursor(Qt::ArrowCursor);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void RoundButton::enterEvent(QEnterEvent* event) {
    inside_ = true;
    update();
    if (onHover) onHover(true);
    QAbstractButton::enterEvent(event);
}

void RoundButton::leaveEvent(QEvent* event) {
    inside_ = false;
    update();
    if (onHover) onHover(false);
    QAbstractButton::leaveEvent(event);
}

void RoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the smoothed edge of the circle inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double w = width();
    painter.setPen(Qt::NoPen);
    if (kind_ == Kind::stop) {
        painter.setBrush(whiteAt(inside_ ? 1 : 0.9));
        painter.drawEllipse(r);
        // For a button 22 wide the square's side is round(7.92) = 8 and its corner radius 1.76.
        const double side = std::round(0.36 * w);
        QRectF square(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        painter.setBrush(QColor::fromRgbF(0.07f, 0.07f, 0.07f));
        painter.drawRoundedRect(square, 0.22 * side, 0.22 * side);
        return;
    }
    painter.setBrush(whiteAt(inside_ ? 0.24 : 0.14));
    painter.drawEllipse(r);
    // The line is 1.375 thick at width 22; the lower bound of 1.2 takes over below a width of
    // 19.2, so that the cross stays readable on small buttons.
    QPen cross(whiteAt(0.78), std::max(0.0625 * w, 1.2), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    const QPointF c = r.center();
    const double d = 0.2 * w;
    painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
    painter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
}

// ---- KeyTag ----

KeyTag::KeyTag(QWidget* parent) : QWidget(parent), label_(new QLabel(this)), key_(new QLabel(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // hit tests find no view
    setLabelColour(label_, whiteAt(0.95));
    setLabelColour(key_, whiteAt(1));
}

void KeyTag::set(const std::string& text, const std::optional<std::string>& key) {
    // scale has to be set before this call, because the fonts and the places of both labels are
    // worked out here, and paintEvent reads scale again for the key box.
    const double s = scale;
    label_->setFont(listeningFont(scaled(13, s)));
    key_->setFont(listeningFont(scaled(11, s), QFont::Medium));
    label_->setText(qText(text));
    key_->setText(qText(key.value_or("")));
    keyShown_ = key.has_value();
    key_->setVisible(keyShown_);
    label_->adjustSize();
    key_->adjustSize();
    const double height = scaled(26, s);
    double x = scaled(12, s);
    label_->move(int(x), int((height - label_->height()) / 2));
    x += label_->width();
    if (keyShown_) {
        // At scale 1 the key starts 7 + 6 after the label: 7 of gap and 6 of padding inside the
        // key box. After the key come the same 6 of padding and 9 up to the capsule's end. Without
        // a key the label has 12 on both sides.
        x += scaled(7, s) + scaled(6, s);
        key_->move(int(x), int((height - key_->height()) / 2));
        x += key_->width() + scaled(6, s) + scaled(9, s);
    } else {
        x += scaled(12, s);
    }
    resize(int(x), int(height));
    update();
}

QString KeyTag::text() const { return label_->text(); }
QString KeyTag::key() const { return key_->text(); }
bool KeyTag::hasKeyBox() const { return keyShown_; }

void KeyTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(whiteAt(0.12), 1));
    painter.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.98f));
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (!keyShown_) return;
    const double s = scale;
    // The box is the key label grown by the padding that set left free for it, so these sixes and
    // those in set must change together.
    QRectF box = QRectF(key_->geometry()).adjusted(-scaled(6, s), -scaled(1, s), scaled(6, s), scaled(1, s));
    painter.setPen(QPen(whiteAt(0.3), 1));
    painter.setBrush(whiteAt(0.08));
    painter.drawRoundedRect(box, scaled(5, s), scaled(5, s));
}

// ---- LiveTextView ----

LiveTextView::LiveTextView(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiveTextView::setText(const QString& text, int settled, const Look& look) {
    text_ = text;
    settled_ = settled;
    look_ = look;
    setAccessibleName(text);
    update();
}

void LiveTextView::fadeIn(int from, int to) {
    // One animation object is made at the first fade and used again for later ones.
    if (!fade_) fade_ = new HUDAnimation(this);
    fadeFrom_ = from;
    fadeTo_ = to;
    fade_->start(0.3, [this](double t) {
        // Turns the animation's time into a share of the whole fade: a t of 0.15 gives 0.5.
        // Progress starts out as 1, which means that no fade is drawn.
        fadeProgress_ = t / 0.3;
        update();
    });
}

void LiveTextView::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto attributes = ListeningHUDLayout::textAttributes(scale_);
    // The text and, after a WORD JOINER, room for the dot, so that the dot never wraps alone.
    const double orb = ListeningHUDView::orbWidth(scale_);
    QString laid = text_;
    if (look_.dot) laid += QChar(0x2060);
    QTextLayout layout(laid, attributes.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Colours by range: settled, guess; a fading range between them.
    const QString settledText = firstCharacters(text_, settled_);
    QList<QTextLayout::FormatRange> formats;
    auto colourRange = [&](int start, int length, QColor colour) {
        if (length <= 0) return;
        // The look's alpha is multiplied into the colour's own, so a clear part stays clear when
        // the text is dimmed, and a half clear guess at 0.45 ends up at 0.225.
        colour.setAlphaF(float(colour.alphaF() * look_.alpha));
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(colour);
        formats.append(range);
    };
    colourRange(0, int(settledText.size()), look_.settled);
    colourRange(int(settledText.size()), int(text_.size() - settledText.size()), look_.guess);
    if (fadeProgress_ < 1 && fadeTo_ > fadeFrom_) {
        // Both ends are cut from the current text, and firstCharacters stops at its end, so a fade
        // that is still running when a shorter text arrives cannot reach past it.
        const int a = int(firstCharacters(text_, fadeFrom_).size()), b = int(firstCharacters(text_, fadeTo_).size());
        QColor between = look_.settled;
        // Only the alpha is mixed; the hue stays that of the settled text, because Qt::transparent
        // is black and would darken the words on the way. With alphas 1 and 0, a progress of 0.25
        // gives 0.25. The range is appended last so that it lies over the settled colour of the
        // same characters.
        between.setAlphaF(float(look_.settled.alphaF() * fadeProgress_ + look_.guess.alphaF() * (1 - fadeProgress_)));
        colourRange(a, b - a, between);
    }
    layout.setFormats(formats);
    const QFontMetricsF metrics(attributes.font);
    const double width = this->width();
    double y = 0;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && lines < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += metrics.height() + attributes.lineSpacing;
        ++lines;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
    if (!look_.dot || look_.dotClear || layout.lineCount() == 0) return;
    // The dot after the last character, centred on the x-height; on the next line when the last
    // line has no room left for it.
    QTextLine last = layout.lineAt(layout.lineCount() - 1);
    double x = last.naturalTextWidth();
    double baseline = last.y() + last.ascent();
    if (x + orb > width && layout.lineCount() < 2) {
        x = 0;
        baseline += metrics.height() + attributes.lineSpacing;
    }
    const double d = scaled(14, scale_), p = scaled(3, scale_);
    // Puts the middle of the orb's box half an x-height above the baseline. At scale 1 the box is
    // 14 + 2 · 3 = 20 high, so with an x-height of 9 its top is 5 + 10 = 15 above the baseline.
    // drawOrb adds the left gap and the padding itself, so x is the end of the text without them.
    const double top = baseline - std::round(metrics.xHeight() * 0.5) - (d + 2 * p) / 2;
    painter.setOpacity(look_.alpha);
    ListeningHUDView::drawOrb(painter, QPointF(x, top), scale_);
}

// ---- ListeningHUDView ----

namespace {

PreviewHUDGeometry::Style faceStyle() {
    PreviewHUDGeometry::Style style;
    // The same radius, before scaling, as the plate that paintEvent draws, which does not call the
    // base class's painting.
    style.cornerRadius = 22;
    style.border = false;
    style.shadow = true;
    return style;
}

}  // namespace

// At scale 1 this is 6 + 14 + 3 = 23. The parts are scaled one by one as in drawOrb, so the
// reserved width and the drawn one do not drift apart through rounding.
double ListeningHUDView::orbWidth(double s) { return scaled(6, s) + scaled(14, s) + scaled(3, s); }

void ListeningHUDView::drawOrb(QPainter& painter, const QPointF& origin, double s) {
    const double g = scaled(6, s), p = scaled(3, s), d = scaled(14, s);
    const QRectF oval(origin.x() + g, origin.y() + p, d, d);
    painter.save();
    painter.setPen(Qt::NoPen);
    // The glow: rings of the orb's colour fading outwards, 1.6·p wide.
    const QColor orb = ListeningHUDLayout::orbColor();
    // Drawn from the largest to the smallest, so the layers add up towards the dot. At p = 3 they
    // reach 4.8, 3.2 and 1.6 beyond it. Each has an alpha of 0.1875, which makes about 0.19 in the
    // outer ring, 0.34 in the middle one and 0.46 next to the dot.
    for (int i = 3; i >= 1; --i) {
        QColor glow = orb;
        glow.setAlphaF(0.75f * 0.25f);
        const double grow = 1.6 * p * i / 3;
        painter.setBrush(glow);
        painter.drawEllipse(oval.adjusted(-grow, -grow, grow, grow));
    }
    // The bright centre sits up and to the left of the dot's own, by 2.1 and 2.8 for a diameter of
    // 14. Points farther away than the radius take the last, darkest colour.
    QRadialGradient gradient(oval.center() + QPointF(-0.3 * d / 2, -0.4 * d / 2), d / 2);
    gradient.setColorAt(0, QColor(179, 169, 255));
    gradient.setColorAt(0.55, orb);
    gradient.setColorAt(1, QColor(63, 49, 176));
    painter.setBrush(gradient);
    painter.drawEllipse(oval);
    painter.restore();
}

ListeningHUDView::ListeningHUDView(double scale, QWidget* parent)
    : MovableHUDContentView(PreviewHUDGeometry::Metrics{scale}, faceStyle(), parent),
      scale_(scale),
      sharpLabel_(new LiveTextView(scale, this)),
      blurLabel_(new LiveTextView(scale, this)),
      modeLabel_(new QLabel(this)),
      footLabel_(new QLabel(this)),
      cancelButton_(new RoundButton(RoundButton::Kind::cancel, this)),
      stopButton_(new RoundButton(RoundButton::Kind::stop, this)),
      hoverTag_(new KeyTag(this)) {
    const double s = scale;
    // The base class's material and its three labels are switched off, since this face paints its
    // own plate and has its own labels in their place.
    drawsMaterial = false;
    dotLabel()->hide();
    statusLabel()->hide();
    textLabel()->hide();
    sharpLabel_->setObjectName("listeningText");
    auto* blur = new QGraphicsBlurEffect(blurLabel_);
    blur->setBlurRadius(3 * s * 2);  // the radius of a Gaussian of deviation 3·s
    // The effect covers the whole widget, which is why sharp and blurred words need two labels
    // instead of two colours in one.
    blurLabel_->setGraphicsEffect(blur);
    blurLabel_->stackUnder(sharpLabel_);
    modeLabel_->setFont(listeningFont(scaled(11, s)));
    setLabelColour(modeLabel_, whiteAt(0.45));
    footLabel_->setObjectName("listeningStatus");
    footLabel_->setFont(listeningFont(scaled(12, s)));
    footLabel_->setAlignment(Qt::AlignCenter);
    setLabelColour(footLabel_, whiteAt(0.5));
    for (RoundButton* button : {cancelButton_, stopButton_}) {
        button->side = scaled(22, s);
        button->resize(int(button->side), int(button->side));
        // The button itself is captured, so one handler serves both and can tell which of them the
        // tag belongs to.
        button->onHover = [this, button](bool inside) { hover(button, inside); };
    }
    cancelButton_->setAccessibleName(qText(L10n::localized("dictation.hud.cancel")));
    stopButton_->setAccessibleName(qText(L10n::localized("dictation.hud.stopAndType")));
    // Goes through cancelPressed, which looks at onCancel at the time of the click, so the owner
    // may set or replace the callback after construction. The stop button works the same way.
    QObject::connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancelPressed(); });
    QObject::connect(stopButton_, &QAbstractButton::clicked, this, [this] { stopPressed(); });
    hoverTag_->scale = s;
    hoverTag_->hide();
    layoutFace();
    applyContext();
    // status_ also starts as a default Status, so this counts as no change: it sets the foot line
    // and the buttons but does not call setText.
    apply(Status{});
}

// For a panel 400 wide at scale 1 this gives 400 − 48 − 4 = 348. layoutFace repeats the formula
// for the case without a set width, so both must stay equal.
double ListeningHUDView::textWidth(double panelWidth) const { return panelWidth - 2 * scaled(24, scale_) - 4; }

void ListeningHUDView::setLiveTextWidth(double width) {
    liveTextWidth_ = width;
    layoutFace();
}

void ListeningHUDView::layoutFace() {
    // At scale 1 with a face of 400 by 120, the buttons' lower edge is at 108 and their top at 86,
    // cancel starts at x = 14 and stop at 364. The foot line runs from 46 to 354, centred on the
    // buttons' middle at 97. Widths are held at zero or more because a narrow face would make them
    // negative.
    const double s = scale_, w = width(), h = height();
    const double inset = scaled(24, s);
    // A width set through setLiveTextWidth wins; zero or less falls back to the room inside the
    // face.
    const double textWidth = liveTextWidth_ > 0 ? liveTextWidth_ : w - 2 * inset - 4;
    const double textHeight = ListeningHUDLayout::twoLineTextHeight(s) + scaled(5, s) + 2;
    // Both labels must have the same rectangle: a word clear in one is drawn by the other, and a
    // different width would break the lines elsewhere and shift the words.
    for (LiveTextView* label : {sharpLabel_, blurLabel_})
        label->setGeometry(int(inset), int(scaled(26, s)), std::max(0, int(textWidth)), int(textHeight));
    modeLabel_->setGeometry(int(inset + 2), int(scaled(9, s)), std::max(0, int(w - 2 * inset - 2)),
                            int(QFontMetricsF(modeLabel_->font()).height()));
    const double side = scaled(22, s), bottom = h - scaled(12, s);
    cancelButton_->setGeometry(int(scaled(14, s)), int(bottom - side), int(side), int(side));
    stopButton_->setGeometry(int(w - scaled(14, s) - side), int(bottom - side), int(side), int(side));
    const double footLeft = scaled(14, s) + side + 10, footRight = w - scaled(14, s) - side - 10;
    const double footHeight = QFontMetricsF(footLabel_->font()).height();
    footLabel_->setGeometry(int(footLeft), int(bottom - side / 2 - footHeight / 2), std::max(0, int(footRight - footLeft)),
                            int(std::ceil(footHeight)));
    // The tag hangs on a button's position, so it is placed again after the buttons have moved.
    placeTag();
}

void ListeningHUDView::placeTag() {
    if (!tagButton_) return;
    const QRect b = tagButton_->geometry();
    const int y = b.top() - 6 - hoverTag_->height();
    // The cancel tag lines up with its button's left side and the stop tag with the right side,
    // each 4 farther out, so they grow towards the middle. QRect::right() is one less than the
    // true edge, hence the 1: a button at 364, 22 wide, has right() = 385, so a tag 100 wide
    // starts at 390 − 100 = 290.
    const int x = tagButton_ == cancelButton_ ? b.left() - 4 : b.right() + 1 + 4 - hoverTag_->width();
    hoverTag_->move(x, y);
}

void ListeningHUDView::resizeEvent(QResizeEvent* event) {
    MovableHUDContentView::resizeEvent(event);
    layoutFace();
}

void ListeningHUDView::paintEvent(QPaintEvent*) {
    // The smoke plate: its colour, a faint light from the top edge and a hairline just under it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = scaled(22, scale_);
    const QRectF bounds = rect();
    QPainterPath plate;
    plate.addRoundedRect(bounds, r, r);
    painter.fillPath(plate, ListeningHUDLayout::smoke());
    // The light is gone at 38 % of the height, at 45.6 for a height of 120, and the gradient
    // carries its clear end colour on below that.
    QLinearGradient light(0, 0, 0, bounds.height() * 0.38);
    light.setColorAt(0, whiteAt(0.07));
    light.setColorAt(1, whiteAt(0));
    painter.fillPath(plate, light);
    // The hairline spans just the straight part between the rounded corners; a face narrower than
    // both radii gets a width of zero.
    painter.fillRect(QRectF(r, 1, std::max(bounds.width() - 2 * r, 0.0), 0.5), whiteAt(0.06));
    painter.setPen(QPen(whiteAt(0.08), 1));
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// context is a plain public field, so a change to it shows up here only after this call.
void ListeningHUDView::applyContext() {
    if (context.translatingTo) {
        modeLabel_->setText(qText(L10n::localized("dictation.hud.translateTo", {*context.translatingTo})));
        modeLabel_->show();
    } else {
        modeLabel_->setText({});
        modeLabel_->hide();
    }
    // The foot line carries the device name while recording alone; in other states it holds the
    // status text, which must not be overwritten.
    if (status_.kind == Status::Kind::recording) footLabel_->setText(qText(context.deviceName.value_or("")));
}

void ListeningHUDView::apply(const Status& status) {
    // Compared before status_ is replaced, or the two would be equal each time.
    const bool changed = !(status == status_);
    status_ = status;
    using K = Status::Kind;
    // Undoes the orange that an earlier warning may have left.
    setLabelColour(footLabel_, whiteAt(0.5));
    // With a target language set, each of the three steps reads as translating to it, whatever its
    // key; otherwise the step's own text gets an ellipsis.
    auto step = [this](const char* key) {
        if (context.translatingTo) return L10n::localized("dictation.hud.translatingTo", {*context.translatingTo});
        return L10n::localized(key) + "…";
    };
    bool cancel = false, stop = false;
    dimmed_ = false;
    switch (status.kind) {
    case K::recording:
        footLabel_->setText(qText(context.deviceName.value_or("")));
        cancel = stop = true;
        break;
    case K::processing: footLabel_->setText(qText(step("dictation.hud.status.recognizing"))), cancel = dimmed_ = true; break;
    case K::formatting: footLabel_->setText(qText(step("dictation.hud.status.formatting"))), cancel = dimmed_ = true; break;
    case K::translating:
        footLabel_->setText(qText(step("dictation.hud.status.translating"))), cancel = dimmed_ = true;
        break;
    case K::working: footLabel_->setText(qText(status.text)), dimmed_ = true; break;
    case K::done: footLabel_->setText(qText("✓ " + status.text)); break;
    case K::warning:
        footLabel_->setText(qText(status.text));
        setLabelColour(footLabel_, QColor(255, 149, 0));
        break;
    }
    cancelButton_->setVisible(cancel);
    stopButton_->setVisible(stop);
    // The tag is taken away as soon as one of the buttons goes, even if it stood over the other,
    // so it is not left above an empty place.
    if (!cancel || !stop) hoverTag_->hide();
    // Comes last because setText reads status_ for the dot and dimmed_ for the alpha. The settled
    // count is the one already shown, so the redraw starts no new fade.
    if (changed) setText(shownText_, shownSettled_);
}

std::optional<double> ListeningHUDView::trailer() const {
    if (status_.kind != Status::Kind::recording) return std::nullopt;
    return orbWidth(scale_);
}

void ListeningHUDView::setText(const std::string& textUtf8, int settled) {
    const QString text = qText(textUtf8);
    const int count = characterCount(text);
    // Keeps the count within the text: for five characters, 9 becomes 5 and −1 becomes 0.
    const int n = std::min(count, std::max(settled, 0));
    // Must be worked out before the shown text is replaced below. With "hello wor" shown and 5
    // settled, "hello world" with 11 settled still starts with "hello", so characters 5 to 11 fade
    // in. When the settled beginning itself was rewritten, the new text appears at once.
    const bool settling = shownSettled_ < n && text.startsWith(firstCharacters(qText(shownText_), shownSettled_));
    const int oldSettled = shownSettled_;
    shownText_ = textUtf8;
    shownSettled_ = n;
    const bool reduceMotion = displayShouldReduceMotion();
    const bool dot = !text.isEmpty() && status_.kind == Status::Kind::recording;
    const double alpha = dimmed_ ? 0.45 : 1;
    const QColor text97 = ListeningHUDLayout::textColor();
    QColor half = text97, blurGuess = text97;
    half.setAlphaF(0.5f);
    blurGuess.setAlphaF(0.62f);
    // With reduced motion one label does it all: the guess is half clear instead of blurred, and
    // the return skips the fade.
    if (reduceMotion) {
        sharpLabel_->setText(text, n, {text97, half, dot, false, alpha});
        blurLabel_->setText({}, 0, {});
        blurLabel_->hide();
        return;
    }
    // The sharp label keeps the guess in its layout but clear, and the blurred one does the same
    // with the settled words. Both are told about the dot, though only the sharp one paints it, so
    // that their layouts stay equal.
    sharpLabel_->setText(text, n, {text97, Qt::transparent, dot, false, alpha});
    if (n >= count) {
        blurLabel_->hide();
        blurLabel_->setText({}, 0, {});
    } else {
        blurLabel_->setText(text, n, {Qt::transparent, blurGuess, dot, true, alpha});
        blurLabel_->show();
    }
    // Newly settled words cross-fade from blurred to sharp.
    if (settling && !text.isEmpty()) {
        sharpLabel_->fadeIn(oldSettled, n);
    }
}

void ListeningHUDView::hover(RoundButton* button, bool inside) {
    if (inside && !button->isHidden()) {
        // Order matters: placeTag needs the button chosen here and the tag's size, which set works
        // out from its texts.
        tagButton_ = button;
        if (button == cancelButton_) hoverTag_->set(L10n::localized("dictation.hud.cancel"), std::string("esc"));
        // The fn key comes as "fn": this desktop's voice key is Right Control, and the tag names it so.
        else if (context.stopKey == "fn") hoverTag_->set(L10n::localized("dictation.hud.stopAndType"), Config::singleKeyGlyph("fn"));
        else hoverTag_->set(L10n::localized("dictation.hud.stopAndType"), context.stopKey);
        placeTag();
        hoverTag_->show();
        hoverTag_->raise();
        return;
    }
    // tagButton_ is kept, so a later layout still moves the hidden tag, which does no harm.
    hoverTag_->hide();
}

void ListeningHUDView::cancelPressed() {
    if (onCancel) onCancel();
}

void ListeningHUDView::stopPressed() {
    if (onStop) onStop();
}

ListeningHUDView::Shown ListeningHUDView::shown() const {
    Shown shown;
    shown.text = shownText_;
    shown.settled = shownSettled_;
    shown.foot = footLabel_->text().toStdString();
    if (!modeLabel_->isHidden()) shown.mode = modeLabel_->text().toStdString();
    // isHidden tells whether the button itself was hidden, while isVisible would also be false
    // whenever the panel is not on screen.
    shown.cancelVisible = !cancelButton_->isHidden();
    shown.stopVisible = !stopButton_->isHidden();
    shown.dimmed = dimmed_;
    return shown;
}

}  // namespace varnoli
