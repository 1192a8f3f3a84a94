// The pins pane of the settings window: the filtered list of pins, adding, editing, unpinning and
// reordering, export and import, the pin-sync folder, and deleting the whole history.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "tebrin/ClipboardSettings/ui/PinTableView.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/History/History.h"
#include "tebrin/Pins/PinSyncSettings.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Desktop/ui/Alerts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace varnoli {

namespace {

// Case, accent and width blind: compatibility decomposition without the combining marks.
QString folded(const QString& text) {
    // "Café" decomposes to "Cafe" plus a combining accent, loses the accent and folds to "cafe";
    // full-width letters become plain ones in the same step. The filter terms and the pin texts
    // must both pass through here, or they would not meet in reloadPins.
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar ch : decomposed)
        if (ch.category() != QChar::Mark_NonSpacing) out.append(ch);
    return out.toCaseFolded();
}

// Adds the row to the selection (the table's own selectRow replaces it).
void addRowToSelection(QTableWidget& table, int row) {
    // Select without Clear leaves other rows selected, and Rows widens the one index to the whole
    // row, which selectedRows() needs to report it.
    table.selectionModel()->select(table.model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// For display only: with HOME set to /home/ann, /home/ann/Pins reads ~/Pins. Without a HOME the
// path is returned as it is. The callbacks and the tooltip get the full path.
std::string tildePath(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home && *home && path.starts_with(home)) return "~" + path.substr(std::strlen(home));
    return path;
}

}  // namespace

