#include "tebrin/Desktop/ui/DesignKit.h"

#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Desktop/ui/WizardBox.h"

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

bool isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }

QColor rgb(uint32_t value, double alpha) {
    QColor color((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

QColor tertiaryLabel(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.3f);
    return color;
}

class LookFollower final : public QObject {
public:
    LookFollower(QWidget& widget, std::function<void()> apply) : QObject(&widget), apply_(std::move(apply)) {}
    void run() {
        applying_ = true;
        apply_();
        applying_ = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && !applying_) run();
        return false;
    }

private:
    std::function<void()> apply_;
    bool applying_ = false;
};

}  // namespace

void followLook(QWidget& widget, const char* aspect, std::function<void()> apply) {
    for (QObject* child : widget.findChildren<QObject*>(QString::fromLatin1(aspect), Qt::FindDirectChildrenOnly))
        if (auto* earlier = dynamic_cast<LookFollower*>(child)) {
            widget.removeEventFilter(earlier);
            delete earlier;
        }
    auto* follower = new LookFollower(widget, std::move(apply));
    follower->setObjectName(QString::fromLatin1(aspect));
    widget.installEventFilter(follower);
    follower->run();
}

QColor DynamicColor::resolve(const QWidget& widget) const { return isDark(widget) ? dark : light; }

QFont designFont(double pixels, QFont::Weight weight) {
    QFont font;
    // A pixel size is whole: a size between two pixels is set in points at the screen's density.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (pixels == std::floor(pixels) || !screen) font.setPixelSize(std::max(1, int(std::lround(pixels))));
    else font.setPointSizeF(pixels * 72 / screen->logicalDotsPerInchY());
    font.setWeight(weight);
    return font;
}

DynamicColor DesignColor::dynamic(uint32_t light, uint32_t dark, double alpha) {
    return {rgb(light, alpha), rgb(dark, alpha)};
}

const DynamicColor& DesignColor::card() {
    static const DynamicColor color = dynamic(0xFFFFFF, 0x26272B);
    return color;
}
const DynamicColor& DesignColor::cardStroke() {
    static const DynamicColor color = dynamic(0xDDE3EC, 0x37383E);
    return color;
}
const DynamicColor& DesignColor::accent() {
    static const DynamicColor color = dynamic(0x2563EB, 0x60A5FA);
    return color;
}
const DynamicColor& DesignColor::pictureScreen() {
    static const DynamicColor color = dynamic(0xEEF3FB, 0x2A3042);
    return color;
}

DesignWash::DesignWash(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void DesignWash::paintEvent(QPaintEvent*) {
    if (amount <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(float(amount));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

DesignPressable::DesignPressable(double radius, QWidget* parent)
    : QAbstractButton(parent), radius_(radius) {
    // Made here, not in the initialiser list: adding it already reaches childEvent().
    wash_ = new DesignWash(this);
    wash_->radius = radius;
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { hoverChanged(); });
    connect(this, &QAbstractButton::released, this, [this] { hoverChanged(); });
    // One button to assistive technologies, named by its text or accessible name.
    DesignParts::readAsOne(this, QString(), QAccessible::Button);
}

void DesignPressable::setDrawsWash(bool draws) {
    drawsWash_ = draws;
    hoverChanged();
}

void DesignPressable::hoverChanged() {
    wash_->amount = !drawsWash_ ? 0 : isDown() ? 0.12 : hovering_ ? 0.05 : 0;
    wash_->update();
    update();
}

bool DesignPressable::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        hovering_ = event->type() == QEvent::HoverEnter;
        hoverChanged();
    }
    return QAbstractButton::event(event);
}

// Children only draw: clicks fall through them to the pressable, and the wash stays on top.
void DesignPressable::childEvent(QChildEvent* event) {
    QAbstractButton::childEvent(event);
    if (event->type() != QEvent::ChildAdded || !wash_) return;
    if (auto* child = qobject_cast<QWidget*>(event->child()); child && child != wash_) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        wash_->raise();
    }
}

void DesignPressable::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    wash_->setGeometry(rect());
    wash_->raise();
}

void DesignPressable::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    // Only the focus ring: a rounded rectangle of the pressable's radius.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_, radius_);
}

