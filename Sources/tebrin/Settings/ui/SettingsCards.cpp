/*
 * Turns the rows of a form into a rounded card: stacks are taken apart, each resulting view is
 * sorted by kind, and a plan made from those kinds decides which widgets share a row. Within
 * card() the widgets are handed on as indexes into one list, `all`, so its entries must keep their
 * places until the rows are built. A finished card watches its rows, hides with them and paints
 * its own background and separators. The column functions lay out cards and headings in a pane
 * with the same caption and stack tests.
 */
#include "tebrin/Settings/ui/SettingsCards.h"

#include "tebrin/Settings/SettingsCardPlan.h"
#include "tebrin/Settings/SettingsFormRules.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

bool isVertical(const QBoxLayout* layout) {
    return layout && (layout->direction() == QBoxLayout::TopToBottom || layout->direction() == QBoxLayout::BottomToTop);
}
bool isHorizontal(const QBoxLayout* layout) { return layout && !isVertical(layout); }

bool containsScrollView(const QWidget* view) {
    return qobject_cast<const QAbstractScrollArea*>(view) || !view->findChildren<QAbstractScrollArea*>().isEmpty();
}

bool isPushLike(const QWidget* view) {
    return (qobject_cast<const QPushButton*>(view) || qobject_cast<const QComboBox*>(view)) &&
           !dynamic_cast<const SettingsCheckbox*>(view);
}
bool isSegmented(const QWidget* view) { return qobject_cast<const QTabBar*>(view) != nullptr; }

bool isButtonGroup(const QWidget* view) {
    if (!isHorizontal(SettingsCards::stackLayout(view))) return false;
    auto views = SettingsCards::arrangedSubviews(view);
    return !views.empty() &&
           std::all_of(views.begin(), views.end(), [](QWidget* v) { return isPushLike(v) || isSegmented(v); });
}

bool isWide(const QWidget* view) {
    if (qobject_cast<const QAbstractScrollArea*>(view) || view->property(SettingsCards::fullWidthProperty).toBool())
        return true;
    // These kinds are ruled out before the width test, so a button group 300 wide is still a
    // control, while another view without a scroll area counts as wide from 241 up.
    if (isPushLike(view) || qobject_cast<const QComboBox*>(view) || isSegmented(view) || isButtonGroup(view)) return false;
    return containsScrollView(view) || view->sizeHint().width() > 240;
}

// Takes a stack apart: its views leave it (hidden when the form hid the stack) and the stack
// goes. A stack that has no parent yet is not hidden by that: it was never shown.
std::vector<QWidget*> dissolve(QWidget* stack) {
    auto views = SettingsCards::arrangedSubviews(stack);
    bool hidden = stack->isHidden() && stack->testAttribute(Qt::WA_WState_ExplicitShowHide);
    for (QWidget* view : views) {
        stack->layout()->removeWidget(view);
        // Taking the view out of the stack's ownership lets it survive the stack's deletion;
        // nothing owns it until it gets a new parent.
        view->setParent(nullptr);
        // The stack's hidden state would vanish with it. An explicit hide keeps the view hidden
        // when it later joins a visible parent.
        if (hidden) view->hide();
    }
    stack->deleteLater();
    return views;
}

// Replaces nested vertical stacks by their members, depth first and in order: a stack of A and an
// inner stack of B and C yields A, B, C. Disclosure groups and stacks with a scroll area inside
// stay whole; an empty stack adds nothing.
void flatten(QWidget* view, std::vector<QWidget*>& out) {
    if (isVertical(SettingsCards::stackLayout(view)) && !dynamic_cast<SettingsDisclosureGroup*>(view) &&
        !containsScrollView(view)) {
        for (QWidget* sub : dissolve(view)) flatten(sub, out);
        return;
    }
    out.push_back(view);
}