// Builds the controls and wires them up, but does not fill the table; reloadPins does that. The
// widgets are stored in the shared controls, where the other methods find them.
QWidget* SettingsWindowController::makePinPane() {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Wraps work on the controller for use as a callback. It holds the controller weakly, so a
    // signal that arrives after the controller has gone does nothing.
    auto act = [weak](auto work) {
        return [weak, work] {
            if (auto self = weak.lock()) work(**self);
        };
    };
    auto* table = new PinTableView();
    // A table row equals a position in the pinned list only while the filter is empty. With a
    // filter, a drop between two visible rows would not say where among the hidden ones the pins
    // belong.
    table->canReorder = [weak] {
        auto self = weak.lock();
        return self && (*self)->c_->pinFilterField->text().isEmpty();
    };
    // The result tells the table whether the drop was carried out; with the controller gone it is
    // false.
    table->onDropRows = [weak](const std::vector<int>& rows, int row) {
        auto self = weak.lock();
        return self && (*self)->dropPinRows(rows, row);
    };
    c.pinTable = table;
    c.pinTable->setObjectName("pinTable");
    c.pinTable->setHorizontalHeaderLabels({"#", tx("settings.pins.column.title"), tx("settings.pins.column.content")});
    c.pinTable->setColumnWidth(0, 36);
    c.pinTable->setColumnWidth(1, 150);
    c.pinTable->horizontalHeader()->setStretchLastSection(true);
    c.pinTable->verticalHeader()->hide();
    c.pinTable->verticalHeader()->setDefaultSectionSize(28);
    c.pinTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    c.pinTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c.pinTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.pinTable->setMinimumHeight(112);
    // A selection change refreshes the buttons and the export entry of the actions menu.
    // reloadPins blocks this signal and refreshes them itself.
    QObject::connect(c.pinTable, &QTableWidget::itemSelectionChanged, c.pinTable,
                     act([](SettingsWindowController& s) { s.updatePinButtonStates(); }));
    QObject::connect(c.pinTable, &QTableWidget::cellDoubleClicked, c.pinTable, [weak](int, int) {
        if (auto self = weak.lock()) (*self)->openPinEditor((*self)->selectedPinRows().size() == 1
                                                                ? std::optional<int>((*self)->selectedPinRows()[0])
                                                                : std::nullopt);
    });
    // The Delete key unpins; Return and keypad Enter edit the one selected pin.
    SettingsUI::onKeys(*c.pinTable, {Qt::Key_Delete, Qt::Key_Backspace},
                       act([](SettingsWindowController& s) { s.handleRemovePins(); }));
    // Ignored for an empty or a multiple selection, because the editor handles one pin.
    SettingsUI::onKeys(*c.pinTable, {Qt::Key_Return, Qt::Key_Enter}, [weak] {
        auto self = weak.lock();
        if (self && (*self)->selectedPinRows().size() == 1) (*self)->openPinEditor((*self)->selectedPinRows()[0]);
    });
    c.emptyPinsLabel = SettingsUI::caption({});
    c.emptyPinsLabel->setAlignment(Qt::AlignCenter);
    c.emptyPinsLabel->setWordWrap(true);
    // Across the whole width of its card row.
    c.pinFilterField = SettingsUI::textField(241, tx("settings.pins.filter.placeholder"), "pinFilter");
    c.pinFilterField->setProperty(SettingsCards::fullWidthProperty, true);
    // Each change of the filter text rebuilds the table, and through it the state of the move
    // buttons.
    QObject::connect(c.pinFilterField, &QLineEdit::textChanged, c.pinFilterField,
                     act([](SettingsWindowController& s) { s.reloadPins(); }));

    // The filter is cleared first, which reloads the whole list through textChanged. Otherwise a
    // new pin that does not match the filter would be missing from the table, and
    // selectPinnedIndex could not select it after saving.
    QPushButton* add = symbolButton("plus", tx("settings.pins.add.tip"), act([](SettingsWindowController& s) {
        if (!s.c_->pinFilterField->text().isEmpty()) s.c_->pinFilterField->clear();
        s.openPinEditor(std::nullopt);
    }));
    c.removeButton = symbolButton("minus", tx("settings.pins.remove.tip"),
                                  act([](SettingsWindowController& s) { s.handleRemovePins(); }));
    c.moveUpButton = symbolButton("arrow.up", tx("settings.pins.moveUp.tip"),
                                  act([](SettingsWindowController& s) { s.moveSelectedPins(-1); }));
    c.moveDownButton = symbolButton("arrow.down", tx("settings.pins.moveDown.tip"),
                                    act([](SettingsWindowController& s) { s.moveSelectedPins(1); }));
    // An arrow character stands in when the symbol has no icon, so the button is not left blank.
    c.moveUpButton->setText(c.moveUpButton->icon().isNull() ? "↑" : "");
    c.moveDownButton->setText(c.moveDownButton->icon().isNull() ? "↓" : "");
    // The button is disabled unless exactly one row is selected; the check here keeps the index
    // [0] valid in any case.
    c.editButton = SettingsUI::button(tx("settings.pins.edit"), act([](SettingsWindowController& s) {
        if (s.selectedPinRows().size() == 1) s.openPinEditor(s.selectedPinRows()[0]);
    }));
    c.editButton->setToolTip(tx("settings.pins.edit.tip"));

    c.pinActionsButton = makePinActionsMenuButton();

    auto* buttonRow = SettingsUI::horizontal({add, c.removeButton, c.moveUpButton, c.moveDownButton, c.editButton,
                                              c.pinActionsButton}, 2);
    auto* tableBox = new QWidget();
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(c.pinTable);
    tableLayout->addWidget(c.emptyPinsLabel);
    // Starts empty and hidden; showPinTransferNotice fills and shows it after an export or import.
    c.pinTransferNotice = SettingsUI::caption({});
    c.pinTransferNotice->setObjectName("pinTransferNotice");
    c.pinTransferNotice->setWordWrap(true);
    c.pinTransferNotice->hide();
    SettingsCard* card = SettingsCards::card({{std::nullopt, {c.pinFilterField}},
                                              {std::nullopt, {tableBox}},
                                              {std::nullopt, {buttonRow}}});
    return SettingsUI::pane({card, c.pinTransferNotice, makePinSyncSection()});
}

