/*
 * Builds and updates two status-menu rows: one cancels a dictation, the other warns of missing
 * grants. Both classes insert their row into the caller's list, remember that list, and find the
 * row again by its id for later updates. Probe results are stored first, then shown in the row,
 * then announced.
 */
#include "tebrin/Dictation/Service/DictationStatusItems.h"

#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli {
namespace {

// Searched anew each time because inserting into or erasing from the vector can move its rows. Use
// the returned pointer only until the list next changes; it is null when there is no list or no
// row with this id.
StatusMenuRow* findRow(std::vector<StatusMenuRow>* rows, const char* id) {
    if (!rows) return nullptr;
    auto row = std::find_if(rows->begin(), rows->end(), [id](const StatusMenuRow& r) { return r.id == id; });
    return row == rows->end() ? nullptr : &*row;
}

// An index past the end appends: with 3 rows, an index of 9 becomes 3.
void insertRow(std::vector<StatusMenuRow>& rows, size_t at, StatusMenuRow row) {
    rows.insert(rows.begin() + std::ptrdiff_t(std::min(at, rows.size())), std::move(row));
}

}  // namespace

DictationCancelItem::Row DictationCancelItem::rowFor(const DictationStateMachine::Phase& phase) {
    switch (phase.kind) {
    case DictationStateMachine::Phase::Kind::recording: return Row::cancelDictation;
    case DictationStateMachine::Phase::Kind::processing: return Row::cancelProcessing;
    case DictationStateMachine::Phase::Kind::idle: break;
    }
    return Row::unavailable;
}

int DictationCancelItem::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    StatusMenuRow row;
    row.id = rowId;
    row.title = L10n::localized("dictation.menu.cancelDictation");
    // The action captures this object, so the object must stay in place for as long as the row can
    // be chosen.
    row.action = [this] { cancel(); };
    insertRow(rows, at, std::move(row));
    // Set before the refresh, which finds the row through it. The list itself must outlive this
    // object's use of it.
    rows_ = &rows;
    refreshMenuItems();
    return 1;
}

StatusMenuRow* DictationCancelItem::menuItem() { return findRow(rows_, rowId); }

void DictationCancelItem::refreshMenuItems() {
    StatusMenuRow* row = menuItem();
    if (!row) return;
    switch (rowFor(phase())) {
    case Row::cancelDictation:
        row->visible = true;
        row->title = L10n::localized("dictation.menu.cancelDictation");
        break;
    case Row::cancelProcessing:
        row->visible = true;
        row->title = L10n::localized("dictation.menu.cancelProcessing");
        break;
    case Row::unavailable: row->visible = false; break;
    }
}

void DictationCancelItem::cancel() {
    if (onCancel) onCancel();
    // Runs after the callback so that the row shows whatever phase the cancel has led to.
    refreshMenuItems();
}

DictationPermissions::DictationPermissions(bool warns, Probes probes)
    : warnsAboutAccessibility(warns), probes_(std::move(probes)) {}

// A missing probe counts as a grant not given. Both grants are read before comparing, so a change
// in both fires onChanged once.
bool DictationPermissions::refresh() {
    const bool mic = probes_.microphone && probes_.microphone();
    const bool trusted = probes_.accessibility && probes_.accessibility();
    if (mic == microphone && trusted == accessibility) return false;
    microphone = mic;
    accessibility = trusted;
    // The fields and the row are already current when onChanged runs, so a listener can read
    // either.
    updateRow();
    if (onChanged) onChanged();
    return true;
}

bool DictationPermissions::refreshAccessibility() {
    const bool trusted = probes_.accessibility && probes_.accessibility();
    if (trusted != accessibility) {
        accessibility = trusted;
        updateRow();
        if (onChanged) onChanged();
    }
    // Returns the grant itself, not whether it changed as the full refresh does.
    return accessibility;
}

std::vector<std::string> DictationPermissions::warnings() const {
    std::vector<std::string> lines;
    if (!microphone) lines.push_back(L10n::localized("dictation.permissions.microphoneMissing"));
    if (warnsAboutAccessibility && !accessibility) lines.push_back(L10n::localized("dictation.permissions.accessibilityMissing"));
    return lines;
}

int DictationPermissions::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    StatusMenuRow row;
    row.id = rowId;
    row.kind = StatusMenuRow::Kind::label;
    row.enabled = false;
    row.visible = false;
    insertRow(rows, at, std::move(row));
    rows_ = &rows;
    // Works from the stored grants without probing. Both start as false, so a row built before the
    // first refresh shows the microphone warning.
    updateRow();
    return 1;
}

StatusMenuRow* DictationPermissions::menuItem() { return findRow(rows_, rowId); }

void DictationPermissions::updateRow() {
    StatusMenuRow* row = menuItem();
    if (!row) return;
    const std::vector<std::string> lines = warnings();
    row->visible = !lines.empty();
    // A hidden row keeps its old title; it is rewritten before the row is next shown with a
    // warning.
    if (lines.empty()) return;
    const std::string separator = L10n::localized("dictation.common.listSeparator");
    std::string title;
    // The separator goes only between lines: two warnings give one separator, a single warning
    // none.
    for (const std::string& line : lines) title += (title.empty() ? "" : separator) + line;
    row->title = title;
}

}  // namespace varnoli