// Splits a horizontal group when it holds a pop-up, or both a caption and a button. A label, a
// pop-up and a button become three entries, whereas two buttons alone stay one group.
void expandPopUpGroups(QWidget* view, std::vector<QWidget*>& out) {
    if (isHorizontal(SettingsCards::stackLayout(view)) && !SettingsCards::isCaptionLike(view)) {
        auto views = SettingsCards::arrangedSubviews(view);
        bool popUp = std::any_of(views.begin(), views.end(), [](QWidget* v) { return qobject_cast<QComboBox*>(v); });
        bool caption = std::any_of(views.begin(), views.end(), [](QWidget* v) { return SettingsCards::isCaption(v); });
        bool button = std::any_of(views.begin(), views.end(), [](QWidget* v) { return isPushLike(v); });
        // A group led by a checkbox stays whole here, because classify() ties its other members to
        // that checkbox.
        bool leadingCheckbox = !views.empty() && dynamic_cast<SettingsCheckbox*>(views.front());
        if (!leadingCheckbox && (popUp || (caption && button))) {
            for (QWidget* sub : dissolve(view)) out.push_back(sub);
            return;
        }
    }
    out.push_back(view);
}

FormViewKind classify(QWidget* view, std::vector<QWidget*>& all) {
    int index = int(all.size());
    all.push_back(view);
    using Kind = FormViewKind::Kind;
    if (SettingsCards::isCaptionLike(view)) return {Kind::caption, index, {}, {}};
    if (dynamic_cast<SettingsCheckbox*>(view)) return {Kind::checkbox, index, {}, {}};
    if (isHorizontal(SettingsCards::stackLayout(view))) {
        auto views = SettingsCards::arrangedSubviews(view);
        if (!views.empty() && dynamic_cast<SettingsCheckbox*>(views.front())) {
            views = dissolve(view);
            // The stack is due for deletion, so its slot goes to the checkbox and the other
            // members are appended. If a stack at index 3, the last so far, holds a checkbox, a
            // pop-up and a caption, the checkbox takes 3, the pop-up becomes control 4 and the
            // caption becomes caption 5.
            all[size_t(index)] = views.front();
            FormViewKind group{Kind::checkboxGroup, index, {}, {}};
            for (size_t i = 1; i < views.size(); ++i) {
                (SettingsCards::isCaptionLike(views[i]) ? group.captions : group.controls).push_back(int(all.size()));
                all.push_back(views[i]);
            }
            return group;
        }
    }
    return {isWide(view) ? Kind::wide : Kind::control, index, {}, {}};
}

std::vector<QWidget*> pick(const std::vector<QWidget*>& all, const std::vector<int>& indexes) {
    std::vector<QWidget*> views;
    for (int index : indexes) views.push_back(all[size_t(index)]);
    return views;
}

QWidget* makeRow(const CardRowSpec& spec, const std::vector<QWidget*>& all) {
    QWidget* fullWidth = spec.fullWidth ? all[size_t(*spec.fullWidth)] : nullptr;
    std::optional<QString> title;
    if (spec.title) title = QString::fromStdString(*spec.title);
    if (!spec.checkbox) return new SettingsCardRow(title, pick(all, spec.captions), pick(all, spec.controls), fullWidth);

    // The cast relies on the plan naming only a slot that classify() filled with a checkbox,
    // directly or in place of its stack.
    auto* checkbox = static_cast<SettingsCheckbox*>(all[size_t(*spec.checkbox)]);
    auto controls = pick(all, spec.controls);
    controls.push_back(checkbox->makeMirror());
    // The title comes from the checkbox, not from spec.title. A single space replaces an empty
    // text, so the row never receives an empty title.
    QString rowTitle = checkbox->text().isEmpty() ? QStringLiteral(" ") : checkbox->text();
    auto* row = new SettingsCardRow(rowTitle, pick(all, spec.captions), controls, fullWidth);
    // The checkbox stays in the tree, invisible, so its state and signals keep working.
    checkbox->setParent(row);
    checkbox->hide();
    checkbox->setGeometry(0, 0, 0, 0);
    // The callbacks are stored in the checkbox, so they hold the row weakly and do nothing once it
    // is gone.
    QPointer<SettingsCardRow> weak(row);
    checkbox->onTitleChange = [weak](const QString& text) {
        if (weak && weak->titleLabel()) weak->titleLabel()->setText(text);
    };
    checkbox->onEnabledChange = [weak](bool enabled) {
        if (!weak || !weak->titleLabel()) return;
        SettingsPalette::setTextColor(*weak->titleLabel(), enabled ? &SettingsPalette::label : &SettingsPalette::disabledLabel);
    };
    // A checkbox that was disabled before the callback was set needs its title coloured by hand.
    if (!checkbox->isEnabled()) checkbox->onEnabledChange(false);
    return row;
}

}  // namespace

