#pragma once
#include "tebrin/Dictation/Sticky/StickyNote.h"
#include "tebrin/Dictation/Sticky/StickyNotePlacement.h"
#include "tebrin/Dictation/Sticky/ui/StickyNotePanel.h"
#include "tebrin/Settings/Config.h"

#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {
class Pasteboard;

// The board: the one owner of the process's sticky notes. It makes a note of a dictation, shows
// one panel per note, closes notes into the trash and reopens them, keeps to its limit, keeps the
// two files current and reports every change. Main thread.
class StickyNoteManager {
public:
    explicit StickyNoteManager(Pasteboard& pasteboard);
    ~StickyNoteManager();

    int64_t maxCount = 20;
    std::function<void(const std::string& message, double seconds)> onFlash;
    std::function<void()> onCountChanged;
    std::function<void(const std::vector<std::string>& ids, const std::optional<Rect>& frame)> onClosed;
    // The X11 window at a screen point (y up); none when there is none.
    std::function<std::optional<uint64_t>(HUDPoint point)> windowNumberAtPoint;
    // Where the files are; the dictation folder unless a test says otherwise.
    std::filesystem::path folder;
    // Whether a new note marks the home window's first step in the user's settings; a
    // demonstration's board leaves the settings alone.
    bool marksFirstUse = true;

    const Config& config() const { return config_; }
    // A new settings record; open notes take a changed background opacity at once.
    void setConfig(const Config& config);
    const std::vector<StickyNote>& notes() const { return notes_; }
    const std::vector<StickyNote>& trash() const { return trash_; }
    StickyNotePanel* openPanel(const std::string& id);

    bool create(const std::string& text, const std::optional<Rect>& near);
    void close(const std::string& id);
    void closeAll();
    void deleteAll();
    void showAll();
    void hideAll();
    void restoreAtLaunch();
    bool restoreFromTrash(const std::optional<std::string>& id);
    int restoreFromTrash(const std::vector<std::string>& ids);
    int restoreAllFromTrash();
    void emptyTrash();
    // The visible note under a screen point (none: the pointer's place).
    StickyNotePanel* noteUnderPointer(const std::optional<HUDPoint>& point = std::nullopt);
    // Writes the board now (the application's quit); whether it is on disk. A board that could not
    // be written says so in the log as an error.
    bool saveImmediately();

    static std::vector<StickyNotePlacement::Display> displays();
    static HUDSize minimumSize();

private:
    void markFirstUse() const;
    std::filesystem::path boardFile() const;
    std::filesystem::path trashFile() const;
    // One of the two files. A file that does not read (or only in part) is set aside under a dated
    // name before anything can write over it, and the user is told; its notes that read are used.
    std::vector<StickyNote> readFile(const std::filesystem::path& file);
    // Whether the notes reached the file; a failure is told on screen.
    bool writeFile(const std::vector<StickyNote>& notes, const std::filesystem::path& file);
    void tell(const std::string& message);
    double heightCap(const StickyNotePlacement::Display& display) const;
    std::vector<Rect> panelFrames() const;
    StickyNotePanel& makePanel(const StickyNote& note, const Rect& frame);
    void place(const StickyNote& note, const Rect& frame, StickyNoteStore::Limited limited);
    void sync(StickyNotePanel& panel, bool save);
    void drop(const StickyNote& note);
    void fileInTrash(std::vector<StickyNote> notes);
    void retire(std::unique_ptr<StickyNotePanel> panel);
    void scheduleSave();
    void countChanged();

    Pasteboard& pasteboard_;
    Config config_;
    std::vector<StickyNote> notes_;
    std::map<std::string, std::unique_ptr<StickyNotePanel>> panels_;
    std::vector<std::unique_ptr<StickyNotePanel>> closingPanels_;
    std::vector<StickyNote> trash_;
    // Files that did not read and could not be set aside: never written while they are there.
    std::set<std::filesystem::path> keptUnwritten_;
    QTimer saveTimer_;
};

}  // namespace varnoli
