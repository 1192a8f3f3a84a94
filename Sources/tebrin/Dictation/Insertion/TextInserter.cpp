/*
 * Types a text into the focused window as synthetic key events, and holds the clipboard, Return
 * key and front-window helpers that pasting shares. For typing, the text is normalised, split into
 * lines and cut into small chunks, which go through a TypingSink that is either passed in or built
 * from the Desktop. Stop conditions are checked between steps, and the outcome carries the count
 * of UTF-16 units the sink accepted, from which untyped works out the remainder. That only adds up
 * while typing, lines and untyped use the same newline key, since it decides how line breaks are
 * counted.
 */
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Insertion/TextInserterStrokes.h"

#include "Platform/CharacterKeys.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Insertion/InputSource.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Input/PasteStrategy.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace varnoli::TextInserter {
namespace {

using namespace std::chrono_literals;

// Limit in UTF-16 units, not characters: a line of 45 units goes out as 20, 20 and 5.
constexpr size_t chunkSize = 20;

bool debug() { return appLog().debugEnabled(); }

// The top six bits mark the first half of a pair: 0xD83D masks to 0xD800 and matches, its partner
// 0xDE00 masks to 0xDC00 and does not.
bool isHighSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

// Turns CRLF and a lone CR into a single LF, so "a\r\nb\rc" shrinks from six units to five. In
// unicode mode the text stays as it is and CRLF still counts as two units.
std::u16string normalisedText(const std::string& text, NewlineKey newlineKey) {
    std::u16string units = InsertionText::utf16(text);
    if (newlineKey == NewlineKey::unicode) return units;
    std::u16string out;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r') {
            if (i + 1 < units.size() && units[i + 1] == u'\n') ++i;
            out.push_back(u'\n');
        } else {
            out.push_back(units[i]);
        }
    }
    return out;
}

// Passes shift_return whatever key was really used, because unicode would skip the normalising and
// miss a lone CR.
int64_t lineBreaks(const std::string& text) {
    std::u16string normal = normalisedText(text, NewlineKey::shift_return);
    return std::ranges::count(normal, u'\n');
}

// A unit is added to the count only after the sink has accepted it, so on failure the refused
// chunk or Return belongs to the undelivered part. Both loops ask shouldContinue before posting,
// which limits what still goes out after a cancellation to the event in progress.
TypingOutcome driveTyping(const std::string& text, NewlineKey newlineKey, const std::function<bool()>& shouldContinue,
                          const TypingSink& sink) {
    int64_t delivered = 0, chunks = 0;
    auto allLines = lines(text, newlineKey);
    for (size_t index = 0; index < allLines.size(); ++index) {
        if (!shouldContinue()) return TypingOutcome::stopped(delivered);
        // Returns go between lines, so the first line has none before it. Text ending in a line
        // break yields an empty last line, which posts its Return and then no chunk.
        if (index > 0) {
            if (!sink.postReturn(newlineKey == NewlineKey::shift_return)) return TypingOutcome::failed(delivered);
            ++delivered;
            sink.pause();
        }
        const std::u16string& line = allLines[index];
        size_t offset = 0;
        while (offset < line.size()) {
            if (!shouldContinue()) return TypingOutcome::stopped(delivered);
            // In a longer line with a high surrogate at index 19, end moves back from 20 to 19 and
            // the pair opens the next chunk. The check against offset keeps a chunk from becoming
            // empty, which would stall the loop.
            size_t end = std::min(line.size(), offset + chunkSize);
            // A surrogate pair always travels in one event.
            if (end < line.size() && isHighSurrogate(line[end - 1]) && end - 1 > offset) --end;
            ++chunks;
            if (debug())
                log(LogLevel::debug, "posting chunk " + std::to_string(chunks) + ": " + std::to_string(end - offset) +
                                         " UTF-16 units");
            if (!sink.postUnicode(line.substr(offset, end - offset))) return TypingOutcome::failed(delivered);
            delivered += int64_t(end - offset);
            offset = end;
            if (offset < line.size()) sink.pause();
        }
    }
    if (debug())
        log(LogLevel::debug, "posted " + std::to_string(chunks) + " chunk(s) for " +
                                 std::to_string(InsertionText::utf16(text).size()) + " UTF-16 units");
    // A cancellation during the last chunk still reports stopped, though with the full count, for
    // which untyped returns an empty string.
    return shouldContinue() ? TypingOutcome::completed() : TypingOutcome::stopped(delivered);
}

