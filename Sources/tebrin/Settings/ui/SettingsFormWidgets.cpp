/*
 * Builds the widgets that settings forms are made of, from number entry and sliders to captions,
 * backdrops and scroll areas. In a NumberRow the text field and the stepper show one number, and
 * `committed_` holds the last accepted one. Typing moves only the stepper; a step or the end of
 * editing updates `committed_`, redraws both parts and then calls `commit`. Values set from code
 * take the same display path without calling it.
 */
#include "tebrin/Settings/ui/SettingsFormWidgets.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsFormRules.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {

SettingsStepper::SettingsStepper(double minimum, double maximum, double increment, QWidget* parent)
    : QWidget(parent), minimum(minimum), maximum(maximum), increment(increment), value_(minimum) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int steps : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(steps > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAccessibleName(QString::fromStdString(L10n::localized(steps > 0 ? "common.increase" : "common.decrease")));
        arrow->setFixedSize(16, 11);
        // While the arrow is held down, Qt emits clicked again and again, so each repeat is a full
        // step that also calls onStep.
        arrow->setAutoRepeat(true);
        connect(arrow, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
        layout->addWidget(arrow);
    }
}

// Does not call onStep, so the owner can move the stepper without setting off a commit. Needs
// minimum <= maximum, as std::clamp does.
void SettingsStepper::setValue(double value) { value_ = std::clamp(value, minimum, maximum); }

// The result stops at the limits: from 9 with increment 5 and maximum 10 it becomes 10. onStep
// runs even when the value was already at the limit.
void SettingsStepper::stepBy(int steps) {
    setValue(value_ + steps * increment);
    if (onStep) onStep();
}

NumberRow::NumberRow(int64_t minimum, int64_t maximum, int64_t initial, int64_t step, const QString& unit,
                     std::function<void(int64_t)> commit, int fieldWidth)
    : minValue(minimum), maxValue(maximum), commit(std::move(commit)), committed_(initial) {
    container = new QWidget;
    field = new QLineEdit(container);
    field->setAlignment(Qt::AlignRight);
    field->setPlaceholderText(QString::number(initial));
    field->setFixedWidth(fieldWidth);
    stepper = new SettingsStepper(double(minimum), double(maximum), double(step), container);
    auto* unitLabel = new QLabel(unit, container);
    QFont small = unitLabel->font();
    small.setPointSizeF(small.pointSizeF() - 2);
    unitLabel->setFont(small);
    SettingsPalette::setTextColor(*unitLabel, &SettingsPalette::secondaryLabel);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(field);
    layout->addWidget(stepper);
    layout->addWidget(unitLabel);
    QString tip = QString::fromStdString(
        L10n::localized("settings.general.range.tip", {FormatArg(int64_t(minimum)), FormatArg(int64_t(maximum))}));
    field->setToolTip(tip);
    stepper->setToolTip(tip);
    stepper->onStep = [this] { handleStepper(); };
    // textEdited reports only the user's typing, not setText(), so show() does not come back
    // through textChanged().
    connect(field, &QLineEdit::textEdited, this, [this] { textChanged(); });
    connect(field, &QLineEdit::editingFinished, this, [this] { endEditing(); });
    field->installEventFilter(this);
    stepper->setValue(double(initial));
}

void NumberRow::show(int64_t value) {
    blank_ = false;
    // The placeholder follows the value, so a field the user empties still hints at the number
    // last shown.
    field->setPlaceholderText(QString::number(value));
    field->setText(QString::number(value));
    stepper->setValue(double(value));
}

// Brings the value into range, so 25 in a range of 1 to 10 becomes 10, and does not call `commit`.
void NumberRow::setValue(int64_t value) {
    committed_ = std::max(std::min(value, maxValue), minValue);
    show(committed_);
}

void NumberRow::showBlank(const QString& placeholder) {
    blank_ = true;
    // Stepping from a blank field starts at the minimum: with minimum 0 and step 5, the up arrow
    // gives 5, and show() then ends the blank state.
    committed_ = minValue;
    field->clear();
    field->setPlaceholderText(placeholder);
    stepper->setValue(double(minValue));
}

void NumberRow::handleStepper() {
    committed_ = int64_t(std::llround(stepper->value()));
    show(committed_);
    // The callback runs last, so it finds the row up to date, and a setValue() made from inside it
    // is not overwritten.
    if (commit) commit(committed_);
}

