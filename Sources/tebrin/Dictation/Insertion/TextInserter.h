#pragma once
#include "Platform/Pasteboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

class CharacterKeys;
class FrontmostApplication;
class KeyEvents;
class KeyboardLayouts;
class MainQueue;
namespace Transcriber {
class Cancellation;
}

// Puts a finished text into the application that has the keyboard focus, by synthetic typing or by
// pasting, with the clipboard put back afterwards. Both block their thread: run them on a
// background queue; every pasteboard and window read hops to the main thread.
namespace TextInserter {

// How a line break of the text reaches the target.
enum class NewlineKey { shift_return, return_, unicode };
const char* rawValue(NewlineKey key);  // "shift_return", "return", "unicode"
// Trimmed of blanks and tabs and lowercased; anything unlisted is shift_return.
NewlineKey newlineKey(const std::string& setting);

// Counts are UTF-16 units of the line-normalised text, one per Return press.
struct TypingOutcome {
    enum class Kind { completed, stopped, failed };
    Kind kind = Kind::completed;
    int64_t typedUTF16 = 0;
    // A paste that failed because the window did not ask in time: its requests from the last paste
    // key on, which go on counting (the window may yet ask). None elsewhere.
    std::shared_ptr<const ClipboardReads> unreadKey{};
    static TypingOutcome completed() { return {}; }
    static TypingOutcome stopped(int64_t typed) { return {Kind::stopped, typed}; }
    static TypingOutcome failed(int64_t typed) { return {Kind::failed, typed}; }
    bool operator==(const TypingOutcome&) const = default;
};

struct TypingSink {
    std::function<bool(const std::u16string& chunk)> postUnicode;
    std::function<bool(bool shift)> postReturn;
    std::function<void()> pause;
};

struct ClipboardSnapshot {
    struct Item {
        std::vector<std::pair<std::string, std::string>> entries;  // type, bytes
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;
    bool operator==(const ClipboardSnapshot&) const = default;
};

struct PasteSink {
    std::function<ClipboardSnapshot()> snapshotClipboard;
    // The text, and whether it is the whole dictation (false: one line of several, which the
    // clipboard history does not keep as a row of its own).
    std::function<bool(const std::string& text, bool whole)> writeClipboard;
    std::function<int64_t()> changeCount;
    std::function<bool()> postPaste;
    std::function<bool(bool shift)> postReturn;
    std::function<void(const ClipboardSnapshot&)> restoreSnapshot;
    std::function<void()> settle;
    std::function<uint64_t()> now;                   // nanoseconds of a monotonic clock
    std::function<void(uint64_t deadline)> waitUntil;
    std::function<bool()> targetIsCurrent;
    std::function<void(const std::function<void()>&)> mainThreadTurn;
    // How many times the program that got the last paste key has fetched the clipboard's content
    // since that key (other readers, such as a clipboard manager, are not counted); unset or none
    // where that cannot be seen, and a paste then gives the target a fixed time to fetch it.
    std::function<std::optional<int64_t>()> readCount{};
    // True once the program is quitting: nobody is left to put the clipboard back, so a paste stops
    // waiting for the target. Unset: never.
    std::function<bool()> quitting{};
    // The requests counted by readCount, kept for a paste that ends unread. Unset: none.
    std::function<std::shared_ptr<const ClipboardReads>()> keptReads{};
};

// What the live sinks reach on this desktop.
struct Desktop {
    Pasteboard& pasteboard;
    FrontmostApplication& frontmost;
    KeyEvents& keys;
    MainQueue& main;
    std::function<std::unique_ptr<CharacterKeys>()> characterKeys;  // one per typing
    KeyboardLayouts* layouts = nullptr;                              // none: never switched
};

using GenerationCheck = std::function<bool()>;

TypingOutcome type(const std::string& text, NewlineKey newlineKey, bool switchInputSource,
                   const std::shared_ptr<Transcriber::Cancellation>& cancellation, const GenerationCheck& generationIsCurrent,
                   Desktop* desktop, std::optional<TypingSink> sink = std::nullopt);
TypingOutcome paste(const std::string& text, NewlineKey newlineKey,
                    const std::shared_ptr<Transcriber::Cancellation>& cancellation, const GenerationCheck& generationIsCurrent,
                    bool putClipboardBack, Desktop* desktop, std::optional<PasteSink> sink = std::nullopt,
                    std::optional<int> targetPID = std::nullopt);

// The part of the text after the first `typedUTF16` units of its line-normalised form.
std::string untyped(const std::string& text, NewlineKey newlineKey, int64_t typedUTF16);
// The lines of the line rule (one line, unchanged, for unicode).
std::vector<std::u16string> lines(const std::string& text, NewlineKey newlineKey);

// Main thread only.
ClipboardSnapshot snapshot(const Pasteboard& pasteboard);
void restore(const ClipboardSnapshot& snapshot, Pasteboard& pasteboard);
// `whole` false: one line of a text pasted line by line, which the clipboard history passes over.
bool copy(const std::string& text, Pasteboard& pasteboard, bool whole = true);

// Posts Ctrl+C (the settings' Command+C) into the window in front.
bool postCommandC(KeyEvents& keys);
// Whether the application in front is this process (or another copy of this program).
bool frontmostIsSelf(FrontmostApplication& frontmost);
std::optional<int> frontmostPID(FrontmostApplication& frontmost);

// Runs work on the main thread and waits for it; directly when the queue says this is its thread.
void onMain(MainQueue& main, const std::function<void()>& work);

}  // namespace TextInserter
}  // namespace varnoli
