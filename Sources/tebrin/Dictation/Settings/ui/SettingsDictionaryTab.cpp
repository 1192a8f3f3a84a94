/*
 * Shows one language's dictionary as an editable, filterable table and writes changes through
 * DictionaryStore. `entries` holds the document's rows, with indices of added rows still lacking
 * correct text in pendingIndices, and `visible` maps table rows to entry indices. The model reads
 * the pane through that map and passes edits to commit or toggleEnabled; save writes them, and
 * written turns the outcome into the notice row and the unsaved_ flag. After rows are added,
 * removed or replaced, refilter must rebuild `visible` before a table row is used again; it also
 * refreshes the review rows.
 */
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"

#include "Platform/Pasteboard.h"
#include "tebrin/Dictation/Dictionary/DictionaryResetPlan.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Dictionary/ShortHiragana.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Settings/ui/DictionaryReviewSheet.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnoli {

// The table's rows as the pane's visible entries: two text columns and the on switch.
class DictionaryTableModel final : public QAbstractTableModel {
public:
    explicit DictionaryTableModel(SettingsDictionaryTab& pane) : pane_(pane) {}
    // For a changed list of rows: the reset makes the view drop its selection and read everything
    // anew.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    // For the same rows with possibly new contents: the cells are repainted while the selection
    // and the scroll position stay. An empty table has no valid range to report, so nothing is
    // sent for it.
    void refresh() {
        if (rowCount({}) > 0) emit dataChanged(index(0, 0), index(rowCount({}) - 1, 2));
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(pane_.visible.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    // The names serve twice: commit tells the columns apart by them, and headerData appends them
    // to the key of the header text.
    static const char* column(int index) {
        return index == 0 ? SettingsDictionaryTab::correctColumn
                          : index == 1 ? SettingsDictionaryTab::misheardColumn : SettingsDictionaryTab::enabledColumn;
    }
    // Both steps are checked because `visible` can lag behind `entries` between a change and the
    // next refilter. A row that leads nowhere gives null, and its cell stays blank.
    const DictionaryEntry* entryAt(int row) const {
        if (row < 0 || row >= int(pane_.visible.size())) return nullptr;
        const int index = pane_.visible[size_t(row)];
        return index >= 0 && index < int(pane_.entries.size()) ? &pane_.entries[size_t(index)] : nullptr;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const DictionaryEntry* entry = entryAt(index.row());
        if (!entry) return {};
        const bool marked = pane_.reviewMarked.contains(pane_.visible[size_t(index.row())]);
        // Answered before the columns part ways, so that a marked row is coloured across all
        // three.
        if (role == Qt::BackgroundRole && marked) return QColor(255, 204, 0, 46);  // yellow at 0.18
        if (index.column() == 2) {
            if (role == Qt::CheckStateRole) return entry->enabled ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::AccessibleTextRole) return tx(entry->enabled ? "dictation.settings.dictionary.column.enabled" : "");
            return {};
        }
        const std::string& text = index.column() == 0 ? entry->correct : entry->misheard;
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) return QString::fromStdString(text);
        if (role == Qt::FontRole) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSize(12);
            return mono;
        }
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!entryAt(index.row())) return false;
        if (index.column() == 2 && role == Qt::CheckStateRole) {
            // The switch goes around commit, which handles only the two text columns.
            pane_.toggleEnabled(index.row(), value.toInt() == Qt::Checked);
            return true;
        }
        if (index.column() == 2 || role != Qt::EditRole) return false;
        // True says that the edit was accepted, not that the text changed: commit trims it and
        // writes nothing when the cell already held the result.
        pane_.commit(value.toString().toStdString(), column(index.column()), index.row());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return flags | (index.column() == 2 ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
        return tx(std::string("dictation.settings.dictionary.column.") + column(section));
    }

private:
    SettingsDictionaryTab& pane_;
};

