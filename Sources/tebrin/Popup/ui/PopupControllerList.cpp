// The popup's list: which rows it shows, the filter buttons, the selection and the cells.
#include "AppInfra/Shell/ui/CatArt.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/Peers.h"
#include "tebrin/Popup/HistoryItemLabel.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/PopupList.h"
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Popup/ui/PopupIcons.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Popup/ui/RgbaQImage.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>


namespace varnoli {
using L10n::localized;
namespace {

}  // namespace

// The history's own listing, shared rather than copied; the folded search texts are made when a
// search first needs them, not at every show.
void PopupController::loadEntries() {
    allEntries_ = services_.history.snapshot();
    allKeys_.clear();
}

void PopupController::makeSearchKeys() {
    if (!allEntries_ || allKeys_.size() == allEntries_->size()) return;
    allKeys_.clear();
    allKeys_.reserve(allEntries_->size());
    for (const auto& row : *allEntries_) allKeys_.push_back(PopupList::searchKey(*row));
}

// Where the timeline's rows stand in the shared listing: only dictations with the dictation
// filter; else all rows, or, with dictations kept apart, all but the unpinned dictations.
std::vector<size_t> PopupController::timelinePositions() const {
    std::vector<size_t> positions;
    if (!allEntries_) return positions;
    const bool dictationOnly = dictationFilterOn(), separate = Config::current().separateDictationHistory;
    positions.reserve(allEntries_->size());
    for (size_t i = 0; i < allEntries_->size(); ++i) {
        const ClipEntry& row = *(*allEntries_)[i];
        const bool dictation = (dictationOnly || separate) && PopupList::isDictationRow(row);
        if (dictationOnly ? dictation : (!dictation || row.pin)) positions.push_back(i);
    }
    return positions;
}

PopupRows PopupController::timelineRows() const {
    PopupRows rows;
    const std::vector<size_t> positions = timelinePositions();
    rows.reserve(positions.size());
    for (size_t i : positions) rows.push_back((*allEntries_)[i]);
    return rows;
}

// The rows listed share the history's own; the folded search texts are made once per load for the
// timeline's rows, and for the pins (a few copies) at each filtering.
void PopupController::applyFilter() {
    cancelEditing(EditCancelReason::filterChanged);
    const std::vector<std::string> terms = ClipEntry::searchTerms(searchField_->text().toStdString());
    const bool narrow = !terms.empty() && !filterSuspended_;
    const std::vector<std::string> termKeys = narrow ? PopupList::termKeys(terms) : std::vector<std::string>{};
    pinView_ = pinFilterOn() && !filterSuspended_;
    bool baseEmpty = false;
    rows_.clear();
    if (pinView_) {
        PopupRows pins(services_.history.pinned());
        baseEmpty = pins.empty();
        for (size_t i = 0; i < pins.size(); ++i)
            if (!narrow || PopupList::matchesAll(PopupList::searchKey(pins[i]), termKeys)) rows_.push_back(pins.shared(i));
    } else {
        const std::vector<size_t> positions = timelinePositions();
        baseEmpty = positions.empty();
        if (narrow) makeSearchKeys();
        if (!narrow) rows_.reserve(positions.size());
        for (size_t i : positions)
            if (!narrow || PopupList::matchesAll(allKeys_[i], termKeys)) rows_.push_back((*allEntries_)[i]);
    }
    searchWords_ = terms;
    fillCells();
    updateEmptyState(baseEmpty);
    if (!rows_.empty()) selectOnly(0, true);
    pinFilterToggle_->setEnabled(!isEditing());
    dictationFilterToggle_->setEnabled(!isEditing());
    updateSelectionCountLabel();
    tableView_->setFocusPolicy(rows_.empty() ? Qt::NoFocus : Qt::StrongFocus);
    if (rows_.empty()) putQueryCaretAtEnd();
}

// A cell is made when the list first needs it, from the row and the popup's state at that moment;
// what changes later (row numbers, the stars while editing) is set on the cells made by then.
void PopupController::fillCells() {
    const Config config = Config::current();
    const QString pinShortcut = QString::fromStdString(HotKey::combinationText(config.pinKeyCode, config.pinModifiers));
    model_->reset(rows_.size(), [this, pinShortcut](int i) { return makeCell(size_t(i), pinShortcut); });
}

HistoryItemCell PopupController::makeCell(size_t i, const QString& pinShortcut) const {
    const ClipEntry& row = rows_[i];
    HistoryItemCell cell;
    if (row.pin && row.pin->displayName)
        cell.namePart = ClipEntry::oneLine(*row.pin->displayName, 40);
    else if (!row.owner.empty() && row.owner != MachineIdentity::owner())
        cell.namePart = Peers::shared().label(row.owner);
    cell.contentPart = PopupList::contentLabel(row, 120);
    cell.label = HistoryItemLabel::build(cell.namePart, cell.contentPart, searchWords_);
    if (cell.label.hiddenMatch) cell.tooltip = tx("popup.historyItem.hiddenMatch.tip");
    if (row.kind == "image")
        if (auto thumb = ImageCapture::thumbnail(row)) {
            cell.thumbnail = toQImage(*thumb);
            cell.thumbWidth = HistoryItemLabel::thumbnailWidth(thumb->width, thumb->height);
        }
    cell.isPinned = pinView_ || row.pin.has_value();
    std::string description = localized(cell.isPinned ? "popup.historyItem.unpin.a11y" : "popup.historyItem.pin.a11y");
    cell.starTip = QString::fromStdString(localized("popup.historyItem.star.tip", {description, pinShortcut.toStdString()}));
    if (showsRowNumbers_ && i < 9) cell.rowNumber = int(i) + 1;
    cell.starVisible = showsRowNumbers_ || cell.isPinned;
    cell.starEnabled = !isEditing();
    return cell;
}

void PopupController::updateEmptyState(bool baseEmpty) {
    emptyState_->setVisible(rows_.empty());
    if (!rows_.empty()) return;
    auto state = PopupList::emptyState(pinView_, dictationFilterOn(), !searchWords_.empty(), filterSuspended_, baseEmpty);
    emptyLabel_->setText(tx(state.textKey));
    bool nothingRecorded = state.picture == PopupList::EmptyState::Picture::nothingRecorded;
    auto picture = nothingRecorded ? CatArt::image("cat-stalking", 64) : CatArt::image("cat-surprised", 56);
    if (!picture) picture = nothingRecorded ? CatArt::image("cat-surprised", 56) : CatArt::image("cat-stalking", 64);
    emptyPictureNothingRecorded_ = nothingRecorded;
    if (picture) {
        QLabel* art = CatArt::decorativeView(*picture);
        emptyCatView_->setPixmap(art->pixmap());
        emptyCatView_->setFixedSize(art->size());
        delete art;
    }
    emptyCatView_->setVisible(picture.has_value());
}

void PopupController::reloadFromHistory() {
    if (isEditing()) {
        pendingReload_ = true;
        return;
    }
    // A closed popup holds no rows: its next show lists the history afresh.
    if (!window_ || !isOpen_) return;
    int near = selectedRow();
    std::optional<std::string> key;
    if (near >= 0 && near < int(rows_.size())) key = rows_[size_t(near)].cid;
    loadEntries();
    applyFilter();
    restoreSelection(key, near);
}

void PopupController::restoreSelection(const std::optional<std::string>& key, int near) {
    auto target = PopupList::restoreTarget(rows_, key, near);
    if (target) selectOnly(*target, false);
}

void PopupController::selectOnly(int row, bool scrollAlways) {
    QModelIndex index = model_->index(row, 0);
    tableView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (scrollAlways || !tableView_->viewport()->rect().contains(tableView_->visualRect(index)))
        tableView_->scrollTo(index);
}

std::vector<int> PopupController::selectedRows() const {
    std::vector<int> selected;
    if (!tableView_) return selected;
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) selected.push_back(index.row());
    std::sort(selected.begin(), selected.end());
    return selected;
}

