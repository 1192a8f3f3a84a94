/*
 * Edits the list of ignored applications as a working copy in rows_ and mirrors it in a two-column
 * table, where reload() puts rows_[n] in table row n. Adding and removing change rows_ first and
 * then go through commit(), which writes the config, reads the list back and redraws. apply()
 * brings in a config from outside and redraws the same way, without writing. reload() does nothing
 * until makeView() has made the table, and the table stays empty until one of these paths fills
 * it.
 */
#include "tebrin/ClipboardSettings/ui/IgnoredAppsPane.h"

#include "Platform/FrontmostApplication.h"
#include "Platform/linux/DesktopEntries.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QCollator>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace varnoli {

QWidget* IgnoredAppsPane::makeView() {
    table_ = new QTableWidget(0, 2);
    table_->setObjectName("ignoredApps");
    table_->setHorizontalHeaderLabels({tx("settings.ignore.column.app"), tx("settings.ignore.column.bundle")});
    table_->setColumnWidth(0, 240);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMinimumHeight(100);
    // The keys work even with nothing selected, when the minus button is disabled;
    // removeSelected() returns early in that case.
    SettingsUI::onKeys(*table_, {Qt::Key_Delete, Qt::Key_Backspace}, [this] { removeSelected(); });
    emptyLabel_ = SettingsUI::caption(tx("settings.ignore.empty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    auto* box = new QWidget();
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(table_);
    boxLayout->addWidget(emptyLabel_);
    QPushButton* add = symbolButton("plus", tx("settings.ignore.add.tip"), [this] { handleAdd(); });
    removeButton_ = symbolButton("minus", tx("settings.ignore.remove.tip"), [this] { removeSelected(); });
    removeButton_->setEnabled(false);
    auto* addRunning = SettingsUI::button(tx("settings.ignore.addRunning"), {});
    addRunning->setObjectName("ignoreAddRunning");
    addRunning->setIcon(QIcon::fromTheme("window-new"));
    addRunning->setToolTip(tx("settings.ignore.addRunning.tip"));
    QObject::connect(addRunning, &QPushButton::clicked, addRunning, [this, addRunning] { handleAddRunning(*addRunning); });
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, table_,
                     [this] { removeButton_->setEnabled(!table_->selectedItems().isEmpty()); });
    invertCheckbox_ = new SettingsCheckbox(tx("settings.ignore.invert"));
    invertCheckbox_->setObjectName("ignoreAllAppsExceptListed");
    // clicked follows a click and not setChecked(), so loading a config in apply() does not write
    // the same flag back.
    QObject::connect(invertCheckbox_, &QCheckBox::clicked, invertCheckbox_, [this](bool on) { setInverted(on); });
    invertCaption_ = SettingsUI::caption({});
    invertCaption_->setWordWrap(true);
    SettingsCard* pause = SettingsCards::card({{std::nullopt, {owner_.makeRecordingToggleGroup()}}});
    SettingsCard* list = SettingsCards::card({{std::nullopt, {box}},
                                              {std::nullopt, {SettingsUI::horizontal({add, removeButton_, addRunning}, 2)}},
                                              {std::nullopt, {SettingsCards::column({invertCheckbox_, invertCaption_}, 6)}}});
    SettingsCard* capture = SettingsCards::card({{std::nullopt, {owner_.makeScreenCaptureToggleGroup()}}});
    return SettingsUI::pane({pause, list, capture});
}

void IgnoredAppsPane::apply(const Config& config) {
    rows_ = config.ignoredApps;
    if (invertCheckbox_) invertCheckbox_->setChecked(config.ignoreAllAppsExceptListed);
    reload();
}

void IgnoredAppsPane::reload() {
    if (!table_) return;
    std::set<std::string> selected;
    // The bound matters after a removal, when the table still has its old rows but rows_ is
    // already shorter: with the last of three entries removed, the selected index 2 has no entry
    // any more.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (index.row() < int(rows_.size())) selected.insert(rows_[size_t(index.row())]);
    const auto entries = desktop_entries::applicationEntries(desktop_entries::applicationFolders());
    // Keeps itemSelectionChanged quiet while the rows are replaced; the minus button is therefore
    // set by hand at the end.
    QSignalBlocker block(table_);
    table_->clearSelection();
    table_->setRowCount(int(rows_.size()));
    for (size_t row = 0; row < rows_.size(); ++row) {
        const std::string& id = rows_[row];
        // A desktop-file id, else a window class that an entry claims.
        auto entry = desktop_entries::entryWithId(entries, id);
        if (!entry) entry = desktop_entries::entryForWindowClass(entries, id, id);
        auto* name = new QTableWidgetItem(QString::fromStdString(entry ? entry->name : id));
        const QIcon icon = QIcon::fromTheme(QString::fromStdString(entry ? entry->id : id));
        if (!icon.isNull()) name->setIcon(icon);
        // An identifier that no entry matches stays in the list under its own text, set apart by
        // the placeholder colour.
        if (!entry) name->setForeground(table_->palette().color(QPalette::PlaceholderText));
        table_->setItem(int(row), 0, name);
        table_->setItem(int(row), 1, new QTableWidgetItem(QString::fromStdString(id)));
        if (selected.contains(id)) table_->selectRow(int(row));
    }
    emptyLabel_->setVisible(rows_.empty());
    updateInvertCaption();
    removeButton_->setEnabled(!table_->selectedItems().isEmpty());
}

void IgnoredAppsPane::updateInvertCaption() {
    if (invertCaption_)
        invertCaption_->setText(tx(invertCheckbox_->isChecked() ? "settings.ignore.invert.caption.on"
                                                                : "settings.ignore.invert.caption.off"));
}

void IgnoredAppsPane::commit() {
    const std::vector<std::string> list = rows_;
    settingsWrite([&list](Config& config) { config.ignoredApps = list; });
    // Reading the list back makes the pane show what the config holds after the write, and not
    // what was asked for.
    rows_ = Config::current().ignoredApps;
    reload();
}

// Trims each identifier and skips empty ones and those already listed. rows_ grows inside the
// loop, so repeats within one call are caught too: " a ", "a" and "" on an empty list add and
// return a single "a". The comparison is exact, so a different case makes a different entry. When
// nothing is new, nothing is written.
std::vector<std::string> IgnoredAppsPane::add(const std::vector<std::string>& identifiers) {
    std::vector<std::string> added;
    for (std::string id : identifiers) {
        id = QString::fromStdString(id).trimmed().toStdString();
        if (id.empty() || std::find(rows_.begin(), rows_.end(), id) != rows_.end()) continue;
        rows_.push_back(id);
        added.push_back(id);
    }
    if (!added.empty()) commit();
    return added;
}

void IgnoredAppsPane::removeSelected() {
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
    if (rows.empty()) return;
    // Erasing from the highest index down keeps the remaining indices valid. With rows 0 and 2 of
    // a, b, c selected, c goes first and then a, which leaves b; going upwards, index 2 would lie
    // past the end after the first erase.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < int(rows_.size())) rows_.erase(rows_.begin() + *it);
    commit();
}

void IgnoredAppsPane::setInverted(bool on) {
    settingsWrite([on](Config& config) { config.ignoreAllAppsExceptListed = on; });
    // The list itself is unchanged, so the caption is all that needs a refresh.
    updateInvertCaption();
}

QMenu* IgnoredAppsPane::runningAppsMenu(QWidget* parent) {
    struct Choice {
        QString name, identifier;
    };
    std::vector<Choice> choices;
    // Starting from the listed identifiers and the program's own lets the one insert() below turn
    // away listed applications, this program and repeats alike.
    std::set<std::string> seen(rows_.begin(), rows_.end());
    seen.insert(ownApplicationIdentifier);
    const std::vector<FrontApplication> running =
        owner_.frontmost ? owner_.frontmost->runningApplications() : std::vector<FrontApplication>{};
    for (const FrontApplication& app : running) {
        const std::string id = app.identifier.value_or("");
        if (id.empty() || isOwnApplication(app) || !seen.insert(id).second) continue;  // the first window wins
        // A missing or empty name falls back to the identifier, so no menu entry is blank.
        const std::string name = app.name && !app.name->empty() ? *app.name : id;
        choices.push_back({QString::fromStdString(name), QString::fromStdString(id)});
    }
    QCollator collator;  // the user's own order of names, as a file manager sorts them
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, which puts "App 2" before "App 10". Entries with equal names keep
    // the order of the running list, as the sort is stable.
    collator.setNumericMode(true);
    std::stable_sort(choices.begin(), choices.end(),
                     [&](const Choice& a, const Choice& b) { return collator.compare(a.name, b.name) < 0; });
    auto* menu = new QMenu(parent);
    menu->setObjectName("ignoreRunningApps");
    menu->setToolTipsVisible(true);
    for (const Choice& choice : choices) {
        // The identifier is captured by value because the menu outlives the local list of choices.
        QAction* item = menu->addAction(QIcon::fromTheme(choice.identifier).pixmap(16, 16), choice.name,
                                        [this, id = choice.identifier.toStdString()] { add({id}); });
        item->setData(choice.identifier);
        item->setToolTip(choice.identifier);
    }
    if (choices.empty()) menu->addAction(tx("settings.ignore.addRunning.empty"))->setEnabled(false);
    return menu;
}

void IgnoredAppsPane::handleAddRunning(QPushButton& sender) {
    QMenu* menu = runningAppsMenu(&sender);
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes; otherwise each click would leave one more behind as a child of the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(sender.mapToGlobal(QPoint(0, sender.height() + 4)));
}

// Offers the installed applications by name; a window class or identifier can be typed as well.
void IgnoredAppsPane::handleAdd() {
    QWidget* window = owner_.window();
    if (!window) return;
    auto entries = desktop_entries::applicationEntries(desktop_entries::applicationFolders());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    QStringList items;
    for (const auto& entry : entries)
        items << QString::fromStdString(entry.name + " — " + entry.id);
    bool ok = false;
    // The list is editable, so the result is either one of the lines built above or free text.
    // Cancelling clears ok, and blank text is dropped as well.
    const QString chosen = QInputDialog::getItem(window, tx("settings.ignore.add.tip"), tx("settings.ignore.column.bundle"),
                                                 items, 0, true, &ok);
    if (!ok || chosen.trimmed().isEmpty()) return;
    // The identifier follows the last separator, since a name can contain one too: "A — B — org.b"
    // gives "org.b". The separator is a space, a dash and a space, hence the 3. Text typed without
    // it is taken whole, and add() ignores it if it is listed already.
    const qsizetype dash = chosen.lastIndexOf(QString::fromUtf8(" — "));
    add({(dash >= 0 ? chosen.mid(dash + 3) : chosen).trimmed().toStdString()});
}

}  // namespace varnoli
