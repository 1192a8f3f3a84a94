#pragma once
#include "tebrin/Desktop/StatusMenuModel.h"
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"
#include "tebrin/Dictation/Insertion/FocusProbe.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Dictation/Sticky/ui/StickyNoteManager.h"
#include "tebrin/Dictation/Sticky/ui/StickyUndoTag.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct SelfDictationTarget;

// Sticky notes as the rest of the program sees them: the board and its undo toast, the status
// menu's sticky-note rows, and the routing that decides whether a finished dictation stays on
// screen as a note instead of (or besides) being typed. Main thread.
class StickyNoteController {
public:
    static constexpr const char* headingRowId = "sticky.heading";

    explicit StickyNoteController(Pasteboard& pasteboard);

    StickyNoteManager notes;
    StickyUndoTag undoTag;
    std::function<void(const std::string& message, double seconds)> onFlash;
    std::function<void()> onCountChanged;
    // Posted on the main thread whenever the board's note count changed (a note closed, reopened,
    // deleted), after the menu rows were refreshed.
    ChangeNotice boardDidChange;
    std::function<bool()> accessibilityGranted = [] { return false; };
    std::function<void()> refreshAccessibility = [] {};
    // Whether this program is the application in front.
    std::function<bool()> frontmostIsSelf = [] { return false; };
    std::function<FocusProbe::Result()> probe = [] { return FocusProbe::Result{}; };
    // Copies a text that becomes a note; whether it was copied.
    std::function<bool(const std::string&)> copyToClipboard = [](const std::string&) { return false; };
    // The setup assistant's practice field: while it is armed, dictations go to it and none
    // becomes a note. None: never armed.
    const SelfDictationTarget* selfTarget = nullptr;
    // Asks before everything is deleted (open and closed counts); true deletes.
    std::function<bool(int open, int closed)> confirmDeleteAll;
    bool noteRequested = false;

    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    void refreshMenuItems(double now);
    std::optional<TypingDecision> routeFinishedTranscript(const std::string& text, const std::optional<Rect>& near,
                                                          const std::optional<DictationDelivery::Moment>& moment);
    void applyConfig(const Config& config);

    // What the application asks besides.
    int noteCount() const { return int(notes.notes().size()); }
    // Ctrl+C with the pointer over a note: copies its selection or text; false when no note is there.
    bool copyNoteUnderPointer();
    void requestNoteForNextDictation() { noteRequested = true; }
    bool takeNoteRequest() { return std::exchange(noteRequested, false); }

    // Menu actions.
    void showAllStickyNotes() { notes.showAll(); }
    void hideAllStickyNotes() { notes.hideAll(); }
    void closeAllStickyNotes() { notes.closeAll(); }
    void deleteAllStickyNotes();
    void reopenClosedStickyNote(const std::optional<std::string>& id);
    void reopenAllClosedStickyNotes();

    // A closed note's row: its first line (24 characters at most) and when it was closed.
    static std::string closedRowTitle(const StickyNote& note, double now);

private:
    StatusMenuRow* row(const std::string& id);
    std::vector<StatusMenuRow> closedRows(double now);
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

}  // namespace varnoli
