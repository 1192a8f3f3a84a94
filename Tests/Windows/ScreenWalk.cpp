// The walk: {"windows": [window...]}, each window
//   {"title", "class", "name", "id" (the X window), "rect" [x, y, w, h] on the screen, "exposed",
//    "widgets": [{"class", "name", "rect", "visible" (the part its ancestors leave), "scrolls"
//                 (inside a scrolled view), "figure" (drawn as one image)}],
//    "texts": [{"text", "class", "name", "box" (where it is drawn), "visible", "px" (font size in
//               pixels), "bold", "enabled", "need" and "room" (width it needs and has; 0 when it
//               wraps), "needHeight" and "roomHeight", "elides" (the widget ends a cut text with
//               "…" itself), "scrolls" (a field or view that scrolls its text)}],
//    "choices": [{"class", "name", "titles": [...]}],
//    "controls": [{"class", "name", "role", "accessibleName", "hint" (tip or placeholder)}]: each shown control a user acts on, as
//                the accessibility tree (the one a screen reader reads over AT-SPI) names it}
// Texts come from the widgets that draw them as Qt's own widgets do; a widget that paints its own
// text (a custom button) is passed over, and the labels inside it are read instead.
#include "Windows/ScreenWalk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace varnoli::test {
namespace {

// The order x, y, width, height is the one rectOf in the check reads back.
QJsonArray box(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Only the corner is mapped; the size carries over unchanged.
QRect onScreen(const QWidget* widget, const QRect& local) { return {widget->mapToGlobal(local.topLeft()), local.size()}; }

// The part of the widget that its ancestors leave visible, on the screen.
QRect visiblePart(const QWidget* widget) {
    // Starts with the whole widget and intersects it with each ancestor in turn: a child 40 wide
    // at x 90 in a parent 100 wide keeps 10. Siblings lying on top are not considered.
    QRect part = onScreen(widget, widget->rect());
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        part &= onScreen(up, up->rect());
        // The window is the last to clip; whatever owns the window does not cut it, so the climb
        // ends here.
        if (up->isWindow()) break;
    }
    return part;
}

// Inside the viewport of a scroll area, where being cut off by the viewport is scrolling.
bool insideScrolledView(const QWidget* widget) {
    // Climbs until some ancestor is the viewport of its own parent. Scroll bars and headers are
    // children of the area but not of its viewport, so for them that area does not count.
    for (const QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up) return true;
    return false;
}

// A button's or menu's title as shown: without its mnemonic marks and its shortcut column.
QString shownTitle(QString text) {
    // What follows the tab is the shortcut: "&Open\tCtrl+O" becomes "&Open" here and "Open" after
    // the next step.
    text = text.section(QLatin1Char('\t'), 0, 0);
    // Each mark is taken together with the character after it, so a doubled mark leaves one: "Save
    // && Quit" becomes "Save & Quit".
    text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    return text;
}

// A font set in points reports no pixel size, so the points are converted at 72 to the inch: 12 pt
// at 96 dpi is 16 px.
double pixelSize(const QFont& font, const QWidget* widget) {
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * widget->logicalDpiY() / 72.0;
}

// One text as a reader measured it, before add() turns it into JSON. `need` and `needHeight` are
// what the text takes, `room` and `roomHeight` what it is given; left at 0, a need can never
// exceed its room.
struct Text {
    QString text;
    QRect box;  // in the owner's coordinates
    QFont font;
    double need = 0, room = 0, needHeight = 0, roomHeight = 0;
    bool elides = false, scrolls = false;
};

// Walks a single window. run() drives the readers, and these append to the four lists below; the
// lists are never cleared, so each window takes a fresh Walk.
class Walk {
public:
    explicit Walk(QWidget* window) : window_(window) {}