namespace {

// White space here is tabs and the Unicode space separators, not line breaks.
bool isDictionarySpace(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

// Cuts only the ends and leaves line breaks where they are, unlike QString::trimmed. The
// ideographic space is a Unicode space separator and is cut too. Text made of spaces alone brings
// the two bounds together and gives an empty string.
QString trimmedOfDictionarySpaces(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && isDictionarySpace(text[from])) ++from;
    while (to > from && isDictionarySpace(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// Trimmed, with every remaining tab turned into a space: what a cell may hold.
std::string cleanedDictionaryCell(const std::string& text) {
    // Trimming comes first, so that tabs at the ends vanish instead of becoming spaces: a tab,
    // \"a\", a tab, \"b\" and a space give \"a b\".
    return trimmedOfDictionarySpaces(QString::fromStdString(text)).replace('\t', ' ').toStdString();
}

QPushButton* dictionaryPaneButton(const QString& title) {
    auto* button = new QPushButton(title);
    // Inside a dialog, Return typed in a field would otherwise press an auto-default button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// ---- The table view ----

void DictionaryTableView::keyPressEvent(QKeyEvent* event) {
    // While a cell is being edited these keys belong to its text and must not remove the row.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
        if (onDeleteKey) onDeleteKey();
        event->accept();
        return;
    }
    // Copy and paste are taken before the base class sees them: its own copy takes just the
    // current cell, while onCopy takes the selected rows.
    if (event->matches(QKeySequence::Copy)) {
        if (onCopy) onCopy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (onPaste) onPaste();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// The columns share the table's width as 190 : 190 : 50 do: the text columns never narrower than
// 100, the switch column between 44 and 80.
void DictionaryTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    const int width = viewport()->width();
    // 430 is the sum of the three shares. A width of 430 gives 190, 190 and 50. At 860 the switch
    // column would get 100, is held at 80, and the text columns get 390 each. At 200 it is raised
    // to 44 and the text columns to 100, which together exceed the viewport, so the table scrolls
    // sideways.
    const int enabled = std::clamp(int(std::lround(width * 50.0 / 430)), 44, 80);
    const int text = std::max(100, (width - enabled) / 2);
    setColumnWidth(0, text);
    setColumnWidth(1, text);
    setColumnWidth(2, enabled);
}

void DictionaryTableView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tx("menu.edit.copy"), [this] { if (onCopy) onCopy(); });
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    QAction* paste = menu.addAction(tx("menu.edit.paste"), [this] { if (onPaste) onPaste(); });
    // Asked each time the menu opens, since the pasteboard may have changed; without a canPaste
    // the item stays grey.
    paste->setEnabled(canPaste && canPaste());
    menu.exec(event->globalPos());
}

SettingsDictionaryFlash::SettingsDictionaryFlash(QWidget* parent) : QWidget(parent) {
    // Clicks during the fade go through to the row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("dictionaryFlash");
}

void SettingsDictionaryFlash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 204, 0, 89));  // yellow at 0.35
}

// ---- The pane ----

SettingsDictionaryTab::SettingsDictionaryTab()
    : now([] { return std::chrono::system_clock::now(); }), self_(std::make_shared<SettingsDictionaryTab*>(this)) {
    // self_ is already set in the initialiser list, because the closures made here and in build
    // take weak references to it. build comes last: it arranges the widgets and the model created
    // in this body.
    table = new DictionaryTableView();
    model_ = new DictionaryTableModel(*this);
    search = new QLineEdit();
    emptyState = new QLabel();
    countLabel = SettingsUI::caption({});
    countLabel->setObjectName("dictionaryCount");
    reviewDoneCaption = SettingsUI::caption({});
    unsavedReason = SettingsUI::caption({});
    reviewNoticeButton = dictionaryPaneButton(tx("dictation.settings.dictionary.review.open"));
    reviewUndoButton = dictionaryPaneButton(tx("dictation.settings.dictionary.review.undo"));
    reviewDetailsButton = dictionaryPaneButton(tx("dictation.settings.dictionary.review.details"));
    restoreFooterButton = dictionaryPaneButton(tx("dictation.settings.dictionary.restore.open"));
    reviewFooterButton = dictionaryPaneButton(tx("dictation.settings.dictionary.review.open"));
    learnFromCorrections = new SettingsCheckbox(tx("dictation.settings.dictionary.learnFromCorrections"));
    // Shared with the plan that resetPlan hands out, so it may outlive the pane; its closures
    // therefore hold the pane weakly. Through them a reset can move the checkbox, choose the
    // language and reload the table.
    reset_ = std::make_shared<SettingsDictionaryReset>();
    reset_->onSaveFailed = weakly([](SettingsDictionaryTab& pane) { if (pane.onSaveFailed) pane.onSaveFailed(); });
    reset_->learnFromCorrections.mirror = [weak = std::weak_ptr(self_)](bool on) {
        if (auto self = weak.lock()) (*self)->learnFromCorrections->setChecked(on);
    };
    reset_->selectTargetLanguage = [weak = std::weak_ptr(self_)](const std::string& language) {
        if (auto self = weak.lock()) (*self)->selectTargetLanguage(language);
    };
    reset_->loadTargetDocument = weakly([](SettingsDictionaryTab& pane) { pane.loadTargetDocument(); });
    view_ = build();
}