// Table rows, not positions in the pinned list: pinRowIndexes translates them. The set puts them
// in ascending order, so callers may take front() as the topmost row and back() as the lowest.
// Rows beyond pinRows are left out, which makes each result a valid index into it.
std::vector<int> SettingsWindowController::selectedPinRows() const {
    std::set<int> rows;
    if (!c_->pinTable) return {};
    for (const QModelIndex& index : c_->pinTable->selectionModel()->selectedRows())
        if (index.row() < int(c_->pinRows.size())) rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

// Rebuilds the table from the history and the filter, keeping the selection by content. The
// methods here that change pins call it afterwards, since nothing else in them updates the rows.
void SettingsWindowController::reloadPins() {
    Controls& c = *c_;
    if (!c.pinTable) return;
    // Collected before pinRows is cleared, because the selected rows can be turned into cids only
    // through the old list.
    std::set<std::string> selected;
    for (int row : selectedPinRows()) selected.insert(c.pinRows[size_t(row)].cid);
    const std::vector<ClipEntry> pinned = history_.pinned();
    std::vector<QString> terms;
    // Terms are folded like the pin texts. Every term has to occur somewhere in a pin's haystack,
    // in any order; with no terms every pin passes.
    for (const std::string& term : ClipEntry::searchTerms(c.pinFilterField->text().toStdString()))
        terms.push_back(folded(QString::fromStdString(term)));
    // Two lists kept in step: pinRows[r] is the pin shown in row r, pinRowIndexes[r] its position
    // in the whole pinned list. For pins A, B and C with a filter that matches A and C, they hold
    // {A, C} and {0, 2}.
    c.pinRows.clear();
    c.pinRowIndexes.clear();
    for (size_t i = 0; i < pinned.size(); ++i) {
        const QString haystack = folded(QString::fromStdString(pinned[i].haystack()));
        if (!std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return haystack.contains(term); }))
            continue;
        c.pinRows.push_back(pinned[i]);
        c.pinRowIndexes.push_back(int(i));
    }
    // Clearing and reselecting rows would otherwise emit itemSelectionChanged while the table is
    // half filled. The buttons are refreshed once at the end instead.
    QSignalBlocker block(c.pinTable);
    c.pinTable->setRowCount(int(c.pinRows.size()));
    c.pinTable->clearSelection();  // the selection follows the content, not the row numbers
    for (size_t row = 0; row < c.pinRows.size(); ++row) {
        const ClipEntry& entry = c.pinRows[row];
        const bool named = entry.pin && entry.pin->displayName && !entry.pin->displayName->empty();
        // The number is the place in the whole pinned list, not the row: with pinRowIndexes {0, 2}
        // the column reads 1 and 3.
        auto* order = new QTableWidgetItem(QString::number(c.pinRowIndexes[row] + 1));
        order->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A pin without a name shows a label made from its content, in the placeholder colour set
        // below, so it can be told from a real name.
        auto* name = new QTableWidgetItem(QString::fromStdString(named ? *entry.pin->displayName : entry.contentLabel(400)));
        auto* content = new QTableWidgetItem(entry.kind == "text" ? QString::fromStdString(entry.contentLabel(400))
                                                                  : tx("settings.pins.nonEditable"));
        if (!named) name->setForeground(c.pinTable->palette().color(QPalette::PlaceholderText));
        // The text if there is one, else the file name, else nothing; cut to 1000 characters so
        // that a long clip does not make a huge tooltip.
        const QString tip = QString::fromStdString(entry.text.value_or(entry.fileName().value_or(""))).left(1000);
        for (QTableWidgetItem* item : {order, name, content}) item->setToolTip(tip);
        c.pinTable->setItem(int(row), 0, order);
        c.pinTable->setItem(int(row), 1, name);
        c.pinTable->setItem(int(row), 2, content);
        // A selected pin that was removed or is now filtered out simply matches no row and drops
        // out of the selection.
        if (selected.contains(entry.cid)) addRowToSelection(*c.pinTable, int(row));
    }
    c.emptyPinsLabel->setVisible(c.pinRows.empty());
    // Read at each reload, so the hint for an empty list names the shortcuts as they are set now.
    // A filter that finds nothing gets a text of its own.
    const Config config = Config::current();
    c.emptyPinsLabel->setText(terms.empty() ? tx("settings.pins.empty",
                                                 {HotKey::combinationText(config.hotKeyKeyCode, config.hotKeyModifiers),
                                                  HotKey::combinationText(config.pinKeyCode, config.pinModifiers)})
                                            : tx("settings.pins.emptyFiltered"));
    updatePinButtonStates();
}

