#pragma once
#include "Platform/FrontmostApplication.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace varnoli {

class KeyEvents;
class MainQueue;
class Pasteboard;
struct ClipEntry;

// Puts a history row back on the clipboard and, when automatic pasting is on, types Ctrl+V (the
// settings' Command+V) into the application that was in front before the popup. Every write is
// announced as the program's own, so the watcher does not record it as a new copy. Main thread.
namespace PasteAction {

struct Failure {
    enum class Kind { filesMissing, imageDataMissing, ephemeralRemote };
    Kind kind;
    std::string name;  // filesMissing: the row's file name, empty when it has none
    // The localised body of the paste failure alert.
    std::string alertBody() const;
};

// Our own window that holds the keyboard focus while this program is the active one.
struct OwnKeyWindow {
    std::string identifier;  // "jp.varnoli.stickyNote" on a sticky note
    std::string className;
};

// The window identifier every sticky-note panel carries.
inline constexpr const char* stickyNoteWindowIdentifier = "jp.varnoli.stickyNote";

// What a paste reaches beyond the clipboard. Functions left empty stand for features this
// desktop does not have or the caller does not wire (no sticky note, no remote peer, no alert window).
struct Services {
    Pasteboard& pasteboard;
    std::filesystem::path blobsDir;
    FrontmostApplication& frontmost;
    KeyEvents& keys;
    MainQueue& main;
    std::function<bool()> autoPaste;                                   // the setting, read at each use
    std::function<std::map<std::string, std::string>()> pasteStrategies;  // the user's table, likewise
    std::function<std::optional<OwnKeyWindow>()> ownKeyWindow;
    std::function<void(const std::string& title, const std::string& message)> showAlert;
    std::function<void()> showAccessibilityHint;  // the alert that sends the user to the settings
    // The remote peer takes the row (and the sending panel is shown); false: paste locally.
    std::function<bool(const ClipEntry& row)> sendToRemote;
};

// The popup's paste: remote or local, then the keystroke; a failure is shown as an alert.
void perform(const ClipEntry& row, Services& services);
// The write without a keystroke; a failure is shown as an alert.
void copyOnly(const ClipEntry& row, Services& services);
// The same, the failure returned instead: a text as a string, an image from its stored blob
// files, files as file URLs.
std::optional<Failure> copyOnlyWithoutAlert(const ClipEntry& row, Pasteboard& pasteboard,
                                            const std::filesystem::path& blobsDir);
std::optional<Failure> writeLocal(const ClipEntry& row, bool autoPaste, Services& services);
std::optional<Failure> writeLocalOnly(const ClipEntry& row, Pasteboard& pasteboard, const std::filesystem::path& blobsDir);
void selectText(const std::string& text, bool autoPaste, Services& services);
std::optional<Failure> selectFile(const ClipEntry& row, bool autoPaste, Services& services);
// Applies the front application's strategy 0.15 s from now.
void scheduleAutoPaste(Services& services);
// Types the paste keystroke now, after checking who is in front; `releasedFor` is set when this
// repeats after the focus left a sticky note.
void sendCmdV(Services& services, const std::optional<FrontApplication>& releasedFor = std::nullopt);
// Gives the focus back to the application the popup came from (0.05 s later).
void returnFocus(const std::optional<FrontApplication>& app, Services& services);
void bounceActivation(const FrontApplication& app, Services& services);
void showAccessibilityHintOnce(Services& services);

}  // namespace PasteAction
}  // namespace varnoli