    QJsonObject run() {
        // The id is written as text, since a JSON number is a double here, and is "0" for a window
        // without a handle.
        QJsonObject result{{"title", window_->windowTitle()},
                           {"class", QString::fromLatin1(window_->metaObject()->className())},
                           {"name", window_->objectName()},
                           {"id", QString::number(window_->windowHandle() ? window_->windowHandle()->winId() : 0)},
                           {"rect", box(onScreen(window_, window_->rect()))},
                           {"exposed", window_->windowHandle() && window_->windowHandle()->isExposed()}};
        // findChildren does not return the window itself, so it is read first. An open menu, which
        // is its own window, gets its entries read this way.
        read(window_);
        // The search covers all depths. Child windows are left out because walkShownWindows meets
        // them among the top-level widgets; hidden or fully clipped widgets show nothing to judge.
        for (QWidget* child : window_->findChildren<QWidget*>())
            if (!child->isWindow() && child->isVisible() && !visiblePart(child).isEmpty()) {
                // "rect" is the full extent and "visible" what is left of it; the figure check
                // compares the two to find a cut figure.
                widgets_.append(QJsonObject{{"class", QString::fromLatin1(child->metaObject()->className())},
                                            {"name", child->objectName()},
                                            {"rect", box(onScreen(child, child->rect()))},
                                            {"visible", box(visiblePart(child))},
                                            {"scrolls", insideScrolledView(child)},
                                            {"figure", isFigure(child)}});
                read(child);
                readAccessible(child);
            }
        // A menu that is not open offers its titles all the same (an open one is a window of its own).
        for (QMenu* menu : window_->findChildren<QMenu*>())
            if (!menu->isVisible()) readMenu(menu);
        // The lists are copied into the result, so this has to come after the last read.
        result["widgets"] = widgets_;
        result["texts"] = texts_;
        result["choices"] = choices_;
        result["controls"] = controls_;
        return result;
    }

private:
    // A figure is known by its accessible role, Graphic. Labels are excluded even when they carry
    // that role, as one does that shows a pixmap.
    static bool isFigure(QWidget* widget) {
        if (qobject_cast<QLabel*>(widget)) return false;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible && accessible->role() == QAccessible::Graphic;
    }

    // `owner` gives the class, name and enabled state, `drawnIn` the coordinates `text.box` is in.
    // They differ for scrolling views, which paint on their viewport.
    void add(const QWidget* owner, const QWidget* drawnIn, const Text& text) {
        // Blank texts end here, so the readers can pass on whatever they find.
        if (text.text.trimmed().isEmpty()) return;
        const QRect drawn = onScreen(drawnIn, text.box);
        // QFontInfo describes the font actually matched, which may differ from the weight asked
        // for.
        const QFontInfo info(text.font);
        // Needs are rounded up to whole pixels: 99.2 is recorded as 100. "box" and "visible" come
        // out equal unless an ancestor or the widget's own edge cuts the text, and the check
        // relies on that equality.
        texts_.append(QJsonObject{{"text", text.text},
                                  {"class", QString::fromLatin1(owner->metaObject()->className())},
                                  {"name", owner->objectName()},
                                  {"box", box(drawn)},
                                  {"visible", box(drawn & visiblePart(drawnIn))},
                                  {"px", pixelSize(text.font, owner)},
                                  {"bold", info.weight() >= QFont::DemiBold},
                                  {"enabled", owner->isEnabled()},
                                  {"need", std::ceil(text.need)},
                                  {"room", text.room},
                                  {"needHeight", std::ceil(text.needHeight)},
                                  {"roomHeight", text.roomHeight},
                                  {"elides", text.elides},
                                  {"scrolls", text.scrolls || insideScrolledView(drawnIn)}});
    }