int PopupController::selectedRow() const {
    if (!tableView_) return -1;
    QModelIndex current = tableView_->selectionModel()->currentIndex();
    if (current.isValid() && tableView_->selectionModel()->isSelected(current)) return current.row();
    auto selected = selectedRows();
    return selected.empty() ? -1 : selected.front();
}

void PopupController::moveAlongTimeAxis(int by) {
    int selected = selectedRow();
    if (selected < 0 || selected >= int(rows_.size())) return;
    const std::string cid = rows_[size_t(selected)].cid;
    auto timeline = timelineRows();
    auto target = PopupList::timeStep(timeline, cid, by);
    if (!target) return;
    if (!PopupList::sameRows(rows_, timeline) && !filterSuspended_) {
        filterSuspended_ = true;
        updateFilterSuspensionUI();
        applyFilter();
    }
    selectOnly(*target, true);
}

void PopupController::searchTextChanged() {
    if (filterSuspended_) {
        filterSuspended_ = false;
        updateFilterSuspensionUI();
    }
    applyFilter();
}

void PopupController::handlePinToggle() {
    filterSuspended_ = false;
    updateFilterSuspensionUI();
    if (pinFilterOn()) {
        dictationFilterToggle_->setChecked(false);
        updateDictationModeUI();
    }
    updatePinModeUI();
    applyFilter();
    restoreFocusAfterToolButton();
}

