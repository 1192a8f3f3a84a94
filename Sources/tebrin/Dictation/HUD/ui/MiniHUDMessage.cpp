#include "tebrin/Dictation/HUD/ui/MiniHUDMessage.h"

#include "Platform/ReduceMotion.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace varnoli {

namespace {

constexpr double pillHeight = 26;
constexpr double tailAlphas[3] = {0.34, 0.2, 0.1};
constexpr double tailLags[3] = {0.09, 0.18, 0.27};

QFont pillFont() {
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

double easeOutProgress(double t) { return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::clamp(t, 0.0, 1.0)); }

// The check through three points of the bounds inset by 2.2 (y down here).
QPainterPath checkPath(const QRectF& bounds, QPointF offset = {}) {
    const QRectF b = bounds.adjusted(2.2, 2.2, -2.2, -2.2);
    QPainterPath path;
    path.moveTo(QPointF(b.left(), b.center().y() + 0.05 * b.height()) + offset);
    path.lineTo(QPointF(b.left() + 0.38 * b.width(), b.bottom() - 0.12 * b.height()) + offset);
    path.lineTo(QPointF(b.right(), b.top() + 0.1 * b.height()) + offset);
    return path;
}

// The first `fraction` of a path's length.
QPainterPath partialPath(const QPainterPath& path, double fraction) {
    QPainterPath part;
    if (fraction <= 0) return part;
    part.moveTo(path.pointAtPercent(0));
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) part.lineTo(path.pointAtPercent(std::min(1.0, fraction * i / steps)));
    return part;
}

}  // namespace

// ---- The check mark ----

MiniHUDSuccessMark::MiniHUDSuccessMark(QWidget* parent) : QWidget(parent), animation_(new HUDAnimation(this)) {
    resize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniHUDSuccessMark::play() {
    animation_->stop();
    reduceMotion_ = displayShouldReduceMotion();
    // With reduce motion the finished check stands still.
    time_ = reduceMotion_ ? 10 : 0;
    if (!reduceMotion_)
        animation_->start(0.9, [this](double t) {
            time_ = t;
            update();
        });
    update();
}

bool MiniHUDSuccessMark::playing() const { return animation_->running(); }

void MiniHUDSuccessMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double t = time_;
    auto pen = [](const QBrush& brush) { return QPen(brush, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
    if (!reduceMotion_ && t < 0.9) {
        const double fade = t < 0.4 ? 1 : 1 - std::clamp((t - 0.4) / 0.5, 0.0, 1.0);
        for (int j = 0; j < 3; ++j) {
            const double end = easeOutProgress((t - tailLags[j]) / 0.4);
            if (t < tailLags[j] || fade <= 0) continue;
            QColor colour = brandPurple();
            colour.setAlphaF(float(tailAlphas[j] * fade));
            painter.setPen(pen(colour));
            // The trail to the lower left (y down: a positive offset).
            painter.drawPath(partialPath(checkPath(bounds, {-1.1 * (j + 1), 0.5 * (j + 1)}), end));
        }
    }
    QLinearGradient head(QPointF(0, bounds.height() * 0.8), QPointF(bounds.width(), bounds.height() * 0.1));
    head.setColorAt(0, brandPurple());
    head.setColorAt(1, Qt::white);
    const QPainterPath check = checkPath(bounds);
    const double drawn = reduceMotion_ ? 1 : easeOutProgress(t / 0.4);
    painter.setPen(pen(head));
    painter.drawPath(partialPath(check, drawn));
    if (!reduceMotion_ && t < 0.4) {
        const double sparkAlpha = t < 0.28 ? 1 : 1 - (t - 0.28) / 0.12;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(0.9 * sparkAlpha)));
        painter.drawEllipse(check.pointAtPercent(drawn), 1.6, 1.6);
    }
}

// ---- The text ----

double AttributedMessage::width() const {
    // Messages shown together stand one a line: the widest line is the message's width.
    double widest = 0;
    for (const QString& line : whole().split(QChar('\n')))
        widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(line));
    return widest;
}

