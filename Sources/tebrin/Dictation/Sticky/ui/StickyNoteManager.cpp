/*
 * Keeps the notes on the board, their windows and the closed notes, and stores the two lists in
 * two files. notes_ holds the data, panels_ the windows of open notes by id, and closingPanels_
 * the windows still flashing away, whose notes are already in the trash. create and the restore of
 * a single note both settle the limit on a copy and then share place, which shows the note and
 * drops what the limit pushed off. Closing writes the trash at once and the board after a short
 * delay, then reports through countChanged and onClosed.
 */
#include "tebrin/Dictation/Sticky/ui/StickyNoteManager.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/HomeFirstSteps.h"
#include "Platform/PreferencesStore.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace varnoli {
namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void stickyInfo(const std::string& message) { appLog().log(LogLevel::info, "sticky-notes: " + message); }

// Held between 70 and 200 percent: 50 gives 0.7, 150 gives 1.5.
double hudScale(const Config& config) { return double(std::clamp<int64_t>(config.hudScalePercent, 70, 200)) / 100; }

}  // namespace

StickyNoteManager::StickyNoteManager(Pasteboard& pasteboard) : folder(Paths::dictationDir()), pasteboard_(pasteboard) {
    // Each start begins the 300 ms anew, so a drag with many small moves is written once, after
    // the last of them.
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(300);
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] { writeFile(notes_, boardFile()); });
}

// Nothing is written here; a save still waiting on the timer needs saveImmediately before the
// manager goes.
StickyNoteManager::~StickyNoteManager() = default;

std::filesystem::path StickyNoteManager::boardFile() const { return folder / StickyNoteStore::boardFileName; }
std::filesystem::path StickyNoteManager::trashFile() const { return folder / StickyNoteStore::trashFileName; }

std::vector<StickyNote> StickyNoteManager::readFile(const std::filesystem::path& file) {
    StickyNoteStore::Loaded loaded = StickyNoteStore::load(file);
    // A file already known to be unreadable and stuck in its place is neither moved nor announced
    // again at each read.
    if (!loaded.problem || keptUnwritten_.contains(file)) return std::move(loaded.notes);
    const std::string name = file.filename().string();
    std::error_code error;
    const std::filesystem::path aside = PrivateFiles::setAside(file, nowSeconds(), error);
    if (aside.empty()) {
        // From here on writeFile refuses this path, so that what could not be read is not
        // overwritten.
        keptUnwritten_.insert(file);
        appLog().log(LogLevel::error, "sticky-notes: " + name + " " + *loaded.problem + " and could not be set aside (" +
                                          describe(error) + "); it is not written over, so the notes are not saved");
        tell(L10n::localized("dictation.sticky.flash.unreadableKept", {name}));
    } else {
        // The old name is free again, so the next write starts a new file, while the notes that
        // could be read stay in use.
        appLog().log(LogLevel::warn, "sticky-notes: " + name + " " + *loaded.problem + "; it is kept as " +
                                         aside.filename().string() + " and " + std::to_string(loaded.notes.size()) +
                                         " note(s) of it are used");
        tell(L10n::localized("dictation.sticky.flash.setAside", {aside.filename().string()}));
    }
    return std::move(loaded.notes);
}

bool StickyNoteManager::writeFile(const std::vector<StickyNote>& notes, const std::filesystem::path& file) {
    // A file that could not be set aside is written again once the user has taken it away.
    std::error_code error;
    // symlink_status looks at the path itself, so a link whose target is missing still counts as
    // being there.
    if (keptUnwritten_.contains(file) && std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found)
        keptUnwritten_.erase(file);
    if (keptUnwritten_.contains(file)) {
        appLog().log(LogLevel::warn, "sticky-notes: not writing " + file.filename().string() + ": it did not read");
        tell(L10n::localized("dictation.sticky.flash.unreadableKept", {file.filename().string()}));
        return false;
    }
    const std::optional<std::string> failure = StickyNoteStore::save(notes, file);
    if (failure) tell(L10n::localized("dictation.sticky.flash.notSaved", {*failure}));
    return !failure;
}

