/*
 * Builds the widgets from which settings pages are put together, from the panel window and single
 * rows up to whole panes and the confirmation sheet. The decimal and slider rows share one
 * pattern: setting a value from code updates the display silently, while a user's step, edit or
 * drag ends in the row's commit function. The callout works out the wrap widths of its texts again
 * at each resize. Builders such as button and pane return widgets without a parent, which the
 * caller must place in a layout; the confirmation sheet instead belongs to its window and deletes
 * itself on closing.
 */
#include "tebrin/Settings/ui/SettingsUI.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsFormRules.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/WheelGuard.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace varnoli {
namespace {

QString text(const char* key) { return QString::fromStdString(L10n::localized(key)); }

QFont captionFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() - 2);
    return font;
}

// Installs the layout on the owner, which must not have one yet; widgets added to it later become
// the owner's children.
QHBoxLayout* hbox(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// --- the panel -----------------------------------------------------------------------------------

SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
    ActivationPolicy::manage(this);
    WindowLevels::track(this);
    new WheelGuard(*this);
}

bool SettingsPanel::event(QEvent* event) {
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) WindowLevels::didBecomeKey(this);
    return handled;
}

void SettingsPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    // Escape is used up here even with closesOnEscape off; the flag only decides whether the panel
    // closes.
    event->accept();
    if (closesOnEscape) close();
}

// --- the information button ---------------------------------------------------------------------

SettingsInfoButton::SettingsInfoButton(const QString& detail, const QString& accessibilityLabel, QWidget* parent)
    : QToolButton(parent), detail(detail) {
    setIcon(SettingsSymbols::icon("info.circle", 14, [this] { return SettingsPalette::secondaryLabel(*this); }));
    setAutoRaise(true);
    setIconSize({14, 14});
    setToolTip(accessibilityLabel);
    setAccessibleName(accessibilityLabel);
    // A child of the button, so it is deleted with it; the popup type lets it float as a window
    // and close on a press elsewhere.
    popover_ = new QWidget(this, Qt::Popup);
    connect(this, &QToolButton::clicked, this, [this] { showDetail(); });
}

void SettingsInfoButton::showDetail() {
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The popup is refilled at each opening, so it shows `detail` as it is then. The old layout
    // must go first: Qt refuses a second layout on a widget that still has one.
    delete popover_->layout();
    qDeleteAll(popover_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(12, 10, 12, 10);
    QLabel* label = SettingsUI::caption(detail);
    label->setProperty("settingsWrapWidth", 320.0);
    label->setFixedWidth(320);
    layout->addWidget(label);
    popover_->setFixedWidth(344);
    popover_->adjustSize();
    // The size is settled before the popup is placed and shown. A popup is positioned in screen
    // coordinates, hence the mapping of the button's lower left corner.
    popover_->move(mapToGlobal(QPoint(0, height())));
    popover_->show();
}

// --- the callout ---------------------------------------------------------------------------------

InlineCallout::InlineCallout(const QString& message, const QString& detail, std::optional<Action> action,
                             double contentWidth, QWidget* parent)
    : QWidget(parent) {
    symbol = new QLabel(this);
    symbol->setPixmap(QPixmap::fromImage(SettingsSymbols::image("exclamationmark.triangle.fill", 15, SettingsPalette::warning(*this))));
    symbol->setAccessibleDescription(text("dictation.common.caution"));
    symbol->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    messageLabel = SettingsCards::titleLabel(message);
    detailLabel = SettingsUI::caption(detail);
    detailLabel->setVisible(!detail.isEmpty());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(messageLabel);
    texts->addWidget(detailLabel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 11, 20, 11);
    layout->setSpacing(8);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    if (action) {
        button = SettingsUI::button(action->title, action->run);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addSpacing(4);  // 12 points between the texts and the button
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    applyWrapWidths(contentWidth);
}

void InlineCallout::applyWrapWidths(double width) {
    auto wrap = calloutWrapWidth(width, symbol->pixmap().isNull() ? 0 : symbol->pixmap().deviceIndependentSize().width(),
                                 button ? button->sizeHint().width() : 0);
    if (!wrap) return;
    for (QLabel* label : {messageLabel, detailLabel}) {
        // Setting a width asks for a new layout, which can resize the callout and lead back here.
        // Differences of half a point or less are skipped, so that this comes to rest.
        if (std::abs(SettingsCards::wrapWidth(label) - *wrap) <= 0.5) continue;
        label->setProperty("settingsWrapWidth", *wrap);
        label->setMaximumWidth(int(*wrap));
        label->updateGeometry();
    }
}

void InlineCallout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWrapWidths(width());
}

void InlineCallout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // In dark, 0.06 * 255 = 15.3 is cut to an alpha of 15, a faint white veil over the page.
    painter.fillPath(shape, SettingsPalette::isDark(*this) ? QColor(255, 255, 255, int(0.06 * 255)) : QColor(Qt::white));
}

