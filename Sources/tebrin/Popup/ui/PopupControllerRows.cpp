// The popup's row actions: paste on click, joined and transformed paste, copy, open, pin with the
// question for named favourites, delete with the nearest row selected afterwards, and both context menus.
#include "Platform/MainQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/OpenInApp.h"
#include "tebrin/Popup/PasteAction.h"
#include "tebrin/Popup/RowActions.h"
#include "tebrin/Popup/RowMenus.h"
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Desktop/ui/AppWindow.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>

#include <set>

namespace varnoli {
using L10n::localized;
namespace {

int64_t nowMs(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::set<std::string> cidsOf(const std::vector<ClipEntry>& rows) {
    std::set<std::string> cids;
    for (const auto& row : rows) cids.insert(row.cid);
    return cids;
}

}  // namespace

// ---- Click paste ----

void PopupController::handleTableClick(int clickedRow, bool contextClick, bool extending, double moved) {
    if (Config::current().clickPasteMode != ClickPasteMode::single) return;
    RowActions::Click click{contextClick, extending, int(selectedRows().size()), moved, clickedRow, selectedRow(),
                            int(rows_.size()), isEditing()};
    if (RowActions::clickPastes(click)) performPaste(false);
}

void PopupController::handleTableDoubleClick() {
    if (Config::current().clickPasteMode == ClickPasteMode::double_ && !isEditing() && selectedRows().size() == 1)
        performPaste(false);
}

// ---- Paste, joined paste, copy, open, transforms ----

void PopupController::closeAndPaste(const std::string& text, bool record) {
    if (record) services_.history.add(text);
    pasting_ = true;
    closePanel();
    pasting_ = false;
    if (!services_.paste) return;
    PasteAction::returnFocus(previousApp_, services_.paste());
    services_.main.postAfter(std::chrono::milliseconds(RowActions::pasteDelayMs),
                             [paste = services_.paste, row = RowActions::derivedTextRow(text, nowMs(now()))] {
                                 PasteAction::perform(row, paste());
                             });
}

void PopupController::performJoinedPaste(PasteJoin join) {
    std::vector<ClipEntry> chosen;
    for (int row : selectedRows()) chosen.push_back(rows_[size_t(row)]);
    auto joined = PasteJoins::join(join, chosen);
    if (!joined) return QApplication::beep();
    closeAndPaste(*joined, true);
}

void PopupController::copySelection() {
    if (isEditing()) return;
    std::vector<int> selected = selectedRows();
    auto handBack = [this] {
        pasting_ = true;
        closePanel();
        pasting_ = false;
        if (services_.paste) PasteAction::returnFocus(previousApp_, services_.paste());
    };
    if (selected.size() > 1) {
        std::vector<ClipEntry> chosen;
        for (int row : selected) chosen.push_back(rows_[size_t(row)]);
        if (auto joined = PasteJoins::join(PasteJoin::newline, chosen)) {
            services_.history.add(*joined);
            handBack();
            if (services_.paste) PasteAction::copyOnly(RowActions::derivedTextRow(*joined, nowMs(now())), services_.paste());
            return;
        }
    }
    int row = selectedRow();
    if (row < 0 || row >= int(rows_.size())) return;
    ClipEntry entry = rows_[size_t(row)];
    handBack();
    if (services_.paste) PasteAction::copyOnly(entry, services_.paste());
}

void PopupController::openSelection() {
    int row = selectedRow();
    if (row < 0 || row >= int(rows_.size())) return QApplication::beep();
    OpenInApp::Places places;
    places.blobs = rowServices.blobsDir;
    if (!OpenInApp::open(rows_[size_t(row)], places)) QApplication::beep();
}

void PopupController::performTransform(PasteTransform transform, int row) {
    std::optional<std::string> result;
    if (row >= 0 && row < int(rows_.size()) && RowActions::isTextRow(rows_[size_t(row)]))
        result = PasteTransforms::apply(transform, *rows_[size_t(row)].text);
    if (!result) return QApplication::beep();
    closeAndPaste(*result, true);
}

// ---- Pins ----

void PopupController::togglePin(int row, std::function<void()> then) {
    auto finish = [then] {
        if (then) then();
    };
    cancelEditing(EditCancelReason::superseded);
    if (row < 0 || row >= int(rows_.size())) return finish();
    const ClipEntry entry = rows_[size_t(row)];
    if (!RowActions::isNamedPin(entry)) {
        applyTogglePin(entry);
        return finish();
    }
    if (!window_) return finish();
    confirmUnpinNamed(*entry.pin->displayName, [weak = std::weak_ptr<PopupController*>(self_), entry, finish](bool ok) {
        auto self = weak.lock();
        if (ok && self && *self) (*self)->applyTogglePin(entry);
        finish();
    });
}

void PopupController::applyTogglePin(const ClipEntry& entry) {
    services_.history.togglePin(entry);
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const ClipEntry& r) { return r.cid == entry.cid; });
    if (at == rows_.end()) return;
    const int position = int(at - rows_.begin());
    if (pinView_) {
        loadEntries();
        applyFilter();
        selectNearest(position);
        return;
    }
    // Only the star changes: the row keeps its place, the store's copy carries the new pin.
    ClipEntry changed = rows_[size_t(position)];
    for (const auto& fresh : services_.history.pinned())
        if (fresh.cid == entry.cid) {
            changed.pin = fresh.pin;
            break;
        }
    if (!services_.history.isPinned(entry)) changed.pin.reset();
    rows_.replace(size_t(position), std::move(changed));
    int keep = selectedRow();
    fillCells();
    if (keep >= 0) selectOnly(keep, false);
}