void StickyNoteManager::tell(const std::string& message) {
    if (onFlash) onFlash(message, 8);
}

void StickyNoteManager::setConfig(const Config& config) {
    const bool opacityChanged = config.stickyOpacityPercent != config_.stickyOpacityPercent;
    config_ = config;
    // Open notes are only given a new opacity, 85 percent as 0.85; the other settings reach panels
    // made afterwards.
    if (opacityChanged)
        for (auto& [id, panel] : panels_) panel->setBackgroundOpacity(double(config.stickyOpacityPercent) / 100);
}

std::vector<StickyNotePlacement::Display> StickyNoteManager::displays() {
    std::vector<StickyNotePlacement::Display> list;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        const QSize size = screen->geometry().size();
        const double ratio = screen->devicePixelRatio();
        // The key is made from the name and the size in physical pixels: 1536 x 864 at a ratio of
        // 1.25 goes in as 1920 x 1080.
        list.push_back({StickyNotePlacement::key(screen->name().toStdString(), size.width() * ratio, size.height() * ratio),
                        ScreenPlacement::visibleFrame(*screen), screen == primary});
    }
    return list;
}

HUDSize StickyNoteManager::minimumSize() {
    // Worked out once, at scale 1 and not at the user's scale. If both line heights were 15 and
    // 18, the height would be 2 * (15 + 12 + 10) + 18 = 92; empty text still counts as one line.
    static const HUDSize size = [] {
        const double h11 = std::ceil(StickyNotePanel::Layout({1}).lineHeight);
        const double t = StickyNotePanel::textHeight("", 192, 1);
        return HUDSize{240, std::ceil(2 * (h11 + 12 + 10) + std::max(t, StickyNotePanel::lineHeight(1)))};
    }();
    return size;
}

double StickyNoteManager::heightCap(const StickyNotePlacement::Display& display) const {
    return StickyNotePlacement::heightCap(display, ListeningHUDLayout::minBoxHeight(hudScale(config_)));
}

std::vector<Rect> StickyNoteManager::panelFrames() const {
    // Windows still flashing away are left out, so a new note may take their place.
    std::vector<Rect> frames;
    for (const auto& [id, panel] : panels_) frames.push_back(panel->frame());
    return frames;
}

StickyNotePanel* StickyNoteManager::openPanel(const std::string& id) {
    auto found = panels_.find(id);
    return found == panels_.end() ? nullptr : found->second.get();
}

StickyNotePanel& StickyNoteManager::makePanel(const StickyNote& note, const Rect& frame) {
    auto panel = std::make_unique<StickyNotePanel>(note, frame, config_);
    panel->setPasteboard(&pasteboard_);
    StickyNotePanel* raw = panel.get();
    const std::string id = note.id;
    // These two callbacks belong to the panel they point to, so the raw pointer is good whenever
    // they run. The close callback holds the id instead, by which close finds both note and panel.
    panel->onGeometryChanged = [this, raw] { sync(*raw, true); };
    panel->onAppearanceChanged = [this, raw] { sync(*raw, true); };
    panel->onCloseRequested = [this, id] { close(id); };
    return *(panels_[note.id] = std::move(panel));
}