// --- the disclosure group -----------------------------------------------------------------------

SettingsDisclosureGroup::SettingsDisclosureGroup(const QString& title, QWidget* content, bool isExpanded,
                                                 QWidget* parent)
    : QWidget(parent), content(content) {
    chevron = new QToolButton;
    chevron->setCheckable(true);
    chevron->setAutoRaise(true);
    chevron->setAccessibleName(title);
    connect(chevron, &QToolButton::clicked, this, [this] { handleToggle(); });
    std::optional<QString> rowTitle;
    if (!title.isEmpty()) rowTitle = title;
    auto* row = new SettingsCardRow(rowTitle, {}, {chevron});
    row->onClick = [this] { handleToggle(); };
    card = new SettingsCard({row});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(card);
    layout->addWidget(content);
    // Must follow adding the content to the layout: by then it has a parent, and showing it does
    // not open it as a window of its own.
    setExpanded(isExpanded);
    SettingsCards::stretch(this);
}

void SettingsDisclosureGroup::setExpanded(bool expanded) {
    expanded_ = expanded;
    content->setVisible(expanded);
    chevron->setChecked(expanded);
    chevron->setIcon(SettingsSymbols::icon(expanded ? "chevron.down" : "chevron.right", 11,
                                           [this] { return SettingsPalette::secondaryLabel(*this); }));
}

void SettingsDisclosureGroup::handleToggle() {
    // The content's own state decides, as the chevron's check mark is no guide: a click on the
    // checkable button has already flipped it, while a click on the row has not. setExpanded then
    // brings the mark in line.
    setExpanded(SettingsCards::isHiddenFlag(content));
    if (onExpandedChanged) onExpandedChanged(expanded_);
}

// --- number, decimal and slider rows ------------------------------------------------------------

VarnoliNumberRow::VarnoliNumberRow(int64_t minimum, int64_t maximum, int64_t step, const QString& unit,
                                   int64_t defaultValue, const QString& toolTip, std::function<void(int64_t)> commit)
    : NumberRow(minimum, maximum, defaultValue, step, unit, std::move(commit), 64) {
    field->setToolTip(toolTip);
    stepper->setToolTip(toolTip);
}

DecimalRow::DecimalRow(double minimum, double maximum, double step, const QString& unit, double defaultValue,
                       const QString& toolTip, std::function<void(double)> commit)
    : minValue(minimum), maxValue(maximum), commit(std::move(commit)), committed_(defaultValue) {
    container = new QWidget;
    field = new QLineEdit(container);
    field->setAlignment(Qt::AlignRight);
    // The field starts empty and shows the default only as a placeholder until show() is called,
    // although committed_ and the stepper already hold it.
    field->setPlaceholderText(QString::asprintf("%.1f", defaultValue));
    field->setFixedWidth(64);
    field->setToolTip(toolTip);
    stepper = new SettingsStepper(minimum, maximum, step, container);
    stepper->setToolTip(toolTip);
    stepper->setValue(defaultValue);
    auto* unitLabel = new QLabel(unit, container);
    unitLabel->setFont(captionFont());
    SettingsPalette::setTextColor(*unitLabel, &SettingsPalette::secondaryLabel);
    auto* layout = hbox(container, 4);
    layout->addWidget(field);
    layout->addWidget(stepper);
    layout->addWidget(unitLabel);
    stepper->onStep = [this] {
        show(stepper->value());
        // `this->` picks the member: the bare name is the constructor's parameter, which has been
        // moved from.
        if (this->commit) this->commit(stepper->value());
    };
    connect(field, &QLineEdit::textEdited, this, [this] {
        // While the user types, an accepted number moves the stepper, so that the next step starts
        // from it. Nothing is committed and the field's text is left alone, or a half-typed number
        // would be rewritten under the cursor.
        if (auto live = decimalEntryCommit(field->text().toStdString(), minValue, maxValue)) stepper->setValue(*live);
    });
    connect(field, &QLineEdit::editingFinished, this, [this] { endEditing(); });
}