SettingsDictionaryTab::~SettingsDictionaryTab() {
    // First of all, so that closures which still fire during the teardown find no pane and do
    // nothing.
    self_.reset();
    reviewSheet.reset();
    // Null when the hosting window has already deleted the view, and deleting null does nothing.
    // The model has no parent to delete it, and it goes after the table that reads from it.
    delete view_.data();
    delete model_;
}

// Wraps work so that it runs only while the pane lives. The shared pointer owns just a pointer to
// the pane, so locking it tells that the pane exists but does not keep it alive; such closures
// belong on the pane's own thread.
std::function<void()> SettingsDictionaryTab::weakly(std::function<void(SettingsDictionaryTab&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

QWidget* SettingsDictionaryTab::build() {
    table->setModel(model_);
    table->setObjectName("dictionaryTable");
    table->setAccessibleName(tx("dictation.settings.dictionary.target"));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(22);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(44);
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    table->setColumnWidth(0, 190);
    table->setColumnWidth(1, 190);
    table->setColumnWidth(2, 50);
    table->setFixedHeight(220);
    table->onDeleteKey = weakly([](SettingsDictionaryTab& pane) { pane.handleRemove(); });
    table->onCopy = weakly([](SettingsDictionaryTab& pane) { pane.handleCopy(); });
    table->onPaste = weakly([](SettingsDictionaryTab& pane) { pane.handlePaste(); });
    table->canPaste = [weak = std::weak_ptr(self_)] {
        auto self = weak.lock();
        // Without a pasteboard, or when no item on it holds non-empty plain text, the paste
        // command is greyed.
        if (!self || !(*self)->pasteboard) return false;
        for (const PasteboardItem& item : (*self)->pasteboard->items())
            if (auto it = item.dataByType.find(pasteboard_type::utf8PlainText); it != item.dataByType.end() && !it->second.empty())
                return true;
        return false;
    };
    // The selection model exists only since setModel above, so the connection cannot be made
    // earlier.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateCount(); });

    emptyState->setText(tx("dictation.settings.dictionary.empty"));
    emptyState->setAlignment(Qt::AlignCenter);
    emptyState->setWordWrap(true);
    QFont emptyFont = emptyState->font();
    emptyFont.setPointSizeF(14 * 0.75);
    emptyState->setFont(emptyFont);
    SettingsPalette::setTextColor(*emptyState, SettingsPalette::secondaryLabel);
    emptyState->setAccessibleName(emptyState->text());
    emptyState->setObjectName("dictionaryEmpty");
    emptyState->hide();
    auto* container = new QWidget();
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(table);
    auto* emptyHolder = new QWidget();
    // As tall as the table, so that the rest of the pane does not move when the two change places.
    emptyHolder->setFixedHeight(220);
    auto* emptyLayout = new QVBoxLayout(emptyHolder);
    emptyLayout->setContentsMargins(36, 0, 36, 0);
    emptyLayout->addWidget(emptyState, 0, Qt::AlignVCenter);
    stack->addWidget(emptyHolder);
    emptyHolder->setVisible(false);
    container->setProperty(SettingsCards::fullWidthProperty, true);

    search->setObjectName("search");
    search->setAccessibleName(tx("dictation.settings.dictionary.filter"));
    search->setFixedWidth(220);
    search->setClearButtonEnabled(true);
    QObject::connect(search, &QLineEdit::textChanged, this, [this] { refilter(); });

    targetLanguage = new QComboBox();
    targetLanguage->setObjectName("dictionaryTargetLanguage");
    targetLanguage->setAccessibleName(tx("dictation.settings.dictionary.target"));
    for (const Config::SpokenLanguage& language : Config::spokenLanguages()) {
        // \"auto\" is a way to recognise, not a language with a dictionary of its own. The codes
        // are collected in step with the pop-up's items, so one index serves both lists.
        if (language.code == "auto") continue;
        targetLanguage->addItem(QString::fromStdString(language.title));
        targetLanguageCodes.push_back(language.code);
    }
    // activated is sent for the user's choice alone. A change made in code by selectTargetLanguage
    // therefore neither saves the setting nor loads a dictionary.
    QObject::connect(targetLanguage, QOverload<int>::of(&QComboBox::activated), this, [this] { handleTargetLanguage(); });

    addRemove = SettingsUI::addRemoveControl(tx("dictation.settings.dictionary.add"), tx("dictation.settings.dictionary.remove"),
                                             [weak = std::weak_ptr(self_)](int segment) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 if (segment == 0) (*self)->handleAdd();
                                                 else (*self)->handleRemove();
                                             });
    addRemove->setObjectName("dictionaryAddRemove");
    // Segment 1 is the remove button; updateCount enables it while rows are selected.
    addRemove->setTabEnabled(1, false);

    // Creates reviewNoticeRow and reviewDoneRow, which the dictionary card below takes in.
    buildReviewRows();
    auto* info = new SettingsInfoButton(tx("dictation.settings.dictionary.pane.detail"),
                                        tx("dictation.settings.dictionary.pane.hint.a11y"));
    QWidget* caption = SettingsUI::horizontal({SettingsUI::caption(tx("dictation.settings.dictionary.pane.caption")), info}, 6);
    SettingsCard* target = SettingsCards::card({{tx("dictation.settings.dictionary.target"), {caption, targetLanguage}},
                                                {tx("dictation.settings.dictionary.filter"), {search}}});
    QWidget* foot = buildFoot();
    foot->setProperty(SettingsCards::fullWidthProperty, true);
    unsavedReason->setObjectName("dictionaryUnsavedReason");
    unsavedReason->setWordWrap(true);
    // The reason is what the user acts on: in the label's full colour, not a caption's faded one.
    SettingsPalette::setTextColor(*unsavedReason, &SettingsPalette::label);
    unsavedRow = new SettingsCardRow(tx("dictation.settings.dictionary.unsaved"), {unsavedReason}, {});
    unsavedRow->setLeadingIcon(SettingsSymbols::image("exclamationmark.triangle.fill", 13, SettingsPalette::warning(*unsavedRow)), 8);
    unsavedRow->setObjectName("dictionaryUnsaved");
    unsavedRow->hide();
    auto* dictionary = new SettingsCard({unsavedRow, reviewNoticeRow, reviewDoneRow, new SettingsCardRow(std::nullopt, {}, {}, container),
                                         new SettingsCardRow(std::nullopt, {}, {}, foot)});
    dictionary->setObjectName("dictionaryCard");
    learnFromCorrections->setObjectName("learnFromCorrections");
    QObject::connect(learnFromCorrections, &QCheckBox::clicked, this, [this] { handleLearnFromCorrections(); });
    SettingsCard* learning = SettingsCards::card(
        {{QString(), {learnFromCorrections, SettingsUI::caption(tx("dictation.settings.dictionary.learnFromCorrections.caption"))}}});
    emptyHolder_ = emptyHolder;  // the table and its empty text change places
    return SettingsUI::pane({target, dictionary, learning});
}

QWidget* SettingsDictionaryTab::buildFoot() {
    for (QPushButton* button : {restoreFooterButton, reviewFooterButton}) {
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() - 1);
        button->setFont(small);
    }
    restoreFooterButton->setObjectName("dictionaryRestoreFooter");
    reviewFooterButton->setObjectName("dictionaryReviewFooter");
    // Shown again once DictionaryBackups lists a copy for the language.
    restoreFooterButton->hide();
    QObject::connect(restoreFooterButton, &QPushButton::clicked, this, [this] { openRestore(); });
    QObject::connect(reviewFooterButton, &QPushButton::clicked, this, [this] { openReview(); });
    auto* foot = new QWidget();
    foot->setMinimumWidth(241);
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(addRemove);
    row->addWidget(countLabel);
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(restoreFooterButton, 0, Qt::AlignVCenter);
    row->addWidget(reviewFooterButton, 0, Qt::AlignVCenter);
    return foot;
}