namespace {

// The message laid out in lines `width` wide, centred, the prefix dimmer than the text. A message
// wider than the pill wraps rather than losing its end; past `maxLines` lines the rest is left out.
struct PillLines {
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
};

PillLines layOut(const AttributedMessage& message, double width, int maxLines = 4) {
    QString text = message.whole();
    text.replace(QChar('\n'), QChar::LineSeparator);
    PillLines result{std::make_unique<QTextLayout>(text, message.font), 0};
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    QTextCharFormat dim, plain;
    dim.setForeground(QColor::fromRgbF(1, 1, 1, float(message.prefixAlpha)));
    plain.setForeground(QColor::fromRgbF(1, 1, 1, float(message.textAlpha)));
    const int prefix = int(message.prefix.size());
    result.layout->setFormats({{0, prefix, dim}, {prefix, int(text.size()) - prefix, plain}});
    result.layout->beginLayout();
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, result.height));
        result.height += line.height();
    }
    result.layout->endLayout();
    return result;
}

}  // namespace

// Draws the message in as many lines as the pill's width needs.
class MiniHUDMessage::Label : public QWidget {
public:
    explicit Label(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setMessage(const AttributedMessage& message) {
        message_ = message;
        setAccessibleName(message.whole());
        update();
    }
    const AttributedMessage& message() const { return message_; }
    double heightFor(double width, int maxLines = 4) const { return std::ceil(layOut(message_, width, maxLines).height); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const PillLines lines = layOut(message_, width());
        lines.layout->draw(&painter, QPointF(0, std::max(0.0, (height() - lines.height) / 2)));
    }

private:
    AttributedMessage message_;
};

// ---- The pill ----

AttributedMessage MiniHUDMessage::attributed(const std::string& text, HUDMessageTone tone) {
    AttributedMessage message;
    message.font = pillFont();
    message.text = QString::fromStdString(text);
    // A line that shows a replacement (old → new) keeps its end visible.
    message.elide = message.text.contains(QChar(0x2192)) ? Qt::ElideLeft : Qt::ElideRight;
    if (tone == HUDMessageTone::warning) message.prefix = QStringLiteral("ⓘ ");
    message.textAlpha = tone == HUDMessageTone::working ? 0.7 : 0.92;
    return message;
}

// Fonts exist only inside a running application; without one, a typical character width of the
// pill's font stands in.
double MiniHUDMessage::warningWidth(const std::string& message) {
    if (!qGuiApp) return 6.5 * (QString::fromStdString(message).size() + 2);
    return attributed(message, HUDMessageTone::warning).width();
}

double MiniHUDMessage::successWidth(const std::string& message) {
    if (!qGuiApp) return 6.5 * QString::fromStdString(message).size();
    return attributed(message, HUDMessageTone::success).width();
}

double MiniHUDMessage::pillWidth(double textWidth, HUDMessageTone tone, double visibleWidth) {
    const double widest = std::min(visibleWidth - 32, 420.0);
    double e = std::ceil(textWidth + 24 + (tone == HUDMessageTone::success ? 20 : 0));
    e = std::min(e, widest);
    return std::max(e, std::min(100.0, widest));
}

HUDPoint MiniHUDMessage::pillOrigin(double width, const Rect& vf, const std::optional<Rect>& pill, double height) {
    using namespace HUDGeometry;
    double x = pill ? midX(*pill) - width / 2 : midX(vf) - width / 2;
    double y = pill ? maxY(*pill) + 8 : minY(vf) + 24;
    x = std::round(x);
    y = std::round(y);
    x = std::max(std::min(x, maxX(vf) - 16 - width), minX(vf) + 16);  // the left bound wins
    y = std::min(y, maxY(vf) - height);
    return {x, y};
}

MiniHUDMessage::MiniHUDMessage() : self_(std::make_shared<MiniHUDMessage*>(this)) {}

MiniHUDMessage::~MiniHUDMessage() { *self_ = nullptr; }

bool MiniHUDMessage::isVisible() const { return panel_ && panel_->isVisible(); }

std::string MiniHUDMessage::text() const { return label_ ? label_->message().whole().toStdString() : std::string(); }

void MiniHUDMessage::dismiss() {
    ++generation;
    if (fade_) fade_->stop();
    if (panel_) panel_->orderOut();
}

void MiniHUDMessage::show(const std::string& text, HUDMessageTone tone, std::optional<double> seconds,
                          std::optional<Rect> pill) {
    if (!panel_) {
        panel_.reset(HUDPanelFactory::makePill("messagePill"));
        label_ = new Label(panel_->contentView());
        label_->setObjectName("messageText");
        mark_ = new MiniHUDSuccessMark(panel_->contentView());
        mark_->hide();
    }
    ++generation;
    if (fade_) fade_->stop();
    const AttributedMessage message = attributed(text, tone);
    label_->setMessage(message);
    // The message is the window's name as well: what a screen reader or a window list reads.
    panel_->setAccessibleName(message.whole());
    panel_->setWindowTitle(message.whole());
    // The screen: the mini HUD's, else the pointer's, else the main one.
    QScreen* screen = nullptr;
    if (pill)
        for (QScreen* each : QGuiApplication::screens())
            if (HUDGeometry::intersects(ScreenPlacement::visibleFrame(*each), *pill) ||
                HUDGeometry::intersects(ScreenPlacement::frameOf(*panel_), *pill)) {
                screen = each;
                break;
            }
    if (!screen) screen = ScreenPlacement::screenUnderMouse();
    if (!screen) return;
    const Rect vf = ScreenPlacement::visibleFrame(*screen);
    const double d = std::ceil(message.width() + 8) + 4;
    const double e = pillWidth(d, tone, vf.width);
    // The text's box: beside the check mark for a success, else the pill less its insets.
    const double a = e - 36, t = tone == HUDMessageTone::success ? std::min(d, a) : e - 16;
    const double x = tone == HUDMessageTone::success ? std::floor((a - t) / 2) + 8 + 20 : 8;
    // One line as the layout sets it (a symbol from a fallback font may make it taller than the font's own).
    const double oneLine = label_->heightFor(1e6, 1);
    const double h = std::max(oneLine, label_->heightFor(t));
    // A message of more lines makes the pill taller by them, its margins kept.
    const double height = pillHeight + (h - oneLine);
    const HUDPoint origin = pillOrigin(e, vf, pill, height);
    ScreenPlacement::setFrame(*panel_, {origin.x, origin.y, e, height});
    const int y = int(std::round((height - h) / 2));
    label_->setGeometry(int(x), y, int(t), int(h));
    if (tone == HUDMessageTone::success) {
        mark_->move(int(x - 20), int(std::round((height - 14) / 2)));
        mark_->show();
    } else {
        mark_->hide();
    }
    panel_->setWindowOpacity(1);
    panel_->orderFrontRegardless();
    if (tone == HUDMessageTone::success) mark_->play();
    if (!seconds) return;
    const int noted = generation;
    std::weak_ptr<MiniHUDMessage*> weak = self_;
    QTimer::singleShot(int(std::max(*seconds, 0.0) * 1000), panel_.get(), [weak, noted] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->generation != noted) return;
        MiniHUDMessage& pillOwner = **self;
        if (!pillOwner.fade_) pillOwner.fade_ = new HUDAnimation(pillOwner.panel_.get());
        HUDPanelFactory::Panel* target = pillOwner.panel_.get();
        pillOwner.fade_->start(0.3, [target](double t) { target->setWindowOpacity(1 - t / 0.3); }, [weak, noted] {
            auto again = weak.lock();
            if (again && *again && (*again)->generation == noted) (*again)->panel_->orderOut();
        });
    });
}

}  // namespace varnoli