void DecimalRow::show(double value) {
    committed_ = value;
    // setText does not emit textEdited, so this does not come back through the typing handler.
    // Only the text is rounded to one decimal: 1.26 shows as 1.3 while committed_ keeps 1.26.
    field->setText(QString::asprintf("%.1f", value));
    stepper->setValue(value);
}

void DecimalRow::setValue(double value) { show(std::clamp(value, minValue, maxValue)); }

// Runs on Return and when the field loses focus. An entry that decimalEntryCommit rejects brings
// back the last accepted value without a commit; an accepted one is shown in its one-decimal form
// and then committed, even if it equals the old value.
void DecimalRow::endEditing() {
    auto value = decimalEntryCommit(field->text().toStdString(), minValue, maxValue);
    if (!value) return show(committed_);
    show(*value);
    if (commit) commit(*value);
}

SliderRow::SliderRow(double minimum, double maximum, const QString& minText, const QString& maxText, int width,
                     const QString& toolTip, std::function<void(double)> commit)
    : commit(std::move(commit)), minimum_(minimum), maximum_(maximum) {
    container = new QWidget;
    slider = new QSlider(Qt::Horizontal, container);
    slider->setRange(0, 1000);  // the value is mapped onto the row's own range
    slider->setTracking(false);  // committed when the user lets go
    slider->setFixedWidth(width);
    slider->setToolTip(toolTip);
    minLabel = new QLabel(minText, container);
    maxLabel = new QLabel(maxText, container);
    for (QLabel* label : {minLabel, maxLabel}) label->setFont(captionFont());
    auto* layout = hbox(container, 6);
    layout->addWidget(minLabel, 0, Qt::AlignVCenter);
    layout->addWidget(slider, 0, Qt::AlignVCenter);
    layout->addWidget(maxLabel, 0, Qt::AlignVCenter);
    setEnabled(true);
    connect(slider, &QSlider::valueChanged, this, [this] {
        if (this->commit) this->commit(value());
    });
}

// Reads the slider's 0 to 1000 as a share of the range: with 0.5 to 2.0, position 500 gives 0.5 +
// 1.5 * 500 / 1000 = 1.25. The finest step is a thousandth of the range.
double SliderRow::value() const { return minimum_ + (maximum_ - minimum_) * slider->value() / 1000.0; }

void SliderRow::setValue(double value) {
    // valueChanged is held back, so that loading a value does not commit it.
    QSignalBlocker quiet(slider);
    double span = maximum_ - minimum_;
    // The reverse of value(): 1.25 in 0.5 to 2.0 gives 0.75 / 1.5 * 1000 = 500. The clamp keeps
    // the position within 0 to 1000, and an empty range goes to 0 to avoid dividing by zero.
    slider->setValue(span > 0 ? int(std::lround((std::clamp(value, minimum_, maximum_) - minimum_) / span * 1000)) : 0);
}

void SliderRow::setEnabled(bool enabled) {
    slider->setEnabled(enabled);
    // setTextColor removes the label's earlier colour follower, so switching back and forth does
    // not pile them up.
    for (QLabel* label : {minLabel, maxLabel})
        SettingsPalette::setTextColor(*label, enabled ? &SettingsPalette::secondaryLabel : &SettingsPalette::tertiaryLabel);
}

// --- builders ------------------------------------------------------------------------------------

QLabel* SettingsUI::caption(const QString& text) { return varnoli::caption(text, captionFont(), 450); }