void SettingsDictionaryTab::loadValues(const Config& config) {
    learnFromCorrections->setChecked(config.learnFromCorrections);
    reset_->learnFromCorrections.isOn = config.learnFromCorrections;
    // The language is chosen first, because loadTargetDocument takes it from the pop-up.
    selectTargetLanguage(config.dictionaryTargetLanguage);
    loadTargetDocument();
}

// The member hides the free function of the same name; the namespace in front of it reaches that
// one instead of calling this method again.
std::optional<SettingsResetPlan> SettingsDictionaryTab::resetPlan() { return varnoli::resetPlan(reset_); }

// Shows the language in the pop-up without loading its dictionary. A code that the list lacks is
// added to both the pop-up and the codes, so a stored setting for such a language is kept and not
// silently replaced.
void SettingsDictionaryTab::selectTargetLanguage(const std::string& language) {
    const std::string code = DictionaryStore::canonicalLanguage(language);
    auto found = std::find(targetLanguageCodes.begin(), targetLanguageCodes.end(), code);
    if (found == targetLanguageCodes.end()) {
        targetLanguageCodes.push_back(code);
        targetLanguage->addItem(QString::fromStdString(Config::languageName(code)));
        // Adding to the vector may move its elements, which makes the earlier iterator useless.
        found = targetLanguageCodes.end() - 1;
    }
    const QSignalBlocker quiet(targetLanguage);
    targetLanguage->setCurrentIndex(int(found - targetLanguageCodes.begin()));
}