// A null cancellation or an empty generation check counts as no objection. Both are captured by
// value, so the returned function keeps the cancellation object alive.
std::function<bool()> stopCheck(const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                const GenerationCheck& generationIsCurrent) {
    return [cancellation, generationIsCurrent] {
        return !(cancellation && cancellation->isCancelled()) && (!generationIsCurrent || generationIsCurrent());
    };
}

// Press and release go in one post call. A false result ends driveTyping as failed, with this line
// break not counted.
bool postReturnKey(KeyEvents& keys, bool shift) {
    uint32_t flags = shift ? shiftFlag : 0;
    if (debug())
        log(LogLevel::debug, std::string("posting ") + (shift ? "shift+return" : "bare return") +
                                 " key event → xtest (our pid=" + std::to_string(::getpid()) + ")");
    if (!keys.post({{keyReturn, true, flags}, {keyReturn, false, flags}})) {
        log(LogLevel::error, "cannot create Return CGEvent — a line break was dropped from the transcript");
        return false;
    }
    return true;
}

std::string frontDescription(Desktop& desktop) {
    std::optional<FrontApplication> front = desktop.frontmost.current();
    return (front && front->name ? *front->name : "?") + " (" +
           (front && front->identifier ? *front->identifier : "no application id") + ")";
}

}  // namespace

const char* rawValue(NewlineKey key) {
    switch (key) {
    case NewlineKey::shift_return: return "shift_return";
    case NewlineKey::return_: return "return";
    case NewlineKey::unicode: return "unicode";
    }
    // Reached only by a value outside the enumerators; it matches the fallback of newlineKey.
    return "shift_return";
}

NewlineKey newlineKey(const std::string& setting) {
    std::string value = InsertionText::trimmedLower(setting, " \t");
    if (value == "return") return NewlineKey::return_;
    if (value == "unicode") return NewlineKey::unicode;
    return NewlineKey::shift_return;
}

// The result holds one more line than there are breaks, so it is never empty: "a\n\nb" gives "a",
// "" and "b". In unicode mode the breaks stay inside the single line and are sent as characters.
std::vector<std::u16string> lines(const std::string& text, NewlineKey newlineKey) {
    std::u16string normal = normalisedText(text, newlineKey);
    if (newlineKey == NewlineKey::unicode) return {normal};
    std::vector<std::u16string> out(1);
    for (char16_t unit : normal) {
        if (unit == u'\n') out.emplace_back();
        else out.back().push_back(unit);
    }
    return out;
}

// For "ab\r\ncd" with 3 units typed, the normalised form is "ab\ncd" and "cd" is left. Under
// unicode the same count would cut between CR and LF, so pass the key the text was typed with.
// Counts from driveTyping fall on chunk ends and so do not split a surrogate pair.
std::string untyped(const std::string& text, NewlineKey newlineKey, int64_t typedUTF16) {
    if (typedUTF16 < 1) return text;
    std::u16string normal = normalisedText(text, newlineKey);
    if (size_t(typedUTF16) >= normal.size()) return "";
    return InsertionText::utf8(normal.substr(size_t(typedUTF16)));
}

void onMain(MainQueue& main, const std::function<void()>& work) {
    // The Qt queue runs the work at once on its own thread; elsewhere this waits for the turn.
    main.postAndWait(work, std::chrono::hours(1));
}