QWidget* SettingsUI::horizontal(const std::vector<QWidget*>& views, int spacing) {
    auto* row = new QWidget;
    auto* layout = hbox(row, spacing);
    for (QWidget* view : views) {
        if (auto* push = qobject_cast<QPushButton*>(view)) push->setMinimumWidth(push->sizeHint().width());
        layout->addWidget(view, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

QWidget* SettingsUI::wrappingRow(const std::vector<QWidget*>& views, double width, int spacing) {
    std::vector<double> widths;
    for (QWidget* view : views) widths.push_back(view->sizeHint().width());
    std::vector<int> lines = wrappingLines(widths, width, spacing);
    // `lines` holds a line number for each view, in the order of `views`: {0, 0, 1} means two
    // lines, the first with two views. Its last entry is taken as the highest. An empty list or a
    // single line needs no stack.
    int count = lines.empty() ? 0 : lines.back() + 1;
    if (count < 2) return horizontal(views, spacing);
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (int line = 0; line < count; ++line) {
        std::vector<QWidget*> members;
        for (size_t i = 0; i < views.size(); ++i)
            if (lines[i] == line) members.push_back(views[i]);
        layout->addWidget(horizontal(members, spacing), 0, Qt::AlignLeft);
    }
    return stack;
}

SettingsPane* SettingsUI::pane(const std::vector<QWidget*>& views) {
    auto* document = new VarnoliFlippedView;
    auto* layout = new QVBoxLayout(document);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(SettingsCards::column(views, 16));
    // In a viewport taller than the cards, the stretch takes the rest and the cards stay at the
    // top.
    layout->addStretch(1);
    auto* scroll = new SettingsPane;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setWidget(document);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the document's background filling on.
    document->setAutoFillBackground(false);
    return scroll;
}

QWidget* SettingsUI::keyboardSection(const QString& title, const std::optional<QString>& detail,
                                     const std::vector<QWidget*>& views) {
    auto* heading = new QWidget;
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(2);
    headingLayout->addWidget(SettingsGroupHeading::make(title));
    if (detail) headingLayout->addWidget(caption(*detail));
    std::vector<QWidget*> members{heading};
    members.insert(members.end(), views.begin(), views.end());
    SettingsColumnStack* column = SettingsCards::column(members, 16);
    // This cast is unchecked: the column must keep a QVBoxLayout, with the heading as its first
    // item.
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    layout->insertSpacing(1, 6 - 16);  // 6 points after the heading block
    column->setObjectName(SettingsCards::headedGroupIdentifier);
    return column;
}

void SettingsUI::onKeys(QWidget& list, const std::vector<int>& qtKeys, std::function<void()> action) {
    for (int key : qtKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key), &list);
        // The keys work only while the list or a widget inside it has the focus, so the same key
        // stays free elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &list, action);
    }
}

QPushButton* SettingsUI::button(const QString& title, std::function<void()> action) {
    auto* push = new QPushButton(title);
    QObject::connect(push, &QPushButton::clicked, push, [action = std::move(action)] {
        if (action) action();
    });
    return push;
}

void SettingsUI::showRecording(QAbstractButton* button, bool recording) {
    if (!recording) {
        button->setPalette(QPalette());  // no colour of its own: it inherits the window's again
        return;
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    button->setPalette(palette);
}

double SettingsUI::labelWidth(const std::vector<QString>& titles) {
    QFontMetricsF metrics(QApplication::font());
    std::vector<double> widths;
    for (const QString& title : titles) widths.push_back(metrics.horizontalAdvance(title));
    return labelColumnWidth(widths);
}

double SettingsUI::formLabelWidth(const std::vector<QString>& titles, const QString&) {
    std::vector<QString> stripped;
    for (const QString& title : titles) stripped.push_back(SettingsCards::strippedTitle(title).value_or(title));
    return labelWidth(stripped);
}

QTabBar* SettingsUI::addRemoveControl(const QString& addTip, const QString& removeTip,
                                      std::function<void(int segment)> action) {
    auto* control = new QTabBar;
    control->setDrawBase(false);
    control->setExpanding(false);
    // The order fixes the numbers handed to `action`: 0 for the plus and 1 for the minus.
    control->addTab(SettingsSymbols::icon("plus", 12), QString());
    control->addTab(SettingsSymbols::icon("minus", 12), QString());
    control->setTabToolTip(0, addTip);
    control->setTabToolTip(1, removeTip);
    // The segments show only a symbol: a screen reader reads the tip as each one's name.
    control->setAccessibleTabName(0, addTip);
    control->setAccessibleTabName(1, removeTip);
    // Momentary: a press reports its segment and leaves nothing selected.
    QObject::connect(control, &QTabBar::tabBarClicked, control, [action = std::move(action)](int segment) {
        // A press beside both tabs arrives as -1 and is dropped. tabBarClicked also reports a
        // press on the tab that is already current, which currentChanged would not.
        if (action && segment >= 0) action(segment);
    });
    return control;
}

QPlainTextEdit* SettingsUI::textEditor(int height) {
    auto* editor = new QPlainTextEdit;
    editor->setFixedHeight(height);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setUndoRedoEnabled(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    editor->setFont(mono);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return editor;
}

QLineEdit* SettingsUI::textField(int width, const QString& placeholder, const QString& identifier) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);  // read where no title names it (a search field)
    field->setObjectName(identifier);
    field->setFixedWidth(width);
    return field;
}

QComboBox* SettingsUI::comboBox(int width, const QString& placeholder, const QString& identifier) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Must follow setEditable, which creates the line edit together with a completer; removing it
    // stops typed text from being completed.
    box->setCompleter(nullptr);
    box->setMaxVisibleItems(8);
    box->lineEdit()->setPlaceholderText(placeholder);
    box->setObjectName(identifier);
    box->setFixedWidth(width);
    return box;
}