void PopupController::confirmUnpinNamed(const std::string& name, std::function<void(bool)> completion) {
    Alerts::confirmDestructive(localized("common.unpin.title", {name}), localized("common.unpin.body"),
                               localized("common.unpin.confirm"), nullptr, *window_, std::move(completion));
}

// ---- Delete ----

void PopupController::handleDelete() {
    std::vector<int> selected = selectedRows();
    if (selected.size() < 2)
        deleteRow(selectedRow());
    else
        deleteRows(selected);
}

void PopupController::selectNearest(int near) {
    int row = RowActions::nearestRow(near, int(rows_.size()));
    if (row >= 0)
        selectOnly(row, true);
    else
        tableView_->selectionModel()->clear();
}

void PopupController::deleteRow(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    cancelEditing(EditCancelReason::superseded);
    const ClipEntry entry = rows_[size_t(row)];
    if (pinView_) {
        if (!RowActions::isNamedPin(entry)) return performUnpin(entry, row);
        if (!window_) return;
        confirmUnpinNamed(*entry.pin->displayName, [weak = std::weak_ptr<PopupController*>(self_), entry, row](bool ok) {
            auto self = weak.lock();
            if (ok && self && *self) (*self)->performUnpin(entry, row);
        });
        return;
    }
    if (!services_.history.remove(entry)) return;
    loadEntries();
    applyFilter();
    selectNearest(row);
}