// Derives each button's state from the selection and the filter; it keeps no state of its own, so
// it may be called at any time once the pane is built.
void SettingsWindowController::updatePinButtonStates() {
    Controls& c = *c_;
    if (!c.pinTable) return;
    const std::vector<int> rows = selectedPinRows();
    const bool filtered = !c.pinFilterField->text().isEmpty();
    // The top selected row needs room above and the lowest one room below. With five pins and rows
    // {1, 4} selected, up is on because 1 > 0, and down is off because 4 is the last row.
    c.moveUpButton->setEnabled(!rows.empty() && !filtered && rows.front() > 0);
    c.moveDownButton->setEnabled(!rows.empty() && !filtered && rows.back() < int(c.pinRows.size()) - 1);
    const QString reorderTip = tx("settings.pins.reorderDisabled.tip");
    // While a filter is set, the tooltips explain why the move buttons are off.
    c.moveUpButton->setToolTip(filtered ? reorderTip : tx("settings.pins.moveUp.tip"));
    c.moveDownButton->setToolTip(filtered ? reorderTip : tx("settings.pins.moveDown.tip"));
    c.removeButton->setEnabled(!rows.empty());
    c.editButton->setEnabled(rows.size() == 1);
    updatePinActionsMenu();
}

// An offset of -1 moves up, 1 moves down. The rows go to the history unchanged, which is right
// only because an empty filter makes rows and pinned positions the same. reloadPins then finds the
// moved pins again by their cid.
void SettingsWindowController::moveSelectedPins(int offset) {
    const std::vector<int> rows = selectedPinRows();
    if (rows.empty() || !c_->pinFilterField->text().isEmpty()) return;
    history_.movePinsBy(std::set<int>(rows.begin(), rows.end()), offset);
    reloadPins();
}

// Rows dropped in the gap above `row`: moved there as one block, which then is the selection.
bool SettingsWindowController::dropPinRows(const std::vector<int>& rows, int row) {
    // Checked here as well as in canReorder, since the rows are used directly as pinned positions.
    if (rows.empty() || !c_->pinFilterField->text().isEmpty()) return false;
    const int start = history_.movePinsTo(std::set<int>(rows.begin(), rows.end()), row);
    reloadPins();
    // movePinsTo returns where the block now starts. Two rows dropped with a start of 3 leave rows
    // 3 and 4 selected; the bound on rowCount keeps the loop inside the table.
    c_->pinTable->clearSelection();
    for (int i = start; i < start + int(rows.size()) && i < c_->pinTable->rowCount(); ++i)
        addRowToSelection(*c_->pinTable, i);
    return true;
}

// Takes a position in the pinned list, as the history returns it, and looks for the row that shows
// it. With pinRowIndexes {0, 2}, position 2 is row 1. If the filter hides the pin, nothing is
// selected anew.
void SettingsWindowController::selectPinnedIndex(int pinnedIndex) {
    reloadPins();
    for (size_t row = 0; row < c_->pinRowIndexes.size(); ++row) {
        if (c_->pinRowIndexes[row] != pinnedIndex) continue;
        c_->pinTable->clearSelection();
        // Unlike addRowToSelection, this replaces the selection, so the one pin ends up selected
        // alone.
        c_->pinTable->selectRow(int(row));
        c_->pinTable->scrollToItem(c_->pinTable->item(int(row), 0));
        return;
    }
}