QMessageBox* SettingsUI::confirmationSheet(QWidget& window, const QString& message, const QString& informativeText,
                                           const QString& confirmTitle, const QString& cancelTitle,
                                           std::optional<std::pair<QString, bool>> checkbox,
                                           std::function<void(bool, bool)> completion) {
    auto* sheet = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, &window);
    sheet->setInformativeText(informativeText);
    QPushButton* confirm = sheet->addButton(confirmTitle, QMessageBox::DestructiveRole);
    QPushButton* cancel = sheet->addButton(cancelTitle, QMessageBox::RejectRole);
    // Return must not confirm a destructive reset: the cancel button is the default one.
    confirm->setAutoDefault(false);
    sheet->setDefaultButton(cancel);
    sheet->setEscapeButton(cancel);
    QPointer<QCheckBox> box;
    if (checkbox) {
        box = new QCheckBox(checkbox->first);
        box->setChecked(checkbox->second);
        sheet->setCheckBox(box);
    }
    // open() below returns at once and the sheet ends later through `finished`, so it has to
    // delete itself. A caller that keeps the returned pointer must expect it to go.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QObject::connect(sheet, &QMessageBox::finished, sheet, [sheet, confirm, box, completion = std::move(completion)] {
        // An end other than by the confirm button, Escape included, counts as not confirmed. The
        // second value is the checkbox's state even after a cancel, and false when there is no
        // checkbox.
        if (completion) completion(sheet->clickedButton() == confirm, box && box->isChecked());
    });
    window.activateWindow();
    sheet->open();
    return sheet;
}

// Gives a function that runs an action once after a delay in seconds and returns its canceller.
// The calling thread must run an event loop for the timer to fire.
std::function<std::function<void()>(std::function<void()>, double)> SettingsUI::mainLoopWait() {
    return [](std::function<void()> action, double delay) -> std::function<void()> {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        // The canceller may be called after the timer is gone; the guarded pointer is then null
        // and the call does nothing.
        QPointer<QTimer> weak(timer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
            // Deletion waits for the event loop, so the action, which is stored in the timer's
            // connection, outlives its own call. It is called unchecked and must be set.
            timer->deleteLater();
            action();
        });
        // Seconds become whole milliseconds: 0.25 gives 250.
        timer->start(int(std::lround(delay * 1000)));
        return [weak] {
            // The stop matters: deletion is only queued, and the timer could still fire before it.
            if (weak) weak->deleteLater(), weak->stop();
        };
    };
}

}  // namespace varnoli