TypingOutcome type(const std::string& text, NewlineKey newlineKey, bool switchInputSource,
                   const std::shared_ptr<Transcriber::Cancellation>& cancellation, const GenerationCheck& generationIsCurrent,
                   Desktop* desktop, std::optional<TypingSink> sink) {
    if (text.empty()) return TypingOutcome::completed();
    if (cancellation && cancellation->isCancelled()) return TypingOutcome::stopped(0);
    std::unique_ptr<CharacterKeys> characters;
    std::optional<KeyboardLayout> switched;
    // With a sink passed in, desktop may be null: no layout is switched, so the restore at the end
    // is skipped too.
    if (!sink) {
        if (!desktop) return TypingOutcome::failed(0);
        if (debug()) {
            std::string front;
            onMain(desktop->main, [&] { front = frontDescription(*desktop); });
            log(LogLevel::debug, "typing into " + front + " — " + std::to_string(InsertionText::utf16(text).size()) +
                                     " UTF-16 units, switch_input_source=" + (switchInputSource ? "true" : "false"));
        }
        characters = desktop->characterKeys ? desktop->characterKeys() : nullptr;
        if (!characters || !desktop->keys.available()) {
            log(LogLevel::error, "cannot create CGEventSource — nothing typed");
            return TypingOutcome::failed(0);
        }
        if (switchInputSource && desktop->layouts) {
            onMain(desktop->main, [&] { switched = InputSource::switchToASCII(*desktop->layouts); });
            // The wait is spent only when a switch took place; otherwise switched is empty and
            // typing starts at once.
            if (switched) std::this_thread::sleep_for(50ms);
        }
        // The sink holds bare pointers, so characters has to outlive driveTyping and the sink must
        // not be used once it is reset.
        CharacterKeys* keys = characters.get();
        KeyEvents* events = &desktop->keys;
        sink = TypingSink{
            .postUnicode = [keys](const std::u16string& chunk) {
                if (keys->post(InsertionText::codePoints(chunk))) return true;
                log(LogLevel::error, "cannot create keyboard CGEvent");
                return false;
            },
            .postReturn = [events](bool shift) { return postReturnKey(*events, shift); },
            .pause = [] { std::this_thread::sleep_for(3ms); },
        };
    }
    TypingOutcome outcome = driveTyping(text, newlineKey, stopCheck(cancellation, generationIsCurrent), *sink);
    characters.reset();  // gives the borrowed keys back
    std::string units = std::to_string(outcome.typedUTF16);
    switch (outcome.kind) {
    case TypingOutcome::Kind::completed:
        log(LogLevel::info, "typed " + std::to_string(InsertionText::characterCount(text)) + " chars (" +
                                std::to_string(lineBreaks(text)) + " newline(s) via " + rawValue(newlineKey) + ")");
        break;
    case TypingOutcome::Kind::failed:
        log(LogLevel::error, "typing failed after " + units + " of " + std::to_string(InsertionText::utf16(text).size()) +
                                 " UTF-16 unit(s) — the rest was never delivered");
        break;
    case TypingOutcome::Kind::stopped:
        log(LogLevel::info, "typing stopped before completion after " + units + " UTF-16 unit(s)");
        break;
    }
    // Runs for completed, stopped and failed alike, once typing is over. The early returns above
    // all come before the switch and leave nothing to undo.
    if (switched) InputSource::restore(*switched, *desktop->layouts, desktop->main);
    return outcome;
}

// Keeps every type of every item, not just the plain text, so that restore can put back rich
// content as well.
ClipboardSnapshot snapshot(const Pasteboard& pasteboard) {
    ClipboardSnapshot result;
    for (const PasteboardItem& item : pasteboard.items()) {
        ClipboardSnapshot::Item copy;
        for (const auto& [type, data] : item.dataByType) copy.entries.emplace_back(type, data);
        result.items.push_back(std::move(copy));
    }
    return result;
}

// Empty text is refused before the clipboard is touched. Success is judged by reading the text
// back, so a write that did not take is reported as false.
bool copy(const std::string& text, Pasteboard& pasteboard, bool whole) {
    if (text.empty()) return false;
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, text}}}});
    PasteboardWatcher::noteOwnWrite(pasteboard, whole ? PasteboardWatcher::OwnWrite::dictation
                                                      : PasteboardWatcher::OwnWrite::dictationLine);
    return pasteboard.string() == text;
}

void restore(const ClipboardSnapshot& snapshot, Pasteboard& pasteboard) {
    std::vector<PasteboardItem> items;
    for (const ClipboardSnapshot::Item& item : snapshot.items) {
        PasteboardItem copy;
        for (const auto& [type, data] : item.entries) copy.dataByType[type] = data;
        items.push_back(std::move(copy));
    }
    // An empty snapshot means the clipboard held nothing before, so it is cleared rather than left
    // holding the dictated text.
    if (items.empty()) pasteboard.clear();
    else pasteboard.write(items);
    PasteboardWatcher::noteOwnWrite(pasteboard, PasteboardWatcher::OwnWrite::restore);
}

// True means only that the key events were accepted, not that the window has put anything on the
// clipboard.
bool postCommandC(KeyEvents& keys) {
    if (keys.post({{keyC, true, commandFlag}, {keyC, false, commandFlag}})) return true;
    log(LogLevel::error, "cannot post " + KeyNames::combination(keyC, commandFlag) + " — the selection was not copied");
    return false;
}

// With no known front application the answer is false. A missing identifier compares unequal to
// the program's own and also gives false.
bool frontmostIsSelf(FrontmostApplication& frontmost) {
    std::optional<FrontApplication> front = frontmost.current();
    if (!front) return false;
    if (isOwnApplication(*front)) return true;
    return front->identifier == std::string(ownApplicationIdentifier);
}

// Empty both when nothing is in front and when the front application has no known process id. A
// live paste without a target id stops before its first segment.
std::optional<int> frontmostPID(FrontmostApplication& frontmost) {
    std::optional<FrontApplication> front = frontmost.current();
    return front ? front->pid : std::nullopt;
}

}  // namespace varnoli::TextInserter