// False when the text is blank or the board has no room for it; in both cases the board is
// unchanged.
bool StickyNoteManager::create(const std::string& rawText, const std::optional<Rect>& near) {
    const std::string text = trimmed(rawText);
    if (text.empty()) return false;
    const double s = hudScale(config_);
    const double width = near ? near->width : std::round(560 * s);
    const std::vector<StickyNotePlacement::Display> screens = displays();
    const Rect birth = StickyNotePlacement::birthArea(near, screens);
    // Half the height of the area where the note appears, unless the smallest box is taller: an
    // area 1000 high allows 500.
    const double limit = std::max(ListeningHUDLayout::minBoxHeight(s), std::floor(birth.height / 2));
    const StickyNotePanel::Layout layout{PreviewHUDGeometry::Metrics{s}};
    // At least 1 wide, since a narrow `near` could leave nothing between the insets.
    const double textHeight = StickyNotePanel::textHeight(text, std::max(width - 2 * layout.inset, 1.0), s);
    const double height = std::min(std::ceil(std::max(textHeight, StickyNotePanel::lineHeight(s)) +
                                             2 * (layout.margin + layout.lineHeight + layout.gap)),
                                   limit);
    // y is the lower edge, so this keeps the top of `near`: y 100 and height 300 with a note 120
    // high give 100 + 300 - 120 = 280, and both tops are at 400.
    const HUDPoint origin = near ? HUDPoint{near->x, near->y + near->height - height}
                                 : StickyNotePlacement::defaultOrigin({width, height}, screens);
    const Rect frame = StickyNotePlacement::offsetFromNeighbours({origin.x, origin.y, width, height}, panelFrames(), screens);

    StickyNote note;
    note.id = newUppercaseUUID();
    note.text = text;
    note.createdAt = nowSeconds();
    note.colorPreset = config_.stickyDefaultColorPreset;
    StickyNotePlacement::write(frame, note, screens);
    // The limit is tried on a copy, so a refusal leaves the board as it was.
    std::vector<StickyNote> proposed = notes_;
    proposed.push_back(note);
    StickyNoteStore::Limited limited = StickyNoteStore::enforcingLimit(proposed, maxCount);
    // The new note can itself be the one that has to go, when the pinned notes already fill the
    // board.
    const bool kept = std::any_of(limited.kept.begin(), limited.kept.end(), [&](const StickyNote& n) { return n.id == note.id; });
    if (!kept) {
        stickyInfo(std::to_string(notes_.size()) + " pinned note(s) at the limit of " + std::to_string(maxCount) +
                   "; the new note was not shown");
        if (onFlash) onFlash(L10n::localized("dictation.sticky.flash.full"), 6);
        return false;
    }
    place(note, frame, std::move(limited));
    markFirstUse();
    return true;
}

// A note the limit kept goes on screen; the notes it pushed off flash into the trash.
void StickyNoteManager::markFirstUse() const {
    if (!marksFirstUse) return;
    if (PreferencesStore* defaults = Config::resolvedDefaults().store)
        HomeFirstSteps::markUsed(HomeFirstSteps::Step::stickyNote, *defaults);
}

void StickyNoteManager::place(const StickyNote& note, const Rect& frame, StickyNoteStore::Limited limited) {
    // The dropped notes leave the list here, but their windows are still up; drop then files each
    // note and lets its window flash away.
    notes_ = std::move(limited.kept);
    makePanel(note, frame).orderFrontRegardless();
    for (const StickyNote& dropped : limited.dropped) drop(dropped);
    // A new note holds a dictation that is nowhere else yet: it is written at once, so that a
    // program ended a moment later loses nothing. The timer only gathers later edits.
    saveImmediately();
    countChanged();
}

void StickyNoteManager::sync(StickyNotePanel& panel, bool save) {
    auto note = std::find_if(notes_.begin(), notes_.end(), [&](const StickyNote& n) { return n.id == panel.id; });
    // A window that is flashing away can still report a change; its note has left the list, so
    // there is nothing to update.
    if (note == notes_.end()) return;
    note->colorPreset = panel.colorPreset;
    note->customColors = panel.customColors;
    note->pinned = panel.pinned;
    StickyNotePlacement::write(panel.frame(), *note, displays());
    if (save) scheduleSave();
}

// A closed panel goes after the event that closed it (its own button may be that event).
void StickyNoteManager::retire(std::unique_ptr<StickyNotePanel> panel) {
    panel->orderOut();
    panel->detachContent();
    auto* raw = panel.release();
    QTimer::singleShot(0, [raw] { delete raw; });
}

void StickyNoteManager::close(const std::string& id) {
    auto note = std::find_if(notes_.begin(), notes_.end(), [&](const StickyNote& n) { return n.id == id; });
    if (note == notes_.end()) return;
    // Takes over the last position and colours, so that the note can come back as it was closed.
    if (StickyNotePanel* panel = openPanel(id)) sync(*panel, false);
    note = std::find_if(notes_.begin(), notes_.end(), [&](const StickyNote& n) { return n.id == id; });
    // The trash is written before the board: a crash in between leaves the note in both files,
    // which restoreAtLaunch sorts out, instead of in neither.
    fileInTrash({*note});
    notes_.erase(note);
    std::optional<Rect> frame;
    if (auto found = panels_.find(id); found != panels_.end()) {
        frame = found->second->frame();
        retire(std::move(found->second));
        panels_.erase(found);
    }
    scheduleSave();
    countChanged();
    // Comes last, when the note is in the trash and can be restored. `id` may be the string inside
    // the panel's own close callback; it is still valid because the panel is deleted only when the
    // event loop turns again.
    if (onClosed) onClosed({id}, frame);
}