void PopupController::deleteRows(const std::vector<int>& indexes) {
    if (indexes.size() < 2) return deleteRow(indexes.empty() ? -1 : indexes.front());
    cancelEditing(EditCancelReason::superseded);
    if (!window_) return;
    std::vector<ClipEntry> entries;
    for (int i : indexes)
        if (i >= 0 && i < int(rows_.size())) entries.push_back(rows_[size_t(i)]);
    const int near = indexes.front();
    auto weak = std::weak_ptr<PopupController*>(self_);
    if (!pinView_) {
        std::set<std::string> pinnedCids = cidsOf(services_.history.pinned());
        int64_t pinnedCount = std::count_if(entries.begin(), entries.end(),
                                            [&](const ClipEntry& r) { return pinnedCids.count(r.cid) > 0; });
        std::string body = pinnedCount > 0 ? localized("popup.deleteMany.body.pinned", {pinnedCount})
                                           : localized("popup.deleteMany.body");
        Alerts::confirmDestructive(localized("popup.deleteMany.title", {int64_t(entries.size())}), body,
                                   localized("popup.deleteMany.confirm"), nullptr, *window_, [weak, entries, near](bool ok) {
                                       auto self = weak.lock();
                                       if (ok && self && *self) (*self)->performBulkDelete(entries, near);
                                   });
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : entries)
        if (RowActions::isNamedPin(entry)) names.push_back(*entry.pin->displayName);
    std::string body = names.empty() ? localized("popup.unpinMany.body")
                                     : localized("settings.pins.unpinMany.body",
                                                 {int64_t(names.size()), RowActions::namePreview(names)});
    Alerts::confirmDestructive(localized("settings.pins.unpinMany.title", {int64_t(entries.size())}), body,
                               localized("common.unpin.confirm"), nullptr, *window_, [weak, entries, near](bool ok) {
                                   auto self = weak.lock();
                                   if (ok && self && *self) (*self)->performBulkUnpin(entries, near);
                               });
}

void PopupController::performBulkDelete(const std::vector<ClipEntry>& entries, int near) {
    if (services_.history.remove(entries) == 0) return;
    loadEntries();
    applyFilter();
    selectNearest(near);
}

void PopupController::performUnpin(const ClipEntry& entry, int near) { performBulkUnpin({entry}, near); }

void PopupController::performBulkUnpin(const std::vector<ClipEntry>& entries, int near) {
    const std::set<std::string> cids = cidsOf(entries);
    std::set<int> positions;
    auto pinned = services_.history.pinned();
    for (size_t i = 0; i < pinned.size(); ++i)
        if (cids.count(pinned[i].cid)) positions.insert(int(i));
    if (positions.empty()) return;
    services_.history.unpin(positions);
    loadEntries();
    applyFilter();
    selectNearest(near);
}

// ---- Context menus ----

