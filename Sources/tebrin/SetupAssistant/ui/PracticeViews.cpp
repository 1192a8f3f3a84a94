#include "tebrin/SetupAssistant/ui/PracticeViews.h"

#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varnoli {

// ---- PracticeFieldView ----

PracticeFieldView::PracticeFieldView(bool editable, QWidget* parent) : QWidget(parent), editable_(editable) {
    setFixedHeight(64);
    QWidget* view;
    if (editable) {
        field_ = new QLineEdit(this);
        field_->setFrame(false);
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        field_->setStyleSheet("QLineEdit { background: transparent; }");
        connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (onEdit) onEdit(text);
        });
        view = field_;
    } else {
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);  // the words are what the user said
        label_->setWordWrap(true);
        label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view = label_;
    }
    view->setFont(HomeKit::font(15));
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caret_ = new WizardBox(std::nullopt, std::nullopt, 0, this);
    caret_->setGeometry(15, 12, 2, 18);
    caret_->hide();
}

QWidget& PracticeFieldView::textView() { return label_ ? static_cast<QWidget&>(*label_) : *field_; }

QString PracticeFieldView::text() const { return label_ ? label_->text() : field_->text(); }

bool PracticeFieldView::caretVisible() const { return !caret_->isHidden(); }

void PracticeFieldView::show(const std::optional<QString>& words, const QString& placeholder, bool focused) {
    focused_ = focused;
    const QColor textColor = OnboardingColor::text().resolve(*this);
    if (field_) {
        field_->setPlaceholderText(placeholder);
        if (words) field_->setText(*words);
        else if (!field_->text().isEmpty() && !focused) field_->clear();
        QPalette palette = field_->palette();
        palette.setColor(QPalette::Text, textColor);
        palette.setColor(QPalette::PlaceholderText, OnboardingColor::secondary().resolve(*this));
        field_->setPalette(palette);
    } else if (words) {
        label_->setText(*words);
        HomeKit::setTextColor(*label_, OnboardingColor::text(), this);
    } else {
        // The placeholder says what to do, so it is read: the secondary colour, not the paler one.
        label_->setText(focused ? QString() : placeholder);
        HomeKit::setTextColor(*label_, OnboardingColor::secondary(), this);
    }
    // Three lines of at most two lines' text: the label keeps the box's own margins.
    QWidget& view = textView();
    view.setGeometry(14, 10, std::max(0, width() - 28), std::max(0, height() - 16));
    caret_->setFill(OnboardingColor::brand().resolve(*this));
    caret_->setVisible(!words && focused && !editable_);
    update();
}

void PracticeFieldView::paintEvent(QPaintEvent*) {
    textView().setGeometry(14, 10, std::max(0, width() - 28), std::max(0, height() - 16));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnboardingColor::card().resolve(*this));
    painter.drawRoundedRect(outer, 8, 8);
    painter.setBrush(Qt::NoBrush);
    if (focused_) {
        painter.setPen(QPen(OnboardingColor::focusRing().resolve(*this), 3));
        painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 6.5, 6.5);
    }
    painter.setPen(QPen((focused_ ? OnboardingColor::brand() : OnboardingColor::edge()).resolve(*this), 1));
    painter.drawRoundedRect(outer, 8, 8);
}

// ---- PracticeSayLine ----

PracticeSayLine::PracticeSayLine(const QString& sentence, QWidget* parent) : QWidget(parent) {
    setFixedHeight(40);
    label_ = HomeKit::plainLabel(sentence, HomeKit::font(16, QFont::DemiBold), this);
    const double size = fittedSize([&](double s) {
        return QFontMetricsF(HomeKit::font(s, QFont::DemiBold)).horizontalAdvance(sentence);
    });
    const QFont font = HomeKit::font(size, QFont::DemiBold);
    label_->setFont(font);
    // Still too wide at 12: the end gives way to an ellipsis.
    label_->setText(QFontMetricsF(font).elidedText(sentence, Qt::ElideRight, 529));
    label_->setToolTip(sentence);
    HomeKit::setTextColor(*label_, OnboardingColor::text(), this);
}

double PracticeSayLine::fittedSize(const std::function<double(double size)>& widthAt) {
    double size = 16;
    while (widthAt(size) > 529 && size > 12) size -= 0.5;
    return size;
}

void PracticeSayLine::paintEvent(QPaintEvent*) {
    label_->setGeometry(17, 0, std::max(0, width() - 31), height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), r = 8;
    QPainterPath shape;
    shape.moveTo(0, 0);
    shape.lineTo(w - r, 0);
    shape.quadTo(w, 0, w, r);
    shape.lineTo(w, h - r);
    shape.quadTo(w, h, w - r, h);
    shape.lineTo(0, h);
    shape.closeSubpath();
    painter.fillPath(shape, OnboardingColor::card().resolve(*this));
    painter.fillRect(QRectF(0, 0, 3, h), OnboardingColor::brand().resolve(*this));
}

// ---- PracticeMeterView ----

namespace {

// The meter to assistive technologies: a level between 0 and 1 that they read as a value.
class MeterElement final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterElement(PracticeMeterView* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return static_cast<PracticeMeterView*>(widget())->shown(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(static_cast<PracticeMeterView*>(widget())->shown(), 'g', 4);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* meterElement(const QString&, QObject* object) {
    auto* meter = dynamic_cast<PracticeMeterView*>(object);
    return meter ? new MeterElement(meter) : nullptr;
}

}  // namespace

PracticeMeterView::PracticeMeterView(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(meterElement), true);
    (void)installed;
    setFixedSize(38, 12);
    setAccessibleName(QString::fromStdString(L10n::localized("dictation.setupAssistant.microphone.level.a11y")));
}

int PracticeMeterView::litBars(double level) { return int(std::lround(std::clamp(level, 0.0, 1.0) * 8)); }

void PracticeMeterView::setShown(double level) {
    shown_ = level;
    QAccessibleValueChangeEvent event(this, shown_);
    QAccessible::updateAccessibility(&event);
    update();
}

void PracticeMeterView::feed(double level) { setShown(std::max(shown_ * 0.8, std::clamp(level, 0.0, 1.0))); }

void PracticeMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int lit = litBars(shown_);
    for (int i = 0; i < 8; ++i) {
        painter.setBrush((i < lit ? OnboardingColor::brand() : OnboardingColor::edge()).resolve(*this));
        painter.drawRoundedRect(QRectF(5 * i, height() - heights[size_t(i)], 3, heights[size_t(i)]), 1, 1);
    }
}

}  // namespace varnoli