DesignPictureChoice::DesignPictureChoice(QWidget* picture, const QString& title, const DynamicColor& accent,
                                         QWidget* parent)
    : DesignPressable(10, parent), accent_(accent) {
    setText(title);
    setCheckable(false);
    dot_ = new WizardBox(std::nullopt, QColor(), 7);
    dot_->setFixedSize(14, 14);
    auto* label = new QLabel(title);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(dot_, 0, Qt::AlignTop);
    rowLayout->addWidget(label, 1, Qt::AlignTop);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(7);
    columnLayout->addWidget(picture);
    columnLayout->addWidget(row);
    box_ = new WizardBox(QColor(), QColor(), 10);
    box_->wrap(column, QMargins(7, 7, 7, 8));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    // Everything inside only draws: clicks on the picture or the label reach the card.
    for (QWidget* child : findChildren<QWidget*>())
        if (child != &wash()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
    // The card reads as one radio button; the box with its picture and label is not read apart.
    DesignParts::readAsOne(box_, title, QAccessible::StaticText);
    DesignParts::readAsOne(this, title, QAccessible::RadioButton);
    applyLook();
}

void DesignPictureChoice::setChosen(bool chosen) {
    chosen_ = chosen;
    applyLook();
}

void DesignPictureChoice::choose() {
    if (onChoose) onChoose();
}

void DesignPictureChoice::changeEvent(QEvent* event) {
    DesignPressable::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyLook();
}

void DesignPictureChoice::applyLook() {
    box_->setFill(DesignColor::card().resolve(*this));
    if (chosen_) {
        QColor accent = accent_.resolve(*this);
        box_->setStroke(accent, 2);
        dot_->setFill(accent);
        dot_->setStroke(accent);
    } else {
        box_->setStroke(DesignColor::cardStroke().resolve(*this), 1);
        dot_->setFill(std::nullopt);
        dot_->setStroke(tertiaryLabel(*this));
    }
    DesignParts::setAccessibleValue(this, chosen_ ? "1" : "0");
}

DesignListeningArt::DesignListeningArt(Kind kind, QWidget* parent) : QWidget(parent), kind(kind) { setFixedHeight(34); }

std::vector<DesignListeningArt::Shape> DesignListeningArt::shapes(Kind kind, double width, double height) {
    using Type = Shape::Type;
    std::vector<Shape> out{{Type::screen, QRectF(0, 0, width, height), 7}};
    double m = width / 2;
    auto pill = [&](QRectF r) {
        out.push_back({Type::pill, r, r.height() / 2});
        const double scales[] = {0.3, 0.6, 0.9, 0.5, 0.75, 0.4, 0.65, 0.3};
        double slot = (r.width() - 12) / 8;
        for (int i = 0; i < 8; ++i) {
            double h = (r.height() - 6) * scales[i];
            out.push_back({Type::pillBar, QRectF(r.x() + 6 + i * slot + slot / 4, r.center().y() - h / 2, slot / 2, h), 1});
        }
    };
    auto bubble = [&](QRectF r) {
        out.push_back({Type::bubble, r, 6});
        double top = r.y() + r.height();
        out.push_back({Type::bubbleLine, QRectF(r.x() + 6, top - 8, (r.width() - 12) * 0.85, 2.5), 1});
        out.push_back({Type::bubbleLine, QRectF(r.x() + 6, top - 14, (r.width() - 12) * 0.55, 2.5), 1});
    };
    switch (kind) {
    case Kind::instant: pill(QRectF(m - 22, 10, 44, 14)); break;
    case Kind::handsfreeWords:
        pill(QRectF(m - 30, 10, 30, 14));
        bubble(QRectF(m + 4, 8, 30, 18));
        break;
    case Kind::alwaysWords: bubble(QRectF(m - 30, 6, 60, 22)); break;
    }
    return out;
}

void DesignListeningArt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shapes are laid out from the bottom left: flip them into the widget's top-left space.
    painter.translate(0, height());
    painter.scale(1, -1);
    QColor bubble(30, 30, 34);
    for (const auto& shape : shapes(kind, width(), height())) {
        QColor color = Qt::white;
        if (shape.type == Shape::Type::screen) color = DesignColor::pictureScreen().resolve(*this);
        else if (shape.type == Shape::Type::pill || shape.type == Shape::Type::bubble) color = bubble;
        else if (shape.type == Shape::Type::bubbleLine) color.setAlphaF(0.85f);
        painter.setBrush(color);
        painter.drawRoundedRect(shape.rect, shape.radius, shape.radius);
    }
}

}  // namespace varnoli