// --- the card ----------------------------------------------------------------------------------

SettingsCard::SettingsCard(std::vector<QWidget*> rows, QWidget* parent) : QWidget(parent), rows_(std::move(rows)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    for (QWidget* row : rows_) {
        stack_->addWidget(row);
        row->installEventFilter(this);
    }
    // Rows may already be hidden when they arrive, which no later event would report.
    rowVisibilityChanged();
}

bool SettingsCard::isDark(const QWidget& widget) { return SettingsPalette::isDark(widget); }

bool SettingsCard::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends these two when a child's own visibility is switched, even if the parent is not on
    // screen, where Show and Hide would not arrive.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) rowVisibilityChanged();
    return QWidget::eventFilter(watched, event);
}

void SettingsCard::rowVisibilityChanged() {
    update();
    // A card without rows does not count as all hidden, since all_of alone would be true for it.
    bool allHidden = !rows_.empty() &&
                     std::all_of(rows_.begin(), rows_.end(), [](QWidget* row) { return SettingsCards::isHiddenFlag(row); });
    if (allHidden) {
        if (!SettingsCards::isHiddenFlag(this)) {
            hiddenForEmptiness_ = true;
            hide();
        }
    } else if (hiddenForEmptiness_) {
        hiddenForEmptiness_ = false;
        show();
    }
}