void StickyNoteManager::closeAll() {
    // A sorted copy: the trash receives the notes oldest first, and the last one is the newest,
    // whose frame is handed to onClosed.
    const std::vector<StickyNote> closing = StickyNoteStore::oldestFirst(notes_);
    for (const StickyNote& note : closing)
        if (StickyNotePanel* panel = openPanel(note.id)) sync(*panel, false);
    std::vector<StickyNote> synced;
    std::vector<std::string> ids;
    for (const StickyNote& note : closing) {
        // Found for certain, since `closing` was copied from notes_ and sync removes nothing.
        auto current = std::find_if(notes_.begin(), notes_.end(), [&](const StickyNote& n) { return n.id == note.id; });
        synced.push_back(*current);
        ids.push_back(note.id);
    }
    fileInTrash(synced);
    std::optional<Rect> frame;
    if (!closing.empty())
        if (StickyNotePanel* newest = openPanel(closing.back().id)) frame = newest->frame();
    for (auto& [id, panel] : panels_) retire(std::move(panel));
    panels_.clear();
    notes_.clear();
    // Flashing windows would otherwise stay up over an empty board.
    for (auto& panel : closingPanels_) retire(std::move(panel));
    closingPanels_.clear();
    scheduleSave();
    countChanged();
    if (!ids.empty() && onClosed) onClosed(ids, frame);
}

void StickyNoteManager::deleteAll() {
    const size_t open = notes_.size(), closed = trash_.size();
    for (auto& [id, panel] : panels_) retire(std::move(panel));
    panels_.clear();
    notes_.clear();
    for (auto& panel : closingPanels_) retire(std::move(panel));
    closingPanels_.clear();
    // The notes bypass fileInTrash and onClosed is not called, so this deletion brings up no undo
    // tag.
    writeFile({}, trashFile());
    trash_.clear();
    scheduleSave();
    stickyInfo("deleted every note (" + std::to_string(open) + " on screen, " + std::to_string(closed) + " closed)");
    countChanged();
}

void StickyNoteManager::showAll() {
    for (auto& [id, panel] : panels_) panel->orderFrontRegardless();
}

void StickyNoteManager::hideAll() {
    for (auto& [id, panel] : panels_) panel->orderOut();
    // Windows flashing away are hidden too, but showAll leaves them alone because their notes are
    // already closed.
    for (auto& panel : closingPanels_) panel->orderOut();
}

void StickyNoteManager::fileInTrash(std::vector<StickyNote> closing) {
    if (closing.empty()) return;
    const double now = nowSeconds();
    for (StickyNote& note : closing) note.closedAt = now;
    // Built on the file and not on trash_, so that entries written there since the last read are
    // kept; trash_ then mirrors the result.
    trash_ = StickyNoteStore::addingToTrash(closing, readFile(trashFile()), StickyNoteStore::trashCapacity);
    writeFile(trash_, trashFile());
}