std::string SettingsDictionaryTab::selectedLanguage() const {
    const int index = targetLanguage->currentIndex();
    // With nothing chosen the English dictionary stands in.
    if (index < 0 || index >= int(targetLanguageCodes.size())) return "en";
    return DictionaryStore::canonicalLanguage(targetLanguageCodes[size_t(index)]);
}

void SettingsDictionaryTab::handleTargetLanguage() {
    // Changes no write has carried are not left behind: they are written first, or the pane stays
    // on their language, its notice saying why, until they can be.
    if (unsaved_) {
        const std::string chosen = selectedLanguage();
        // The pop-up already shows the new language, and save writes to the one it shows. It has
        // to go back first, or the old language's rows would end up in the new language's file.
        selectTargetLanguage(shownLanguage_);
        if (!save()) return;
        selectTargetLanguage(chosen);
    }
    // Reloaded right before the change, so that the other settings keep their stored values.
    Config config = Config::reload();
    config.dictionaryTargetLanguage = selectedLanguage();
    (void)config.save();  // the shown language follows the pop-up either way
    loadTargetDocument();
}

void SettingsDictionaryTab::loadTargetDocument() {
    // Remembered because the pop-up moves on before the change is handled; handleTargetLanguage
    // returns to it when rows are still unwritten.
    shownLanguage_ = selectedLanguage();
    const DictionaryDocument document = DictionaryStore::load(shownLanguage_);
    entries = document.entries;
    comments = document.comments;
    pendingIndices.clear();
    showReadProblem(selectedLanguage());
    // Before the refilter: the undo and its marks belong to the document just replaced, and
    // refreshReview would go on showing them.
    discardReviewUndo();
    refilter();
    restoreFooterButton->setVisible(!DictionaryBackups::list(selectedLanguage()).empty());
}

// Rebuilds `visible` with the entries that contain the query in either column, whatever the case.
// If only the third of three entries matches, `visible` is {2} and table row 0 stands for entry 2.
// Spaces around the query do not count, and an empty query lets every entry through.
void SettingsDictionaryTab::refilter() {
    const QString query = trimmedOfDictionarySpaces(search->text());
    std::vector<int> shown;
    for (int i = 0; i < int(entries.size()); ++i) {
        const DictionaryEntry& entry = entries[size_t(i)];
        if (query.isEmpty() || QString::fromStdString(entry.correct).contains(query, Qt::CaseInsensitive) ||
            QString::fromStdString(entry.misheard).contains(query, Qt::CaseInsensitive))
            shown.push_back(i);
    }
    // With the same rows on show a repaint is enough, and the selection survives it. Only a
    // different list is worth the full reset.
    if (shown == visible) {
        model_->refresh();
    } else {
        visible = std::move(shown);
        model_->reload();
    }
    // The hint is for a dictionary without entries. A search without hits keeps the table, so that
    // it is not mistaken for an empty dictionary.
    const bool empty = entries.empty() && query.isEmpty();
    table->setVisible(!empty);
    emptyHolder_->setVisible(empty);
    emptyState->setVisible(empty);
    // A model reset clears the selection without sending selectionChanged, so the count and the
    // remove button are updated by hand.
    updateCount();
    refreshReview();
}

// The total includes rows still waiting for their correct text. With 12 entries and 3 of them on
// show, the filtered wording gets \"3\" and \"12\".
void SettingsDictionaryTab::updateCount() {
    const std::string total = std::to_string(entries.size());
    countLabel->setText(visible.size() == entries.size()
                            ? txCount("dictation.settings.dictionary.count", int64_t(entries.size()), {total})
                            : txCount("dictation.settings.dictionary.countFiltered", int64_t(entries.size()),
                                      {std::to_string(visible.size()), total}));
    addRemove->setTabEnabled(1, table->selectionModel() && table->selectionModel()->hasSelection());
}

