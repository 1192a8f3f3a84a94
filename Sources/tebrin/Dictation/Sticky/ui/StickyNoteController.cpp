/*
 * Connects the board of notes to the undo tag, the status menu and the routing of finished
 * dictations. The constructor hooks into the manager: a close puts up the undo tag, and a changed
 * count refreshes the menu rows before outside listeners hear of it. The rows belong to the
 * caller; buildMenuItems keeps a pointer to their vector, which must stay alive while refreshes
 * can come. routeFinishedTranscript returns a decision when the note takes the text, and nothing
 * when the text goes the conventional way.
 */
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"

#include "Platform/WindowAtPoint.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Foundations/DateText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

// buildMenuItems gives the rows these ids and refreshMenuItems finds them by the same ids, so
// their positions in the menu do not matter.
const char* const showAllId = "sticky.showAll";
const char* const hideAllId = "sticky.hideAll";
const char* const closeAllId = "sticky.closeAll";
const char* const reopenId = "sticky.reopen";
const char* const deleteAllId = "sticky.deleteAll";

void routingInfo(const std::string& message) { appLog().log(LogLevel::info, "sticky routing: " + message); }

StatusMenuRow actionRow(const char* id, const char* key, std::function<void()> action) {
    StatusMenuRow row;
    row.id = id;
    row.title = L10n::localized(key);
    row.action = std::move(action);
    return row;
}

// The confirmation of deleting everything: a warning with the destructive button first.
bool askToDeleteAll(int open, int closed) {
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(L10n::localized("dictation.sticky.deleteAll.title")),
                      QString::fromStdString(L10n::localized("dictation.sticky.deleteAll.title")));
    alert.setInformativeText(QString::fromStdString(
        L10n::localized("dictation.sticky.deleteAll.body", {std::to_string(open), std::to_string(closed)})));
    QPushButton* remove = alert.addButton(
        QString::fromStdString(L10n::localized("dictation.settings.sticky.trash.confirm.button")), QMessageBox::DestructiveRole);
    alert.addButton(QString::fromStdString(L10n::localized("common.cancel")), QMessageBox::RejectRole);
    // Notes can float above ordinary windows, and the question must not end up behind them.
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (QScreen* screen = ScreenPlacement::screenUnderMouse()) {
        // The box needs its final size before it is fitted into the screen under the pointer.
        alert.adjustSize();
        const Rect frame = WindowPlacement::fit(ScreenPlacement::frameOf(alert), ScreenPlacement::visibleFrame(*screen), true);
        ScreenPlacement::setFrame(alert, frame);
    }
    alert.exec();
    // Cancelling or closing the box does not leave `remove` as the clicked button, so both count
    // as no.
    return alert.clickedButton() == remove;
}

// The visible frame of the first screen that the rectangle touches.
std::optional<Rect> visibleFrameTouching(const std::optional<Rect>& frame) {
    if (!frame) return std::nullopt;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // Qt measures from the top left, note frames from the bottom left; the primary screen's
        // height is the base of the flip for every screen.
        const Rect screenFrame = WindowPlacement::fromTopLeft({double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                                                              primary ? primary->geometry().height() : 0);
        if (HUDGeometry::intersects(screenFrame, *frame)) return ScreenPlacement::visibleFrame(*screen);
    }
    return std::nullopt;
}

}  // namespace