void StickyNoteManager::drop(const StickyNote& dropped) {
    auto current = std::find_if(notes_.begin(), notes_.end(), [&](const StickyNote& n) { return n.id == dropped.id; });
    // place has already taken the note off the list, so the copy handed in is what gets used then,
    // with its position brought up to date from the window.
    StickyNote note = current != notes_.end() ? *current : dropped;
    auto found = panels_.find(note.id);
    if (found != panels_.end()) StickyNotePlacement::write(found->second->frame(), note, displays());
    fileInTrash({note});
    std::erase_if(notes_, [&](const StickyNote& n) { return n.id == note.id; });
    if (found == panels_.end()) return;
    std::unique_ptr<StickyNotePanel> panel = std::move(found->second);
    panels_.erase(found);
    stickyInfo("dropped the oldest unpinned note to stay at " + std::to_string(maxCount));
    StickyNotePanel* raw = panel.get();
    // Kept alive here during the flash but out of panels_, so that lookups by id or by pointer
    // position no longer find it.
    closingPanels_.push_back(std::move(panel));
    raw->flashAndClose([this, raw] {
        // closeAll or deleteAll may have retired the window during the flash; `raw` is therefore
        // only compared here, and an entry that is gone is left at that.
        auto it = std::find_if(closingPanels_.begin(), closingPanels_.end(), [&](const auto& p) { return p.get() == raw; });
        if (it != closingPanels_.end()) {
            retire(std::move(*it));
            closingPanels_.erase(it);
        }
        countChanged();
    });
}

bool StickyNoteManager::restoreFromTrash(const std::optional<std::string>& id) {
    const std::vector<StickyNote> fileTrash = readFile(trashFile());
    // On a failed restore the list in memory is brought in line with the file, and listeners hear
    // of it only if the two differed.
    auto refreshTrash = [&] {
        if (fileTrash != trash_) {
            trash_ = fileTrash;
            countChanged();
        }
    };
    auto taken = StickyNoteStore::takingFromTrash(id, fileTrash);
    if (!taken) {
        refreshTrash();
        return false;
    }
    StickyNote note = taken->first;
    const std::vector<StickyNotePlacement::Display> screens = displays();
    const std::optional<StickyNotePlacement::Display> display = StickyNotePlacement::resolvedDisplay(note, screens);
    // Without a display to fit into, the saved height is not capped.
    const double cap = display ? heightCap(*display) : std::numeric_limits<double>::infinity();
    const Rect frame = StickyNotePlacement::offsetFromNeighbours(StickyNotePlacement::frame(note, display, cap, minimumSize()),
                                                                 panelFrames(), screens);
    StickyNotePlacement::write(frame, note, screens);
    std::vector<StickyNote> proposed = notes_;
    proposed.push_back(note);
    StickyNoteStore::Limited limited = StickyNoteStore::enforcingLimit(proposed, maxCount);
    if (!std::any_of(limited.kept.begin(), limited.kept.end(), [&](const StickyNote& n) { return n.id == note.id; })) {
        stickyInfo("no room to restore a note from the trash");
        if (onFlash) onFlash(L10n::localized("dictation.sticky.flash.full"), 6);
        refreshTrash();
        return false;
    }
    // Must be written before place: a note pushed off by the limit makes fileInTrash read this
    // file again, and writing this list later would lose that note.
    writeFile(taken->second, trashFile());
    trash_ = taken->second;
    place(note, frame, std::move(limited));
    markFirstUse();
    return true;
}

int StickyNoteManager::restoreFromTrash(const std::vector<std::string>& ids) {
    int restored = 0;
    for (const std::string& id : ids) {
        if (std::none_of(trash_.begin(), trash_.end(), [&](const StickyNote& n) { return n.id == id; })) continue;
        // Putting several notes back stops at the limit instead of pushing others off: with 19
        // open, a limit of 20 and three ids, one comes back and the result is 1.
        if (int64_t(notes_.size()) >= maxCount) {
            if (onFlash) onFlash(L10n::localized("dictation.sticky.flash.full"), 6);
            break;
        }
        if (restoreFromTrash(std::optional(id))) ++restored;
    }
    return restored;
}

int StickyNoteManager::restoreAllFromTrash() {
    int restored = 0;
    bool full = false;
    while (!trash_.empty()) {
        if (int64_t(notes_.size()) >= maxCount) {
            full = true;
            break;
        }
        // Without an id the store chooses the note. A failure has to end the loop, since trash_
        // may not have become any shorter.
        if (!restoreFromTrash(std::optional<std::string>())) {
            full = int64_t(notes_.size()) >= maxCount;
            break;
        }
        ++restored;
    }
    if (full) {
        stickyInfo(std::to_string(trash_.size()) + " closed note(s) left closed — the board is full");
        if (onFlash) onFlash(L10n::localized("dictation.sticky.flash.full"), 6);
    }
    stickyInfo("restored " + std::to_string(restored) + " closed note(s)");
    return restored;
}