// Pins without a name are unpinned at once; as soon as one selected pin has a name, the whole
// selection waits for a confirmation. The indexes are positions in the pinned list, which is what
// History::unpin is given, so this also works under a filter.
void SettingsWindowController::handleRemovePins() {
    std::set<int> indexes;
    std::vector<std::string> names;
    for (int row : selectedPinRows()) {
        if (row < int(c_->pinRowIndexes.size())) indexes.insert(c_->pinRowIndexes[size_t(row)]);
        const ClipEntry& entry = c_->pinRows[size_t(row)];
        if (entry.pin && entry.pin->displayName && !entry.pin->displayName->empty()) names.push_back(*entry.pin->displayName);
    }
    if (indexes.empty()) return;
    if (names.empty()) {
        history_.unpin(indexes);
        reloadPins();
        return;
    }
    if (!c_->window) return;
    std::string title, body;
    // One index and at least one name means that name belongs to the one pin, so the title can use
    // it.
    if (indexes.size() == 1) {
        title = L10n::localized("common.unpin.title", {names.front()});
        body = L10n::localized("common.unpin.body");
    } else {
        std::string list;
        // At most three names are quoted. With five named pins among seven selected, the list
        // shows three names and "more" with 2, the title counts 7 and the body 5.
        for (size_t i = 0; i < names.size() && i < 3; ++i)
            list += (i ? L10n::localized("settings.pins.nameSeparator") : "") +
                    L10n::localized("settings.pins.nameQuote", {names[i]});
        if (names.size() > 3) list = L10n::localized("settings.pins.nameMore", {list, int64_t(names.size() - 3)});
        title = L10n::localized("settings.pins.unpinMany.title", {int64_t(indexes.size())});
        body = L10n::localized("settings.pins.unpinMany.body", {int64_t(names.size()), list});
    }
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The answer comes later, so the indexes are copied into the callback; anything but a
    // confirmation leaves the pins alone.
    c_->openSheet = Alerts::confirmDestructive(title, body, L10n::localized("common.unpin.confirm"), nullptr, *c_->window,
                                               [weak, indexes](bool confirmed) {
                                                   auto self = weak.lock();
                                                   if (!self || !confirmed) return;
                                                   (*self)->history_.unpin(indexes);
                                                   (*self)->reloadPins();
                                               });
}