    // The roles a user acts on, which a screen reader announces by name.
    static bool actedOn(QAccessible::Role role) {
        // ListItem and PageTab belong to the item nodes that readAccessible visits. Tree items and
        // table cells have roles of their own and give no entry.
        switch (role) {
        case QAccessible::PushButton: case QAccessible::CheckBox: case QAccessible::RadioButton:
        case QAccessible::ComboBox: case QAccessible::Slider: case QAccessible::SpinBox: case QAccessible::PageTab:
        case QAccessible::ListItem: case QAccessible::ButtonMenu: case QAccessible::ButtonDropDown:
        case QAccessible::EditableText:
            return true;
        default:
            return false;
        }
    }
    // The node is tested for null and validity before its state and role are asked for. For an
    // item of a list or tab bar the owner is the whole widget, so such entries share class, name
    // and hint and differ in accessibleName.
    void addControl(const QWidget* owner, QAccessibleInterface* node) {
        if (!node || !node->isValid() || node->state().invisible || !actedOn(node->role())) return;
        // The tip comes first; a line edit without one offers its placeholder instead. The hint
        // only helps a reader of the findings to recognise the control.
        controls_.append(QJsonObject{{"class", QString::fromLatin1(owner->metaObject()->className())},
                                     {"name", owner->objectName()},
                                     {"role", int(node->role())},
                                     {"accessibleName", node->text(QAccessible::Name)},
                                     {"hint", owner->toolTip().isEmpty() && qobject_cast<const QLineEdit*>(owner)
                                                  ? static_cast<const QLineEdit*>(owner)->placeholderText()
                                                  : owner->toolTip()}});
    }
    // The widget's node and, for a list or a tab bar, its items (the nodes that are no widgets).
    void readAccessible(QWidget* widget) {
        // A widget without an accessible node adds nothing to the controls.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        if (!node) return;
        addControl(widget, node);
        if (!qobject_cast<QAbstractItemView*>(widget) && !qobject_cast<QTabBar*>(widget)) return;
        // At most 400 child nodes are visited, which bounds the work for a long list: of 1000
        // items the first 400 are read.
        for (int i = 0, count = std::min(node->childCount(), 400); i < count; ++i) {
            QAccessibleInterface* child = node->child(i);
            // A child with an object behind it is a widget, which run() meets by itself; taking it
            // here as well would enter it twice.
            if (child && !child->object()) addControl(widget, child);
        }
    }

    // Repeated titles are kept, because checkWindow counts them to find duplicates.
    void addChoices(const QWidget* owner, const QStringList& titles) {
        if (titles.isEmpty()) return;
        choices_.append(QJsonObject{{"class", QString::fromLatin1(owner->metaObject()->className())},
                                    {"name", owner->objectName()},
                                    {"titles", QJsonArray::fromStringList(titles)}});
    }

    // A line of text of `need` by `needHeight` placed in `room` by the alignment.
    static Text placed(const QString& shown, const QFont& font, const QRect& room, Qt::Alignment alignment, double need,
                       double needHeight, Qt::LayoutDirection direction = Qt::LeftToRight) {
        // The full need is stored, while the box is held to the room. With a room of 100, a need
        // of 60.3 gives a box 61 wide, and a need of 130 gives one of 100 and leaves need > room
        // for the check to find.
        Text text{shown, {}, font, need, double(room.width()), needHeight, double(room.height())};
        const QSize size(int(std::ceil(std::min<double>(need, room.width()))), int(std::ceil(std::min<double>(needHeight, room.height()))));
        // alignedRect swaps left and right for a right-to-left direction.
        text.box = QStyle::alignedRect(direction, alignment, size, room);
        return text;
    }