StickyNoteController::StickyNoteController(Pasteboard& pasteboard) : notes(pasteboard), confirmDeleteAll(askToDeleteAll) {
    // The hooks read the controller's own callbacks at the moment of the call, so those can be set
    // or changed after construction.
    notes.onFlash = [this](const std::string& message, double seconds) {
        if (onFlash) onFlash(message, seconds);
    };
    notes.onClosed = [this](const std::vector<std::string>& ids, const std::optional<Rect>& frame) {
        // The ids are copied into the tag's action, since it runs after the close has returned.
        // Notes that have left the trash meanwhile are skipped, so fewer than all may come back.
        undoTag.show(int(ids.size()), visibleFrameTouching(frame), [this, ids] {
            const int restored = notes.restoreFromTrash(ids);
            appLog().log(LogLevel::info, "sticky-notes: the undo tag put back " + std::to_string(restored) + " of " +
                                             std::to_string(ids.size()) + " note(s)");
        });
    };
    notes.onCountChanged = [this] {
        refreshMenuItems(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
        boardDidChange.post();
        if (onCountChanged) onCountChanged();
    };
    notes.windowNumberAtPoint = [](HUDPoint point) -> std::optional<uint64_t> {
        QScreen* primary = QGuiApplication::primaryScreen();
        const Rect topLeft = WindowPlacement::toTopLeft({point.x, point.y, 0, 0}, primary ? primary->geometry().height() : 0);
        // Floor and not a plain cast, because screens left of or above the primary have negative
        // coordinates: -0.5 must become -1, not 0.
        return topmostWindowAt(int(std::floor(topLeft.x)), int(std::floor(topLeft.y)));
    };
}

void StickyNoteController::applyConfig(const Config& config) {
    notes.setConfig(config);
    // A lower limit drops nothing at once; it takes effect with the next note created or restored.
    notes.maxCount = config.stickyMaxCount;
}

// The order of the cases is the rule: a request beats everything, then an armed selfTarget or the
// mode "off" prevents a note, then "always" or an own window in front makes one. Only after that,
// and only with accessibility granted, is the focus probed, and a non-text element there is what
// makes a note.
std::optional<TypingDecision> StickyNoteController::routeFinishedTranscript(const std::string& text,
                                                                           const std::optional<Rect>& near,
                                                                           const std::optional<DictationDelivery::Moment>& moment) {
    // A text with nothing in it is no note: the request stays for the next dictation.
    if (trimmed(text).empty()) return std::nullopt;
    // Taken only after the empty check, and used up from here on even if the board turns out to be
    // full.
    const bool requested = takeNoteRequest();
    const std::string mode = Config::normalizeStickyMode(notes.config().stickyMode);
    const bool selfTarget = this->selfTarget && this->selfTarget->handler;
    bool own = false, granted = false;
    // A moment brings its own answers, so nothing is asked anew. Without one the hooks are asked
    // now, and a permission that seems missing is refreshed once before it counts as missing.
    if (moment) {
        own = moment->ownWindowFront;
        granted = moment->accessibilityGranted;
    } else {
        own = frontmostIsSelf();
        if (!own && !accessibilityGranted()) refreshAccessibility();
        granted = accessibilityGranted();
    }
    std::string probeWord = "none";
    bool sticky = false;
    if (requested) sticky = true;
    else if (selfTarget || mode == "off") sticky = false;
    else if (mode == "always") sticky = true;
    else if (own) sticky = true;
    else if (!granted) sticky = false;
    else {
        const FocusProbe::Result found = probe();
        probeWord = std::string(FocusProbe::label(found.kind));
        sticky = found.kind == FocusProbe::Result::Kind::nonTextElement;
    }
    auto word = [](bool value) { return std::string(value ? "true" : "false"); };
    routingInfo("mode=" + mode + " requested=" + word(requested) + " selfTarget=" + word(selfTarget) +
                " frontmostIsSelf=" + word(own) + " probe=" + probeWord + " -> plan=" + (sticky ? "sticky" : "conventional"));
    if (!sticky) return std::nullopt;
    // Copied before the note is made, so that a full board does not keep the text from the
    // clipboard.
    copyToClipboard(text);
    const bool created = notes.create(text, near);
    // With stickyAlsoInsert on and no request, the result is empty although a note was made, so
    // the text is inserted as well; a requested note replaces the insertion.
    if (requested || !notes.config().stickyAlsoInsert) {
        routingInfo(created ? "note created" : "board full, note dropped");
        return created ? TypingDecision::stickyNote : TypingDecision::stickyFull;
    }
    routingInfo(created ? "note created, also inserting" : "board full, note dropped, still inserting");
    return std::nullopt;
}

bool StickyNoteController::copyNoteUnderPointer() {
    StickyNotePanel* panel = notes.noteUnderPointer();
    if (!panel || !panel->content()) return false;
    panel->content()->copySelectionOrAll();
    panel->content()->flashCopied();
    return true;
}

int StickyNoteController::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    StatusMenuRow heading;
    heading.id = headingRowId;
    heading.kind = StatusMenuRow::Kind::submenu;
    heading.submenu.push_back(actionRow(showAllId, "dictation.sticky.menu.showAll", [this] { showAllStickyNotes(); }));
    heading.submenu.push_back(actionRow(hideAllId, "dictation.sticky.menu.hideAll", [this] { hideAllStickyNotes(); }));
    heading.submenu.push_back(actionRow(closeAllId, "dictation.sticky.menu.closeAll", [this] { closeAllStickyNotes(); }));
    StatusMenuRow reopen;
    reopen.id = reopenId;
    reopen.kind = StatusMenuRow::Kind::submenu;
    heading.submenu.push_back(std::move(reopen));
    StatusMenuRow separator;
    separator.id = "sticky.separator";
    separator.kind = StatusMenuRow::Kind::separator;
    heading.submenu.push_back(std::move(separator));
    heading.submenu.push_back(actionRow(deleteAllId, "dictation.sticky.menu.deleteAll", [this] { deleteAllStickyNotes(); }));
    rows.insert(rows.begin() + std::ptrdiff_t(std::min(at, rows.size())), std::move(heading));
    // The vector is kept, not a pointer to the heading, since rows inserted later can move the
    // heading in memory.
    rows_ = &rows;
    refreshMenuItems(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
    return 1;
}

// Searches the top level and the heading's own rows, not deeper. The pointer holds only until rows
// are added or removed; before buildMenuItems the result is null.
StatusMenuRow* StickyNoteController::row(const std::string& id) {
    if (!rows_) return nullptr;
    for (StatusMenuRow& r : *rows_) {
        if (r.id == id) return &r;
        if (r.id == headingRowId)
            for (StatusMenuRow& inner : r.submenu)
                if (inner.id == id) return &inner;
    }
    return nullptr;
}

void StickyNoteController::refreshMenuItems(double now) {
    // With 0 open and 2 closed notes, the heading, the closed notes' submenu and the delete row
    // show, while the rows to show, hide and close all are hidden. With none of either the heading
    // goes too.
    const size_t n = notes.notes().size(), t = notes.trash().size();
    if (StatusMenuRow* heading = row(headingRowId)) {
        heading->title = L10n::localized("dictation.sticky.menu.title", {std::to_string(n)});
        heading->visible = n + t > 0;
    }
    for (const char* id : {showAllId, hideAllId, closeAllId})
        if (StatusMenuRow* r = row(id)) r->visible = n > 0;
    if (StatusMenuRow* reopen = row(reopenId)) {
        reopen->visible = t > 0;
        reopen->title = L10n::localized("dictation.sticky.menu.closed", {std::to_string(t)});
        // The whole submenu is rebuilt, so pointers to its old rows are dead after a refresh.
        reopen->submenu = closedRows(now);
    }
    if (StatusMenuRow* deleteAll = row(deleteAllId)) deleteAll->visible = n + t > 0;
}

std::vector<StatusMenuRow> StickyNoteController::closedRows(double now) {
    std::vector<StatusMenuRow> rows;
    // The separator and the restore-all row need at least one closed note above them: two closed
    // notes give four rows, none gives none.
    if (notes.trash().empty()) return rows;
    for (const StickyNote& closed : notes.trash()) {
        StatusMenuRow r;
        r.id = "sticky.closed." + closed.id;
        r.title = closedRowTitle(closed, now);
        r.action = [this, id = closed.id] { reopenClosedStickyNote(id); };
        rows.push_back(std::move(r));
    }
    StatusMenuRow separator;
    separator.id = "sticky.closed.separator";
    separator.kind = StatusMenuRow::Kind::separator;
    rows.push_back(std::move(separator));
    StatusMenuRow all;
    all.id = "sticky.closed.all";
    all.title = L10n::localized("dictation.settings.sticky.trash.restore");
    all.action = [this] { reopenAllClosedStickyNotes(); };
    rows.push_back(std::move(all));
    return rows;
}

std::string StickyNoteController::closedRowTitle(const StickyNote& note, double now) {
    std::string line;
    // Stops at the first line that is more than blanks; `line` stays empty if there is none.
    for (const std::string& piece : TranscriberText::lines(note.text))
        if (!(line = trimmedBlanks(piece)).empty()) break;
    // Counted in characters, not bytes, so that Japanese text is not cut inside a letter. 30
    // characters become 24 and an ellipsis; exactly 24 stay whole.
    const std::vector<std::string> characters = TranscriberText::characters(line);
    if (characters.size() > 24) {
        line.clear();
        for (size_t i = 0; i < 24; ++i) line += characters[i];
        line += "\u2026";
    }
    if (!note.closedAt) return line;
    // Both times are turned into local dates, so the short form without the day ends at local
    // midnight.
    const QDateTime closed = QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(*note.closedAt * 1000)));
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(int64_t(std::llround(now * 1000)));
    // Today only the time; another day its month and day as well, each as the locale writes them.
    const std::string when = DateText::fromSkeleton(*note.closedAt, closed.date() == today.date() ? "jmm" : "MMMdjmm",
                                                    L10n::currentLocale());
    return L10n::localized("dictation.sticky.menu.closedNote", {line, when});
}

void StickyNoteController::deleteAllStickyNotes() {
    const int open = noteCount(), closed = int(notes.trash().size());
    if (open + closed == 0) return;
    // Without a confirmation hook nothing is deleted, just as when the user says no.
    if (confirmDeleteAll && confirmDeleteAll(open, closed)) notes.deleteAll();
    else appLog().log(LogLevel::info, "sticky-notes: delete all — cancelled");
}

void StickyNoteController::reopenClosedStickyNote(const std::optional<std::string>& id) {
    // The tag may offer the very note that is reopened here, so the offer is withdrawn first.
    undoTag.hide();
    if (!notes.restoreFromTrash(id) && onFlash) onFlash(L10n::localized("dictation.sticky.flash.nothingToReopen"), 4);
}

void StickyNoteController::reopenAllClosedStickyNotes() {
    undoTag.hide();
    notes.restoreAllFromTrash();
}

}  // namespace varnoli