// The pin editor: a name and, for a text pin, its text. A sheet of the settings window.
void SettingsWindowController::openPinEditor(std::optional<int> row) {
    // One editor at a time: editorSheet is set until the dialog finishes. Without a row the editor
    // adds a pin; with one, it edits the pin in that table row.
    if (!c_->window || c_->editorSheet) return;
    std::optional<ClipEntry> entry;
    if (row) {
        if (*row >= int(c_->pinRows.size())) return;
        // A copy, because a reload while the editor is open rebuilds pinRows.
        entry = c_->pinRows[size_t(*row)];
    }
    auto* sheet = new QDialog(c_->window);
    sheet->setObjectName("pinEditor");
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(tx(entry ? "settings.pins.editor.editTitle" : "settings.pins.editor.addTitle"));
    auto* name = new QLineEdit(QString::fromStdString(entry && entry->pin ? entry->pin->displayName.value_or("") : ""));
    name->setObjectName("pinEditorName");
    auto* body = new QPlainTextEdit();
    body->setObjectName("pinEditorBody");
    // A new pin counts as a text pin. For other kinds the body shows a read-only summary and only
    // the name can be edited.
    const bool textPin = !entry || entry->kind == "text";
    body->setPlainText(QString::fromStdString(textPin ? (entry ? entry->text.value_or("") : "") : entry->fileSummary()));
    body->setReadOnly(!textPin);
    auto* form = new QFormLayout(sheet);
    form->addRow(tx("settings.pins.editor.name"), name);
    form->addRow(tx("settings.pins.editor.content"), body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    // A text pin needs a text (blanks count): Save is off while there is none, not silently refused.
    QPushButton* saveButton = buttons->button(QDialogButtonBox::Save);
    // Pins that are not text can be saved at any time, as their body is not editable. The direct
    // call below sets the first state: a new pin starts with Save off.
    auto updateSaveEnabled = [saveButton, body, textPin] { saveButton->setEnabled(!textPin || !body->toPlainText().isEmpty()); };
    QObject::connect(body, &QPlainTextEdit::textChanged, saveButton, updateSaveEnabled);
    updateSaveEnabled();
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The content id identifies the pin on saving, since its row may change; no id means that a
    // new pin is added.
    const std::optional<std::string> editedCid = entry ? std::optional<std::string>(entry->cid) : std::nullopt;
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [weak, sheet, name, body, editedCid, textPin] {
        auto self = weak.lock();
        if (!self) return;
        History& history = (*self)->history_;
        const std::string displayName = name->text().toStdString();
        const std::string text = body->toPlainText().toStdString();
        if (!editedCid) {
            if (text.empty()) return;  // Save is off meanwhile
            // The new pin is selected if the history returns a position for it; the editor closes
            // in either case.
            if (auto index = history.addPinnedText(text, displayName)) (*self)->selectPinnedIndex(*index);
            sheet->accept();
            return;
        }
        // The pin may have moved or gone while the editor was open: it is found again by its content.
        const std::vector<ClipEntry> pinned = history.pinned();
        const auto edited = std::find_if(pinned.begin(), pinned.end(),
                                         [&](const ClipEntry& row) { return row.cid == *editedCid; });
        // The pin is gone, so there is nothing to update: the editor closes without saving.
        if (edited == pinned.end()) return void(sheet->accept());
        const int at = int(edited - pinned.begin());
        // Shared by the direct save and by the one after the confirmation. It holds copies of the
        // texts as they were when Save was pressed, and locks the controller again because it may
        // run later.
        auto save = [weak, sheet, at, text, displayName, textPin] {
            auto self = weak.lock();
            if (!self) return;
            // No text is passed for a pin that is not a text, so the read-only summary in the body
            // is never handed over as its content. The row is selected only if the update
            // succeeded.
            if ((*self)->history_.updatePinned(at, textPin ? std::optional<std::string>(text) : std::nullopt,
                                               displayName))
                (*self)->selectPinnedIndex(at);
            sheet->accept();
        };
        // Saving a text that another row holds removes that row: the user says so first.
        const std::optional<ClipEntry> clash = textPin ? history.pinnedConflict(at, text) : std::nullopt;
        if (!clash) return save();
        // The other pin is named in the question by its display name, or by its content if it has
        // none, shortened to 40.
        const bool named = clash->pin && clash->pin->displayName && !clash->pin->displayName->empty();
        const std::string label = named ? ClipEntry::oneLine(*clash->pin->displayName, 40) : clash->contentLabel(40);
        (*self)->c_->openSheet = Alerts::confirmDestructive(
            L10n::localized("settings.pins.duplicateBody.title", {label}),
            L10n::localized("settings.pins.duplicateBody.body"),
            L10n::localized("settings.pins.duplicateBody.confirm"), nullptr, *sheet, [save](bool confirmed) {
                if (confirmed) save();  // otherwise the editor stays open for another text
            });
    });
    // The editor is forgotten as soon as it ends, not only once it is deleted.
    QObject::connect(sheet, &QDialog::finished, sheet, [weak] {
        if (auto self = weak.lock()) (*self)->c_->editorSheet = nullptr;
    });
    c_->editorSheet = sheet;
    sheet->open();
}

// ---- Pin sync ----