void PopupController::handleDictationToggle() {
    filterSuspended_ = false;
    updateFilterSuspensionUI();
    if (dictationFilterOn()) pinFilterToggle_->setChecked(false);
    updatePinModeUI();
    updateDictationModeUI();
    applyFilter();
    restoreFocusAfterToolButton();
}

void PopupController::updatePinModeUI() {
    bool on = pinFilterOn();
    pinFilterToggle_->setText(on ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    QString colour = !on ? "palette(mid)" : filterSuspended_ ? "palette(midlight)" : "#f5c400";
    pinFilterToggle_->setStyleSheet("QToolButton { border: none; font-size: 15pt; color: " + colour + "; }");
}

void PopupController::updateDictationModeUI() {
    bool on = dictationFilterOn();
    QColor colour = on ? dictationFilterToggle_->palette().color(QPalette::Highlight)
                       : dictationFilterToggle_->palette().color(QPalette::Mid);
    dictationFilterToggle_->setIcon(QIcon(popupIcon(on ? PopupIcon::micFill : PopupIcon::mic, colour, 15,
                                                    dictationFilterToggle_->devicePixelRatioF())));
    dictationFilterToggle_->setStyleSheet("QToolButton { border: none; }");
}

void PopupController::updateFilterSuspensionUI() {
    if (filterSuspended_) {
        searchIcon_->setPixmap(popupIcon(PopupIcon::clock, searchIcon_->palette().color(QPalette::Mid), 15,
                                         searchIcon_->devicePixelRatioF()));
        searchIcon_->setToolTip(tx("popup.header.searchSuspended.tip"));
        searchIcon_->setAccessibleName(tx("popup.header.searchSuspended.tip"));
        searchField_->setStyleSheet("QLineEdit { background: transparent; font-size: 16pt; color: palette(mid); }");
    } else {
        searchIcon_->setPixmap(popupIcon(PopupIcon::magnifyingGlass, searchIcon_->palette().color(QPalette::Mid), 15,
                                         searchIcon_->devicePixelRatioF()));
        searchIcon_->setToolTip({});
        searchIcon_->setAccessibleName(tx("popup.searchField.placeholder"));
        searchField_->setStyleSheet("QLineEdit { background: transparent; font-size: 16pt; }");
    }
    updatePinModeUI();
}

void PopupController::updateSelectionCountLabel() {
    size_t count = selectedRows().size();
    selectionCountLabel_->setVisible(count >= 2);
    if (count >= 2)
        selectionCountLabel_->setText(QString::fromStdString(localized("popup.header.selectionCount", {int64_t(count)})));
}

void PopupController::setShowsRowNumbers(bool shows) {
    if (shows == showsRowNumbers_) return;
    showsRowNumbers_ = shows;
    refreshRowNumbers();
}

void PopupController::refreshRowNumbers() {
    model_->forEachMade([this](int row, HistoryItemCell& cell) {
        std::optional<int> number = showsRowNumbers_ && row < 9 ? std::optional<int>(row + 1) : std::nullopt;
        bool visible = showsRowNumbers_ || cell.isPinned;
        if (number == cell.rowNumber && visible == cell.starVisible) return;
        cell.rowNumber = number;
        cell.starVisible = visible;
        model_->changed(row);
    });
}

// ---- Focus ----

void PopupController::focusSearchField(bool selectAll) {
    searchField_->setFocus();
    if (selectAll)
        searchField_->selectAll();
    else
        searchField_->end(false);
}

void PopupController::putQueryCaretAtEnd() {
    if (searchField_->hasFocus()) return;
    searchField_->setFocus();
    searchField_->end(false);
}

// Up stays in the field. Down hands the keyboard to the list and moves its selection one row on,
// as Down in the list would: from a query, Down Down Return pastes the third match.
bool PopupController::handleSearchFieldArrow(bool down) {
    if (!down || rows_.empty()) return true;
    const int next = std::min(selectedRow() + 1, int(rows_.size()) - 1);
    tableView_->setFocus();
    selectOnly(next, false);
    return true;
}

void PopupController::restoreFocusAfterToolButton() {
    if (isEditing() || searchField_->hasFocus() || tableView_->hasFocus()) return;
    if (!rows_.empty())
        tableView_->setFocus();
    else
        putQueryCaretAtEnd();
}

}  // namespace varnoli