std::vector<QRect> SettingsCard::separatorFrames() const {
    std::vector<QRect> visible;
    for (QWidget* row : rows_)
        if (!SettingsCards::isHiddenFlag(row) && row->parentWidget() == this) visible.push_back(row->geometry());
    std::stable_sort(visible.begin(), visible.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<QRect> bars;
    for (size_t i = 1; i < visible.size(); ++i) {
        // QRect::bottom() is the last pixel line inside the row, hence the + 1. A row at top 0
        // with height 40, followed by one at top 40, gives (39 + 1 + 40) / 2 = 40. In a card 400
        // wide the bar runs from 20 for 360.
        int y = int(std::floor((visible[i - 1].bottom() + 1 + visible[i].top()) / 2.0));
        bars.emplace_back(20, y, std::max(width() - 40, 0), 1);
    }
    return bars;
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = 10;
    bool dark = isDark(*this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, dark ? QColor(255, 255, 255, int(0.06 * 255)) : QColor(Qt::white));
    if (!dark) {
        painter.setPen(QPen(QColor(0, 0, 0, int(0.09 * 255)), 1));
        // Half a pixel inward puts the pen on pixel centres, so the outline is sharp and not
        // clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (!drawsSeparators) return;
    for (const QRect& bar : separatorFrames()) painter.fillRect(bar, SettingsPalette::separator(*this));
}

// --- columns and headings ----------------------------------------------------------------------

SettingsColumnStack::SettingsColumnStack(int spacing, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
}

void SettingsColumnStack::addArrangedSubview(QWidget* view) {
    // The cast relies on the layout made in the constructor. Alignment is settled here: stretch()
    // leaves this column's own members alone, so a heading needs its object name before it is
    // added.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (SettingsCards::fillsColumn(view)) layout->addWidget(view);
    else layout->addWidget(view, 0, Qt::AlignLeft);
}

QLabel* SettingsGroupHeading::make(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    label->setObjectName(identifier);
    return label;
}

SettingsColumnStack* SettingsCards::column(const std::vector<QWidget*>& views, int spacing) {
    auto* column = new SettingsColumnStack(spacing);
    for (QWidget* view : views) column->addArrangedSubview(view);
    stretch(column);
    return column;
}

void SettingsCards::stretch(QWidget* stack) {
    QBoxLayout* layout = stackLayout(stack);
    if (!isVertical(layout)) return;
    bool pinsOwn = dynamic_cast<SettingsColumnStack*>(stack) || dynamic_cast<SettingsDisclosureGroup*>(stack);
    auto views = arrangedSubviews(stack);
    for (size_t i = 0; i < views.size(); ++i) {
        QWidget* view = views[i];
        if (!pinsOwn) layout->setAlignment(view, fillsColumn(view) ? Qt::Alignment() : Qt::AlignLeft);
        if (isVertical(stackLayout(view))) stretch(view);
        if (i > 0 && view->objectName() == headedGroupIdentifier && !view->property("settingsHeadedSpacing").toBool()) {
            // The position is looked up because spacers inserted earlier count as layout items but
            // not as `views`. The new spacer tops the layout's spacing up to 24: with spacing 10
            // it is 14, from 24 on it is 0. The property keeps a second pass from adding it again.
            int index = layout->indexOf(view);
            layout->insertSpacing(index, std::max(0, 24 - layout->spacing()));
            view->setProperty("settingsHeadedSpacing", true);
        }
    }
}

bool SettingsCards::fillsColumn(const QWidget* view) {
    return dynamic_cast<const SettingsCard*>(view) || dynamic_cast<const InlineCallout*>(view) ||
           isVertical(stackLayout(view)) || isCaption(view) || view->objectName() == SettingsGroupHeading::identifier;
}

// Accepts a caption alone, or a horizontal stack that begins with one and continues only with info
// buttons or captions. A caption beside a pop-up fails, and expandPopUpGroups() splits it.
bool SettingsCards::isCaptionLike(const QWidget* view) {
    if (isCaption(view)) return true;
    if (!isHorizontal(stackLayout(view))) return false;
    auto views = arrangedSubviews(view);
    if (views.empty() || !isCaption(views.front())) return false;
    return std::all_of(views.begin() + 1, views.end(),
                       [](QWidget* v) { return dynamic_cast<SettingsInfoButton*>(v) || isCaption(v); });
}

std::optional<QString> SettingsCards::strippedTitle(const std::optional<QString>& title) {
    if (!title) return std::nullopt;
    // The qualifier is needed: a bare strippedTitle would find this function instead of the one in
    // the enclosing namespace.
    auto stripped = varnoli::strippedTitle(title->toStdString());
    if (!stripped) return std::nullopt;
    return QString::fromStdString(*stripped);
}

SettingsCard* SettingsCards::card(const std::vector<FormRow>& rows) {
    std::vector<QWidget*> all;
    std::vector<FormRowInput> inputs;
    for (const auto& [title, views] : rows) {
        std::vector<QWidget*> flat, expanded;
        // Flattening comes first, so a pop-up group nested in a vertical stack reaches the next
        // step as a group of its own.
        for (QWidget* view : views) flatten(view, flat);
        for (QWidget* view : flat) expandPopUpGroups(view, expanded);
        FormRowInput input;
        if (title) input.title = title->toStdString();
        for (QWidget* view : expanded) input.views.push_back(classify(view, all));
        inputs.push_back(std::move(input));
    }
    std::vector<QWidget*> cardRows;
    for (const CardRowSpec& spec : planCardRows(inputs)) cardRows.push_back(makeRow(spec, all));
    return new SettingsCard(cardRows);
}

// Rows without a title are passed over. Rounding up gives a label column of 120.3 a floor of 121,
// where truncation would leave it too narrow.
void SettingsCards::setTitleColumn(const std::vector<SettingsCard*>& cards, double labelWidth) {
    for (SettingsCard* card : cards)
        for (QWidget* member : card->rows())
            if (auto* row = dynamic_cast<SettingsCardRow*>(member); row && row->titleLabel())
                row->setTitleFloor(int(std::ceil(labelWidth)));
}

}  // namespace varnoli