QWidget* SettingsWindowController::makePinSyncSection() {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Choosing a folder changes nothing yet: an empty result means the user cancelled, otherwise
    // confirmJoinPinSync asks first. The zero timer lets this handler return before that question
    // opens. The button has no text here; refreshPinSyncCard sets it.
    c.pinSyncChooseButton = SettingsUI::button({}, [weak] {
        auto self = weak.lock();
        if (!self || !(*self)->c_->window) return;
        const QString folder = QFileDialog::getExistingDirectory((*self)->c_->window, tx("settings.pins.sync.choose.message"));
        if (folder.isEmpty()) return;
        QTimer::singleShot(0, qApp, [weak, folder] {
            if (auto s = weak.lock()) (*s)->confirmJoinPinSync(folder.toStdString());
        });
    });
    c.pinSyncChooseButton->setObjectName("pinSyncChoose");
    c.pinSyncLeaveButton = SettingsUI::button(tx("settings.pins.sync.leave"), [weak] {
        if (auto self = weak.lock()) (*self)->handleLeavePinSync();
    });
    c.pinSyncLeaveButton->setObjectName("pinSyncLeave");
    c.pinSyncFolderLabel = SettingsUI::caption({});
    c.pinSyncFolderLabel->setObjectName("pinSyncFolder");
    c.pinSyncStatusLabel = SettingsUI::caption({});
    c.pinSyncStatusLabel->setObjectName("pinSyncStatus");
    SettingsCard* card = SettingsCards::card(
        {{tx("settings.pins.sync.folder"),
          {SettingsUI::horizontal({c.pinSyncLeaveButton, c.pinSyncChooseButton}, 6), c.pinSyncFolderLabel,
           c.pinSyncStatusLabel}}});
    // Needs both buttons and both labels to exist, so it comes after all of them.
    refreshPinSyncCard();
    return SettingsUI::keyboardSection(tx("settings.pins.sync.heading"), tx("settings.pins.sync.detail"), {card});
}

// Reads the folder from the pin-sync settings each time instead of remembering it, so the card
// shows what is really set. With a folder, the button offers to change it and Leave appears. The
// status line is hidden while pinSyncStatus is empty.
void SettingsWindowController::refreshPinSyncCard() {
    Controls& c = *c_;
    if (!c.pinSyncFolderLabel) return;
    const std::optional<std::string> folder = PinSyncSettings::shared().folderPath();
    c.pinSyncFolderLabel->setText(folder ? QString::fromStdString(tildePath(*folder)) : tx("settings.pins.sync.none"));
    // The label may show the shortened path, so the tooltip gives the whole one.
    c.pinSyncFolderLabel->setToolTip(folder ? QString::fromStdString(*folder) : QString());
    c.pinSyncChooseButton->setText(tx(folder ? "settings.pins.sync.change" : "settings.pins.sync.choose"));
    c.pinSyncLeaveButton->setVisible(folder.has_value());
    c.pinSyncStatusLabel->setText(QString::fromStdString(pinSyncStatus));
    c.pinSyncStatusLabel->setVisible(!pinSyncStatus.empty());
}

// Asks before joining. The folder is handed on through onPinSyncFolderChosen, and nothing is
// stored here.
void SettingsWindowController::confirmJoinPinSync(const std::filesystem::path& folder) {
    if (!c_->window) return;
    auto* alert = new QMessageBox(c_->window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(tx("settings.pins.sync.join.title"));
    alert->setInformativeText(tx("settings.pins.sync.join.detail", {tildePath(folder.string())}));
    QPushButton* join = alert->addButton(tx("settings.pins.sync.join.confirm"), QMessageBox::AcceptRole);
    alert->addButton(tx("common.cancel"), QMessageBox::RejectRole);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [weak, join, folder](QAbstractButton* button) {
        auto self = weak.lock();
        if (!self || button != join) return;
        // The callback is optional, and calling an empty std::function would throw. The card is
        // refreshed afterwards, so it shows the folder that the settings hold after the callback.
        if ((*self)->onPinSyncFolderChosen) (*self)->onPinSyncFolderChosen(folder);
        (*self)->refreshPinSyncCard();
    });
    c_->openSheet = alert;
    alert->open();
}