// Text that yields no number leaves the stepper where it was. Since the stepper follows the
// typing, an arrow pressed after entering an in-range 20 goes on from 20.
void NumberRow::textChanged() {
    if (auto live = numberEntryLive(field->text().toStdString(), minValue, maxValue)) stepper->setValue(double(*live));
}

void NumberRow::endEditing() {
    // Leaving a blank field that is still empty commits nothing and keeps its placeholder.
    if (blank_ && field->text().trimmed().isEmpty()) return;
    auto value = numberEntryCommit(field->text().toStdString(), minValue, maxValue);
    // Text that cannot be accepted is replaced by the last committed number, without a commit.
    if (!value) {
        show(committed_);
        return;
    }
    committed_ = *value;
    show(committed_);
    if (commit) commit(committed_);
}

bool NumberRow::eventFilter(QObject* watched, QEvent* event) {
    // Return ends editing by leaving the field, unless an input method is still composing.
    if (watched == field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // (an input method that is still composing keeps Return for itself)
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            endEditing();
            // Losing focus makes QLineEdit emit editingFinished, which would run endEditing() and
            // `commit` a second time.
            field->blockSignals(true);
            field->clearFocus();
            field->blockSignals(false);
            // The key is consumed here, so it does not also press a dialog's default button.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

LiveDragSlider::LiveDragSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void LiveDragSlider::mousePressEvent(QMouseEvent* event) {
    // Set before the base class handles the press, so handlers of a value change caused by the
    // press itself already see a drag.
    isDragging = true;
    QSlider::mousePressEvent(event);
}

void LiveDragSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (!isDragging) return;
    // Cleared after the base class has settled the slider, but before onDragEnd, which therefore
    // sees the drag as over.
    isDragging = false;
    if (onDragEnd) onDragEnd();
}

BackdropView::BackdropView(QWidget* parent) : QWidget(parent) {}

QColor BackdropView::color() const {
    return SettingsPalette::isDark(*this) ? palette().color(QPalette::Base) : SettingsPalette::lightPage();
}

void BackdropView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color()); }

SettingsHairline::SettingsHairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void SettingsHairline::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), SettingsPalette::separator(*this)); }

FormMetrics formMetrics(double labelWidth, const std::vector<QWidget*>& controls) {
    double widest = 0;
    for (QWidget* control : controls) widest = std::max(widest, std::ceil(double(control->sizeHint().width())));
    return {labelWidth, formControlWidth(labelWidth, widest)};
}

double formLabelWidth(const std::vector<QString>& titles) {
    QFontMetricsF metrics(QApplication::font());
    QString suffix = QString::fromStdString(L10n::localized("settings.form.labelSuffix"));
    std::vector<double> widths;
    // The suffix is measured together with the title, in the application font, so a label in
    // another font may need a different width.
    for (const QString& title : titles) widths.push_back(std::ceil(metrics.horizontalAdvance(title + suffix)));
    return labelColumnWidth(widths);
}

QLabel* caption(const QString& text, const QFont& font, int maxWidth) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("settings.caption");
    // The width is only recorded as a property here; the label gets no maximum width from it.
    label->setProperty("settingsWrapWidth", double(maxWidth));
    SettingsPalette::setTextColor(*label, &SettingsPalette::secondaryLabel);
    return label;
}

QScrollArea* makeFormScroll(QWidget* form) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);  // the document is as wide as the viewport
    auto* document = new FlippedView;
    auto* layout = new QVBoxLayout(document);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(form);
    // The stretch takes up spare height, which keeps a short form at the top.
    layout->addStretch(1);
    scroll->setWidget(document);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which turns the widget's background filling on.
    document->setAutoFillBackground(false);
    return scroll;
}

TabItem makeTabItem(const QString& label, QWidget* view) {
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return {label, label, container};
}

QPushButton* symbolButton(const QString& symbol, const QString& tip, std::function<void()> action) {
    auto* button = new QPushButton;
    button->setIcon(SettingsSymbols::icon(symbol));
    button->setAccessibleName(tip);  // it shows only a symbol: a screen reader reads the tip
    button->setToolTip(tip);
    button->setFixedWidth(28);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

}  // namespace varnoli