// These are table rows, not entry indices; callers take them through `visible`. The set puts them
// in table order, whatever order they were clicked in.
std::set<int> SettingsDictionaryTab::selectedRows() const {
    std::set<int> rows;
    if (!table->selectionModel()) return rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.insert(index.row());
    return rows;
}

// The way back through `visible`, from an entry to its table row; none while the filter hides the
// entry.
std::optional<int> SettingsDictionaryTab::rowOf(int entryIndex) const {
    auto it = std::find(visible.begin(), visible.end(), entryIndex);
    if (it == visible.end()) return std::nullopt;
    return int(it - visible.begin());
}

void SettingsDictionaryTab::handleAdd() {
    // An empty row matches no search text, so the filter has to go before the new row can be seen.
    search->clear();
    entries.push_back({"", "", true});
    // Marked as waiting, the row is left out of every write until its correct text is filled in.
    pendingIndices.insert(int(entries.size()) - 1);
    refilter();
    if (!visible.empty()) beginEditingCorrect(int(visible.size()) - 1);
}

void SettingsDictionaryTab::beginEditingCorrect(int row) {
    const QModelIndex index = model_->index(row, 0);
    // The model gives an invalid index for a row outside the table, and there is nothing to edit
    // then.
    if (!index.isValid()) return;
    table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(index);
    table->setCurrentIndex(index);
    table->edit(index);
}

// Starts an entry for a misheard text given from elsewhere, leaving the correct text to the user.
// Blank text falls back to an ordinary empty row.
void SettingsDictionaryTab::beginAdding(const std::string& misheard) {
    QString text = QString::fromStdString(misheard).replace('\t', ' ');
    const std::string cleaned = trimmedOfDictionarySpaces(text).toStdString();
    if (cleaned.empty()) return handleAdd();
    search->clear();
    // Both sides are compared in their canonical, kana-folded form, so that a word already present
    // is opened for editing and no second row is made for it. The first match wins.
    const std::string folded = Replacer::foldKana(canonicalForm(cleaned));
    for (int i = 0; i < int(entries.size()); ++i) {
        const std::string& existing = entries[size_t(i)].misheard;
        if (existing.empty() || Replacer::foldKana(canonicalForm(existing)) != folded) continue;
        // Brings `visible` up to date, so that rowOf finds the entry.
        refilter();
        if (auto row = rowOf(i)) beginEditingCorrect(*row);
        return;
    }
    entries.push_back({"", cleaned, true});
    pendingIndices.insert(int(entries.size()) - 1);
    refilter();
    if (!visible.empty()) beginEditingCorrect(int(visible.size()) - 1);
}

// Takes a cell's new text, saves it and returns it as it was cleaned. A row outside the table
// returns the cleaned text and changes nothing.
std::string SettingsDictionaryTab::commit(const std::string& text, const std::string& column, int row) {
    const std::string cleaned = cleanedDictionaryCell(text);
    if (row < 0 || row >= int(visible.size())) return cleaned;
    const int index = visible[size_t(row)];
    DictionaryEntry& entry = entries[size_t(index)];
    if (column == correctColumn) {
        if (entry.correct == cleaned) return cleaned;
        entry.correct = cleaned;
        // From here on the row counts as complete and is written. The reverse does not happen:
        // emptying the correct text of a written row later does not make it wait again.
        if (!cleaned.empty()) pendingIndices.erase(index);
    } else {
        if (entry.misheard == cleaned) return cleaned;
        entry.misheard = cleaned;
    }
    // save may rebuild `entries` from the file, so neither `entry` nor `index` may be used after
    // it.
    save();
    // The new text may no longer match the search, or may change the findings of the review.
    refilter();
    // The warning comes after the save and holds nothing back; the short word stays in the
    // dictionary.
    if (column == misheardColumn && isShortHiragana(cleaned)) warnShortHiragana(cleaned);
    return cleaned;
}

void SettingsDictionaryTab::warnShortHiragana(const std::string& text) {
    if (!view_ || !view_->window() || windowShowsSheet()) return;
    presentAlert({L10n::localized("dictation.settings.dictionary.shortKana.title", {text}),
                  L10n::localized("dictation.settings.dictionary.shortKana.body"),
                  {L10n::localized("common.close")}},
                 view_->window(), [](int) {});
}

void SettingsDictionaryTab::toggleEnabled(int row, bool on) {
    if (row < 0 || row >= int(visible.size())) return;
    DictionaryEntry& entry = entries[size_t(visible[size_t(row)])];
    // A switch already in the asked state causes no write.
    if (entry.enabled == on) return;
    entry.enabled = on;
    save();
}