// The counterpart of confirmJoinPinSync: after the confirmation the same callback gets no folder,
// which stands for leaving.
void SettingsWindowController::handleLeavePinSync() {
    if (!c_->window) return;
    auto* alert = new QMessageBox(c_->window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(tx("settings.pins.sync.leave.title"));
    alert->setInformativeText(tx("settings.pins.sync.leave.detail"));
    QPushButton* leave = alert->addButton(tx("settings.pins.sync.leave.confirm"), QMessageBox::AcceptRole);
    alert->addButton(tx("common.cancel"), QMessageBox::RejectRole);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [weak, leave](QAbstractButton* button) {
        // Cancel also arrives here, as buttonClicked fires for each button, so only the Leave
        // button goes on.
        auto self = weak.lock();
        if (!self || button != leave) return;
        if ((*self)->onPinSyncFolderChosen) (*self)->onPinSyncFolderChosen(std::nullopt);
        (*self)->refreshPinSyncCard();
    });
    c_->openSheet = alert;
    alert->open();
}

// ---- Deleting the whole history ----

void SettingsWindowController::handleDeleteAllHistory() {
    // With an empty history there is nothing to ask. Otherwise the title counts the rows, and two
    // boxes in the question decide about the pins: whether they go too, and, with pin sync on,
    // whether they also go elsewhere.
    const size_t rows = history_.recent().size();
    if (rows == 0 || !c_->window) return;
    const bool syncing = PinSyncSettings::shared().folderPath().has_value();
    auto* accessory = new QWidget();
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* includePins = new QCheckBox(tx("settings.storage.deleteAll.confirm.includePins"));
    includePins->setObjectName("deleteAllIncludePins");
    auto* everywhere = new QCheckBox(tx("settings.storage.deleteAll.confirm.otherMacs"));
    everywhere->setObjectName("deleteAllEverywhere");
    // Starts disabled because it only means something once the pins are included; the handler
    // further down switches it with the first box.
    everywhere->setEnabled(false);
    stack->addWidget(includePins);
    if (syncing) stack->addWidget(everywhere);
    else everywhere->hide();
    std::weak_ptr<SettingsWindowController*> weak = self_;
    QMessageBox* alert = Alerts::confirmDestructive(
        L10n::localizedCount("settings.storage.deleteAll.confirm.title", "settings.storage.deleteAll.confirm.title.one", int64_t(rows), {int64_t(rows)}),
        L10n::localized("settings.storage.deleteAll.confirm.body"),
        L10n::localized("settings.storage.deleteAll.confirm.delete"), accessory, *c_->window,
        [weak, includePins, everywhere, syncing](bool confirmed) {
            // The boxes are read when the answer comes, so the last ticks count. With sync on and
            // only the first box ticked, removeAll gets (true, false); without sync the second
            // value is always true.
            auto self = weak.lock();
            if (!self || !confirmed) return;
            // Without pin sync there are no other machines: the pins go everywhere they are.
            (*self)->history_.removeAll(includePins->isChecked(), syncing ? everywhere->isChecked() : true);
            (*self)->reloadPins();
        });
    // Nothing short of the button deletes the whole history: Return answers Cancel.
    for (QAbstractButton* button : alert->buttons()) {
        // Found by its role, not its position, since the order of buttons differs between
        // desktops. The focus moves too, so that Space also lands on Cancel.
        if (alert->buttonRole(button) != QMessageBox::RejectRole) continue;
        alert->setDefaultButton(static_cast<QPushButton*>(button));
        button->setFocus();
    }
    // The body says what the box decides.
    QPointer<QMessageBox> guard(alert);
    QObject::connect(includePins, &QCheckBox::toggled, everywhere, [guard, everywhere](bool on) {
        everywhere->setEnabled(on);
        // Unticking the first box also clears the second, so a tick left over in a disabled box
        // cannot reach removeAll.
        if (!on) everywhere->setChecked(false);
        if (guard)
            guard->setInformativeText(tx(on ? "settings.storage.deleteAll.confirm.body.includePins"
                                            : "settings.storage.deleteAll.confirm.body"));
    });
    c_->openSheet = alert;
}

}  // namespace varnoli