void StickyNoteManager::emptyTrash() {
    writeFile({}, trashFile());
    trash_.clear();
    stickyInfo("emptied the closed notes");
    countChanged();
}

void StickyNoteManager::restoreAtLaunch() {
    // The config and maxCount have to be set before this runs, as both shape what is restored.
    trash_ = readFile(trashFile());
    std::vector<StickyNote> board = readFile(boardFile());
    // A crash between the two writes of a close can leave a note in both files: the board's copy wins.
    const size_t trashBefore = trash_.size();
    std::erase_if(trash_, [&](const StickyNote& closed) {
        return std::any_of(board.begin(), board.end(), [&](const StickyNote& open) { return open.id == closed.id; });
    });
    if (trash_.size() != trashBefore) writeFile(trash_, trashFile());
    if (board.empty()) {
        stickyInfo("restored 0 note(s) (trash " + std::to_string(trash_.size()) + ")");
        countChanged();
        return;
    }
    // The limit may be lower than the number of saved notes: 12 notes with a limit of 10 put 2 in
    // the trash.
    StickyNoteStore::Limited limited = StickyNoteStore::enforcingLimit(board, maxCount);
    if (!limited.dropped.empty()) {
        stickyInfo(std::to_string(limited.dropped.size()) + " note(s) over the limit of " + std::to_string(maxCount) +
                   " were not restored");
        fileInTrash(StickyNoteStore::oldestFirst(limited.dropped));
    }
    // Set before the panels are made, so that sync finds the note when a panel reports a change.
    notes_ = std::move(limited.kept);
    const std::vector<StickyNotePlacement::Display> screens = displays();
    const auto frames = StickyNotePlacement::restore(notes_, screens, [this](const auto& d) { return heightCap(d); }, minimumSize());
    for (const StickyNote& note : notes_) {
        auto placed = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first == note.id; });
        if (placed != frames.end()) makePanel(note, placed->second).orderFrontRegardless();
    }
    // A note whose display is missing keeps its own place for the day that display is back.
    for (const StickyNote& note : std::vector<StickyNote>(notes_))
        if (std::any_of(screens.begin(), screens.end(), [&](const auto& d) { return d.key == note.screenKey; }))
            if (StickyNotePanel* panel = openPanel(note.id)) sync(*panel, false);
    scheduleSave();
    stickyInfo("restored " + std::to_string(notes_.size()) + " note(s) (trash " + std::to_string(trash_.size()) + ")");
    countChanged();
}

StickyNotePanel* StickyNoteManager::noteUnderPointer(const std::optional<HUDPoint>& at) {
    HUDPoint point;
    if (at) point = *at;
    else {
        const QPoint p = QCursor::pos();
        QScreen* primary = QGuiApplication::primaryScreen();
        const Rect converted = WindowPlacement::fromTopLeft({double(p.x()), double(p.y()), 0, 0},
                                                                 primary ? primary->geometry().height() : 0);
        point = {converted.x, converted.y};
    }
    // The hook names the topmost window at the point, so a note covered by another window is not
    // taken for the one under the pointer.
    const std::optional<uint64_t> window = windowNumberAtPoint ? windowNumberAtPoint(point) : std::nullopt;
    if (!window || *window == 0) return nullptr;
    for (auto& [id, panel] : panels_)
        if (uint64_t(panel->panel().winId()) == *window && panel->isVisible() && HUDGeometry::contains(panel->frame(), point))
            return panel.get();
    return nullptr;
}

void StickyNoteManager::scheduleSave() { saveTimer_.start(); }

bool StickyNoteManager::saveImmediately() {
    // The write below covers what the timer was waiting for, so the same board is not written
    // twice.
    saveTimer_.stop();
    if (writeFile(notes_, boardFile())) return true;
    appLog().log(LogLevel::error, "sticky-notes: " + std::to_string(notes_.size()) + " note(s) on the board were not saved");
    return false;
}

void StickyNoteManager::countChanged() {
    if (onCountChanged) onCountChanged();
}

}  // namespace varnoli