    // Picks the reader by type, and the first match wins. QHeaderView has to come before
    // QAbstractItemView, which it derives from, or headers would be read as ordinary views. A
    // widget of no listed type adds no text; its children still get their own turn.
    void read(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) return readLabel(label);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return readButton(button);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) return readCombo(combo);
        if (auto* field = qobject_cast<QLineEdit*>(widget)) return readField(field);
        if (auto* header = qobject_cast<QHeaderView*>(widget)) return readHeader(header);
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return readView(view);
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) return readTabs(tabs);
        if (auto* group = qobject_cast<QGroupBox*>(widget)) return readGroup(group);
        if (auto* edit = qobject_cast<QTextEdit*>(widget)) return readDocument(edit, edit->toPlainText(), edit->document()->size().height());
        // A plain text edit's document gives its height in lines, not pixels, so the height is
        // reckoned from the paragraphs: 10 of them at 16 px make 168. Wrapped lines are not
        // counted, which affects only the size of the box.
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
            return readDocument(edit, edit->toPlainText(), edit->blockCount() * edit->fontMetrics().lineSpacing() + 8.0);
        if (auto* menu = qobject_cast<QMenu*>(widget)) return readMenu(menu);
    }

    void readLabel(QLabel* label) {
        // A label that shows a picture, or only blanks, has no text to judge.
        if (!label->pixmap().isNull() || label->text().trimmed().isEmpty()) return;
        // Settles rich or plain as the label does: by its format, or under AutoText by the look of
        // the text.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // The document strips the tags for the reported text and measures rich text.
        QTextDocument document;
        document.setDefaultFont(label->font());
        // The document's default margin would otherwise be added to the width and height needed.
        document.setDocumentMargin(0);
        if (rich) document.setHtml(label->text());
        else document.setPlainText(label->text());
        const int margin = label->margin();
        QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // Only an indent that was set counts, and only on the side the text is aligned to; a
        // negative one means none was given.
        if (label->indent() > 0) {
            if (label->alignment() & Qt::AlignLeft) room.setLeft(room.left() + label->indent());
            if (label->alignment() & Qt::AlignRight) room.setRight(room.right() - label->indent());
        }
        const QFontMetricsF metrics(label->font());
        // Plain text is measured with its line breaks, so the width is that of the longest line
        // and the height that of all lines.
        double need = rich ? document.idealWidth() : metrics.size(0, label->text()).width();
        double needHeight = rich ? document.size().height() : metrics.size(0, label->text()).height();
        Text text;
        if (label->wordWrap()) {
            document.setTextWidth(room.width());
            // heightForWidth speaks of the whole label, so the frame and margins are taken off.
            // With a label 60 high, a room of 52 and an answer of 68, the text needs 68 - 8 = 60,
            // more than its room.
            needHeight = label->heightForWidth(label->width()) - (label->height() - room.height());
            text = placed(document.toPlainText(), label->font(), room, label->alignment(), room.width(), needHeight);
            // Cleared only after placed() has used the width for the box. With both at 0 the width
            // test can't fire, since a wrapped text is judged by its height.
            text.need = text.room = 0;
        } else {
            text = placed(document.toPlainText(), label->font(), room, label->alignment(), need, needHeight,
                          label->layoutDirection());
        }
        add(label, label, text);
    }

    void readButton(QAbstractButton* button) {
        // Marks and shortcut are removed before measuring, as they are not drawn as part of the
        // title.
        const QString shown = shownTitle(button->text());
        if (shown.isEmpty()) return;
        const QFontMetricsF metrics(button->font());
        // An icon takes its width and a gap of 4 px from the same room as the title, so it is
        // added to the need.
        const double icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // The style works out where the contents go from this option, so it has to carry the
        // button's state, text and icon before any rectangle is asked for.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle* style = button->style();
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
            if (push->menu()) option.features |= QStyleOptionButton::HasMenu;
            QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The menu arrow is drawn inside the contents rectangle, so its width is not available
            // to the title.
            if (push->menu()) room.setRight(room.right() - style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button));
            add(button, button, placed(shown, button->font(), room, Qt::AlignCenter, metrics.horizontalAdvance(shown) + icon, metrics.height()));
        } else if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            // The contents rectangle leaves out the box or circle the user ticks.
            const auto element = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            const QRect room = style->subElementRect(element, &option, button);
            add(button, button, placed(shown, button->font(), room, Qt::AlignLeft | Qt::AlignVCenter,
                                       metrics.horizontalAdvance(shown) + icon, metrics.height()));
        } else if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() != Qt::ToolButtonIconOnly) {
            // The room is taken as the button less 3 px on every side: 80 wide leaves 74.
            const QRect room = tool->rect().adjusted(3, 3, -3, -3);
            add(button, button, placed(shown, button->font(), room, Qt::AlignCenter, metrics.horizontalAdvance(shown) + icon, metrics.height()));
        }
        // Any other button draws itself: what it shows is read from the labels inside it.
    }

    void readCombo(QComboBox* combo) {
        QStringList titles;
        // QComboBox marks a separator by this word in the item's accessible description. Skipping
        // them keeps two separators from looking like two entries of one title.
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemData(i, Qt::AccessibleDescriptionRole).toString() != QLatin1String("separator"))
                titles << shownTitle(combo->itemText(i));
        addChoices(combo, titles);
        // The titles are recorded by now in either case. An editable combo shows its current text
        // in a line edit of its own, which run() reads as a child.
        if (combo->isEditable() || combo->currentText().isEmpty()) return;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        option.subControls = QStyle::SC_All;
        // The edit field is the part left beside the arrow, as the style lays it out.
        const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QFontMetricsF metrics(combo->font());
        const double icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        // The current text shares that field with its icon, and 2 px are added to the need.
        add(combo, combo, placed(option.currentText, combo->font(), room, Qt::AlignLeft | Qt::AlignVCenter,
                                 metrics.horizontalAdvance(option.currentText) + icon + 2, metrics.height()));
    }

    void readField(QLineEdit* field) {
        // An empty field shows its placeholder, which is then the text to judge.
        const bool placeholder = field->text().isEmpty();
        QString shown = placeholder ? field->placeholderText() : field->text();
        // With any other echo mode the field does not plainly show its content, so the text is
        // neither judged nor written to the answer. The placeholder of an empty password field is
        // still read.
        if (!placeholder && field->echoMode() != QLineEdit::Normal) return;
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        const QMargins margins = field->textMargins();
        // From the style's contents rectangle come off the field's own text margins and 2 px at
        // each side.
        const QRect room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).marginsRemoved(margins).adjusted(2, 0, -2, 0);
        const QFontMetricsF metrics(field->font());
        Text text = placed(shown, field->font(), room, field->alignment(), metrics.horizontalAdvance(shown), metrics.height());
        // A field scrolls to its cursor, so a long text is no fault; its contrast is still
        // checked.
        text.scrolls = true;
        add(field, field, text);
    }

    void readView(QAbstractItemView* view) {
        QAbstractItemModel* model = view->model();
        if (!model) return;
        const QRect port = view->viewport()->rect();
        const bool elides = view->textElideMode() != Qt::ElideNone;
        auto* tree = qobject_cast<QTreeView*>(view);
        auto* table = qobject_cast<QTableView*>(view);
        auto* list = qobject_cast<QListView*>(view);
        // A std::function, because a lambda held by auto could not call itself for the child rows
        // of a tree.
        std::function<void(const QModelIndex&, int)> rows = [&](const QModelIndex& parent, int depth) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                // Each kind of view has its own test for a hidden row; the casts leave the other
                // pointers null, so only the fitting one is asked.
                if ((tree && tree->isRowHidden(row, parent)) || (table && table->isRowHidden(row)) || (list && list->isRowHidden(row)))
                    continue;
                for (int column = 0; column < model->columnCount(parent); ++column) {
                    if ((tree && tree->isColumnHidden(column)) || (table && table->isColumnHidden(column))) continue;
                    const QModelIndex index = model->index(row, column, parent);
                    const QRect cell = view->visualRect(index);
                    // visualRect is in viewport coordinates, so a cell scrolled out of sight
                    // misses the port and is passed over.
                    if (!cell.intersects(port)) continue;
                    const QString shown = index.data(Qt::DisplayRole).toString();
                    const QVariant fontData = index.data(Qt::FontRole);
                    // An item may bring its own font; otherwise it is drawn in the view's.
                    const QFont font = fontData.canConvert<QFont>() ? fontData.value<QFont>() : view->font();
                    const double decoration = index.data(Qt::DecorationRole).isNull() ? 0 : view->iconSize().width() + 6;
                    // The cell's size is passed as the need so that the box becomes the whole
                    // cell, wherever in it the text is drawn. The real width, with icon and
                    // padding, replaces it on the next line.
                    Text text = placed(shown, font, cell, Qt::AlignCenter, cell.width(), cell.height());
                    text.need = QFontMetricsF(font).horizontalAdvance(shown) + decoration + 6;
                    text.elides = elides;
                    add(view, view->viewport(), text);
                }
                // Child rows are looked up under the first column only.
                const QModelIndex first = model->index(row, 0, parent);
                // Collapsed branches show nothing and are skipped. Going on only while depth is
                // below 4 means at most five levels are read, 0 to 4.
                if (tree && depth < 4 && tree->isExpanded(first)) rows(first, depth + 1);
            }
        };
        // Starts at the view's root index, which may be a branch of the model and not its top.
        rows(view->rootIndex(), 0);
    }

    void readHeader(QHeaderView* header) {
        if (!header->model()) return;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) continue;
            // The position is that in the viewport, so it already allows for scrolling.
            const int at = header->sectionViewportPosition(section), size = header->sectionSize(section);
            // A section's size is its width in a horizontal header and its height in a vertical
            // one; the other side is the header's own.
            const QRect cell = header->orientation() == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                                      : QRect(0, at, header->width(), size);
            const QString shown = header->model()->headerData(section, header->orientation()).toString();
            Text text = placed(shown, header->font(), cell, Qt::AlignCenter, cell.width(), cell.height());
            // As in readView, the box is the whole section and the need is set afterwards, here
            // with 8 px of padding.
            text.need = QFontMetricsF(header->font()).horizontalAdvance(shown) + 8;
            text.elides = true;  // the header draws a section's title cut with "…"
            add(header, header->viewport(), text);
        }
    }

    void readTabs(QTabBar* tabs) {
        for (int i = 0; i < tabs->count(); ++i) {
            const QString shown = shownTitle(tabs->tabText(i));
            const QRect cell = tabs->tabRect(i);
            // The box is the whole tab. A title 75 px wide needs 75 + 8 = 83, which is reported in
            // a tab of 80 unless the bar ends cut titles itself.
            Text text = placed(shown, tabs->font(), cell, Qt::AlignCenter, cell.width(), cell.height());
            text.need = QFontMetricsF(tabs->font()).horizontalAdvance(shown) + 8;
            text.elides = tabs->elideMode() != Qt::ElideNone;
            add(tabs, tabs, text);
        }
    }

    void readGroup(QGroupBox* group) {
        if (group->title().isEmpty()) return;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        option.textAlignment = group->alignment();
        // The style places the title by the option's text and alignment, so both are set before
        // the rectangle is asked for.
        const QRect room = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        const QString shown = shownTitle(group->title());
        const QFontMetricsF metrics(group->font());
        add(group, group, placed(shown, group->font(), room, Qt::AlignLeft | Qt::AlignVCenter, metrics.horizontalAdvance(shown), metrics.height()));
    }

    // Takes part only in the contrast check, as `scrolls` is set and the needs stay 0. The box
    // ends with the content or the viewport, whichever is shorter, so the empty space below a
    // short text stays out. At most 200 characters are kept to name it.
    void readDocument(QAbstractScrollArea* edit, const QString& content, double height) {
        const QRect port = edit->viewport()->rect();
        Text text{content.left(200), QRect(port.topLeft(), QSize(port.width(), int(std::min<double>(port.height(), std::ceil(height))))),
                  edit->font()};
        text.scrolls = true;
        add(edit, edit->viewport(), text);
    }

    // Serves open and closed menus alike. Titles are collected in both cases, but only an open
    // menu has entries on the screen, so a closed one adds choices and no texts.
    void readMenu(QMenu* menu) {
        QStringList titles;
        for (QAction* action : menu->actions()) {
            // Separators and hidden actions offer the user nothing, and would otherwise count as
            // entries.
            if (action->isSeparator() || !action->isVisible()) continue;
            const QString shown = shownTitle(action->text());
            titles << shown;
            if (!menu->isVisible()) continue;
            const QRect cell = menu->actionGeometry(action);
            Text text = placed(shown, action->font(), cell.adjusted(4, 0, -4, 0), Qt::AlignCenter, cell.width() - 8, cell.height());
            // The width needed is not measured for menu entries, so they are checked for contrast
            // and clipping but not for width.
            text.need = 0;
            add(menu, menu, text);
        }
        addChoices(menu, titles);
    }

    // Borrowed, not owned: the window has to live for as long as the walk.
    QWidget* window_;
    // Each becomes the list of the same name in the result.
    QJsonArray widgets_, texts_, choices_, controls_;
};

}  // namespace

// Touches widgets throughout, so it must run on the GUI thread. Without a visible window it still
// answers, with an empty list.
QByteArray walkShownWindows() {
    // Delivers what is queued first, such as pending layout changes, so that the positions read
    // below are current.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QJsonArray windows;
    // Open menus, pop-ups and dialogs are top-level widgets too, so each gets an entry of its own;
    // hidden windows are skipped.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        // repaint() paints at once where update() would only queue it, so the drawing is done
        // before the window is walked.
        window->repaint();
        windows.append(Walk(window).run());
    }
    // Every paint reaches the X server before the answer does.
    QGuiApplication::sync();
    // The compact form puts the whole answer on one line.
    return QJsonDocument(QJsonObject{{"windows", windows}}).toJson(QJsonDocument::Compact);
}

}  // namespace varnoli::test