// Translates the selected table rows into entry indices before anything moves, since `visible` no
// longer fits once entries are gone.
void SettingsDictionaryTab::handleRemove() {
    std::set<int> removing;
    for (int row : selectedRows())
        if (row >= 0 && row < int(visible.size())) removing.insert(visible[size_t(row)]);
    if (removing.empty()) return;
    std::vector<DictionaryEntry> kept;
    std::set<int> pending;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (removing.contains(i)) continue;
        // The size of `kept` is the index the row is about to get. With five entries, the last one
        // waiting, removing entry 1 leaves three in `kept` when entry 4 is reached, so the mark
        // moves from 4 to 3.
        if (pendingIndices.contains(i)) pending.insert(int(kept.size()));
        kept.push_back(entries[size_t(i)]);
    }
    entries = std::move(kept);
    pendingIndices = std::move(pending);
    refilter();
    save();
}

// What a write may contain: every entry except those added and still without correct text. A row
// that was not marked as waiting is written even when its correct text is empty.
std::vector<DictionaryEntry> SettingsDictionaryTab::entriesToSave() const {
    std::vector<DictionaryEntry> saved;
    for (int i = 0; i < int(entries.size()); ++i)
        if (!pendingIndices.contains(i) || !entries[size_t(i)].correct.empty()) saved.push_back(entries[size_t(i)]);
    return saved;
}

// Writes the shown entries under the language in the pop-up. On failure the entries stay in the
// table, written shows the reason, and false is returned.
bool SettingsDictionaryTab::save() {
    const std::string language = selectedLanguage();
    // The table began from a file that did not read, so it holds only the rows added here: once
    // the file reads again, its rows come first and these after them, and none of its words go.
    if (shownUnread_ && !DictionaryStore::readProblem(language)) {
        DictionaryDocument onDisk = DictionaryStore::load(language);
        // Taken from the table before show replaces it. With 3 rows in the file and 2 added here,
        // the table then holds 5, the file's own first.
        const std::vector<DictionaryEntry> added = entriesToSave();
        onDisk.entries.insert(onDisk.entries.end(), added.begin(), added.end());
        show(onDisk, pendingRows());
        // Cleared at the merge and not after the write: the table now holds the file's rows, and
        // merging a second time would double them.
        shownUnread_ = false;
        refilter();
    }
    if (!written(DictionaryStore::save({comments, entriesToSave()}, language))) return false;
    // The undo of a review would write a document that lacks this change. applyReview writes
    // without coming through here, so its own undo is kept.
    discardReviewUndo();
    if (onChange) onChange();
    return true;
}

// Every write of the dictionary passes its outcome through here: a text means failure. The flag it
// sets makes handleTargetLanguage write before it leaves the language, and
// reloadAfterOutsideChange carry the rows over.
bool SettingsDictionaryTab::written(const std::optional<std::string>& failure) {
    unsaved_ = failure.has_value();
    if (failure) {
        showNotice(tx("dictation.settings.dictionary.unsaved"), *failure);
        if (onSaveFailed) onSaveFailed();
        return false;
    }
    unsavedRow->hide();
    return true;
}

// One row serves both a failed write and a file that does not read; the title tells them apart.
void SettingsDictionaryTab::showNotice(const QString& title, const std::string& reason) {
    unsavedRow->titleLabel()->setText(title);
    unsavedReason->setText(QString::fromStdString(reason));
    unsavedRow->show();
}

void SettingsDictionaryTab::showReadProblem(const std::string& language) {
    const std::optional<std::string> problem = DictionaryStore::readProblem(language);
    // Tells save that the table did not start from the file's contents and has to be joined with
    // them once they can be read.
    shownUnread_ = problem.has_value();
    if (problem) showNotice(tx("dictation.settings.dictionary.unreadable"), *problem);
    else unsavedRow->hide();
}

std::string SettingsDictionaryTab::tsv(const std::set<int>& rows) const {
    DictionaryDocument copied;
    for (int row : rows)
        if (row >= 0 && row < int(visible.size())) copied.entries.push_back(entries[size_t(visible[size_t(row)])]);
    // The empty result keeps handleCopy from replacing what is on the pasteboard.
    if (copied.entries.empty()) return "";
    return copied.serialized();
}

void SettingsDictionaryTab::handleCopy() {
    const std::string text = tsv(selectedRows());
    if (text.empty() || !pasteboard) return;
    pasteboard->write({PasteboardItem{{{pasteboard_type::utf8PlainText, text}}}});
    PasteboardWatcher::noteOwnWrite(*pasteboard, PasteboardWatcher::OwnWrite::copy);
}