QMenu* PopupController::buildRowContextMenu(int row) {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    std::vector<int> selected = selectedRows();
    const bool inSelection = std::find(selected.begin(), selected.end(), row) != selected.end();
    std::vector<RowMenus::Item> items;
    const Config config = Config::current();
    if (selected.size() >= 2 && inSelection) {
        std::vector<ClipEntry> chosen;
        for (int i : selected) chosen.push_back(rows_[size_t(i)]);
        items = RowMenus::multiSelection(int(selected.size()), PasteJoins::canJoin(chosen), pinView_, config);
    } else {
        if (selected.size() >= 2 || selectedRow() != row) selectOnly(row, true);
        const ClipEntry& entry = rows_[size_t(row)];
        RowMenus::RowFacts facts;
        facts.isText = RowActions::isTextRow(entry);
        OpenInApp::Places places;
        places.blobs = rowServices.blobsDir;
        facts.canOpen = !OpenInApp::urls(entry, places).empty();
        facts.registerWord = entry.bundleId == std::string("jp.varnoli.app") && facts.isText && !entry.text->empty() &&
                             onRegisterWord != nullptr;
        facts.hasRecording = entry.audio.has_value();
        auto recording = entry.audioURL();
        std::error_code error;
        facts.recordingExists = recording && std::filesystem::exists(*recording, error);
        facts.recordingPlaying = facts.hasRecording && rowServices.playingRecording && rowServices.playingRecording() == entry.audio;
        facts.sendToRemote = config.remotePasteMenuEnabled && rowServices.remoteOffered && rowServices.sendToRemote &&
                             rowServices.remoteOffered();
        facts.ephemeral = entry.ephemeral.value_or(false);
        facts.favourite = pinView_ || entry.pin.has_value();
        items = RowMenus::singleRow(facts, config);
    }
    auto* menu = new QMenu(tableView_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::function<void(QMenu*, const std::vector<RowMenus::Item>&)> add = [&](QMenu* into, const auto& list) {
        for (const RowMenus::Item& item : list) {
            if (item.action == RowMenus::Action::separator) {
                into->addSeparator();
                continue;
            }
            QString title = QString::fromStdString(item.title);
            if (!item.shortcut.empty()) title += "\t" + QString::fromStdString(item.shortcut);
            if (!item.submenu.empty()) {
                QMenu* sub = into->addMenu(title);
                sub->setEnabled(item.enabled);
                sub->menuAction()->setObjectName(QString::fromStdString(item.key));
                add(sub, item.submenu);
                continue;
            }
            QAction* action = into->addAction(title);
            action->setObjectName(QString::fromStdString(item.key));
            action->setEnabled(item.enabled);
            int value = item.transform ? int(*item.transform) : item.join ? int(*item.join) : 0;
            QObject::connect(action, &QAction::triggered, menu,
                             [weak = std::weak_ptr<PopupController*>(self_), a = int(item.action), row, value] {
                                 auto self = weak.lock();
                                 if (self && *self) (*self)->runMenuItem(a, row, value);
                             });
        }
    };
    add(menu, items);
    return menu;
}

void PopupController::showRowContextMenu(int row, QPoint at) {
    if (QMenu* menu = buildRowContextMenu(row)) menu->popup(at);
}

void PopupController::runMenuItem(int action, int row, int value) {
    using A = RowMenus::Action;
    const bool exists = row >= 0 && row < int(rows_.size());
    auto later = [this](std::function<void(PopupController&)> work) {
        services_.main.post([weak = std::weak_ptr<PopupController*>(self_), work] {
            auto self = weak.lock();
            if (self && *self) work(**self);
        });
    };
    switch (A(action)) {
    case A::paste: performPaste(false); break;
    case A::pastePlain: performPaste(true); break;
    case A::transform: performTransform(PasteTransform(value), row); break;
    case A::copy: copySelection(); break;
    case A::open: openSelection(); break;
    case A::edit: beginPreviewEditing(row, true); break;
    case A::preview: showPreview(); break;
    case A::registerWord:
        if (!exists) break;
        closeForOtherWindow();
        later([entry = rows_[size_t(row)]](PopupController& p) {
            if (p.onRegisterWord) p.onRegisterWord(entry);
        });
        break;
    case A::playAudio: {
        if (!exists) break;
        const ClipEntry& entry = rows_[size_t(row)];
        auto location = entry.audioURL();
        if (!entry.audio || !location) break;
        bool wasPlaying = rowServices.playingRecording && rowServices.playingRecording() == entry.audio;
        bool started = rowServices.toggleRecording && rowServices.toggleRecording(*location, *entry.audio);
        if (!started && !wasPlaying) QApplication::beep();
        break;
    }
    case A::exportAudio:
        if (!exists) break;
        closeForOtherWindow();
        later([entry = rows_[size_t(row)]](PopupController& p) {
            if (p.rowServices.exportRecording) p.rowServices.exportRecording(entry);
        });
        break;
    case A::sendToRemote:
        if (!exists) break;
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "contextMenu: sendToRemote row=" + std::to_string(row) + " kind=" + rows_[size_t(row)].kind.str());
        if (rows_[size_t(row)].ephemeral.value_or(false) || !rowServices.sendToRemote)
            QApplication::beep();
        else
            rowServices.sendToRemote(rows_[size_t(row)]);
        break;
    case A::togglePin: togglePin(row); break;
    case A::deleteRow: deleteRow(row); break;
    case A::joinPaste: performJoinedPaste(PasteJoin(value)); break;
    case A::deleteSelected: deleteRows(selectedRows()); break;
    case A::clearSelection:
        if (exists) selectOnly(row, true);
        break;
    case A::separator:
    case A::transformMenu:
    case A::joinPasteMenu: break;
    }
}

}  // namespace varnoli