// Takes the first item that has plain text and leaves the others, even if that text yields no
// rows.
void SettingsDictionaryTab::handlePaste() {
    if (!pasteboard) return;
    for (const PasteboardItem& item : pasteboard->items())
        if (auto it = item.dataByType.find(pasteboard_type::utf8PlainText); it != item.dataByType.end()) {
            addRows(it->second);
            return;
        }
}

// Appends the rows of a pasted text, saves them and selects them; returns how many were parsed.
// Text without entries changes nothing, not even the search. Pasted rows are not marked as
// waiting, so they are written at once.
int SettingsDictionaryTab::addRows(const std::string& text) {
    const DictionaryDocument parsed = DictionaryDocument::parseSections(text).document;
    if (parsed.entries.empty()) return 0;
    search->clear();
    // The append starts at this index: with 10 entries before and 3 pasted, the new ones get 10 to
    // 12.
    const int oldCount = int(entries.size());
    entries.insert(entries.end(), parsed.entries.begin(), parsed.entries.end());
    refilter();
    save();
    QItemSelection selection;
    std::optional<int> first;
    for (int row = 0; row < int(visible.size()); ++row)
        if (visible[size_t(row)] >= oldCount) {
            selection.select(model_->index(row, 0), model_->index(row, 2));
            if (!first) first = row;
        }
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first) table->scrollTo(model_->index(*first, 0));
    updateCount();
    return int(parsed.entries.size());
}

// Takes in a change that another part of the program made to the file. One for a language not on
// show is ignored, since its dictionary is loaded when it is chosen.
void SettingsDictionaryTab::reloadAfterOutsideChange(const std::string& language, const std::optional<DictionaryEntry>& reveal) {
    if (DictionaryStore::canonicalLanguage(language) != selectedLanguage()) return;
    DictionaryDocument onDisk = DictionaryStore::load(selectedLanguage());
    // Rows that no write has carried yet stay after the file's own and are written with them: an
    // edited word then stands beside its old form, and nothing the user typed goes.
    const bool carry = unsaved_;
    // If the file holds A and B while the table has A and an unwritten edit of B, the result is A,
    // B and the edited B: equal rows are skipped and the rest are appended.
    if (carry)
        for (const DictionaryEntry& entry : entriesToSave())
            if (std::find(onDisk.entries.begin(), onDisk.entries.end(), entry) == onDisk.entries.end())
                onDisk.entries.push_back(entry);
    show(onDisk, pendingRows());
    showReadProblem(selectedLanguage());
    // After showReadProblem, which may hide the notice row; a write that fails again brings it
    // back with the reason.
    if (carry) save();
    discardReviewUndo();
    refilter();
    if (!reveal) return;
    std::optional<int> found;
    // The loop runs to the end, so among equal rows the last one is revealed.
    for (int i = 0; i < int(entries.size()); ++i)
        if (entries[size_t(i)] == *reveal) found = i;
    if (!found) return;
    // The entry exists but the search hides it, so the search gives way.
    if (!rowOf(*found)) {
        search->clear();
        refilter();
    }
    const std::optional<int> row = rowOf(*found);
    if (!row) return;
    table->selectionModel()->select(model_->index(*row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(model_->index(*row, 0));
    updateCount();
    flash(*row, 1.6);
}

// Lays a yellow overlay over one row and fades it out.
void SettingsDictionaryTab::flash(int row, double seconds) {
    // The first and the last cell joined span the whole row, including the column between them.
    const QRect rect = table->visualRect(model_->index(row, 0)).united(table->visualRect(model_->index(row, 2)));
    if (rect.isEmpty()) return;
    auto* flashView = new SettingsDictionaryFlash(table->viewport());
    flashView->setGeometry(rect);
    auto* opacity = new QGraphicsOpacityEffect(flashView);
    opacity->setOpacity(1);
    flashView->setGraphicsEffect(opacity);
    flashView->show();
    // No start value is set, so the fade begins at the present opacity of 1. The quadratic curve
    // starts slowly: halfway through, the opacity is still 0.75.
    auto* fade = new QPropertyAnimation(opacity, "opacity", flashView);
    fade->setDuration(int(seconds * 1000));
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setEndValue(0.0);
    // The effect and the animation belong to the overlay, so deleting it frees all three.
    QObject::connect(fade, &QPropertyAnimation::finished, flashView, &QObject::deleteLater);
    fade->start();
}

}  // namespace varnoli
