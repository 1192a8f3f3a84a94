#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Insertion/TextInserterStrokes.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/PasteStrategy.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace varnoli::TextInserter {
namespace {

using namespace std::chrono_literals;

// On X11 the target fetches the text from us whenever it gets to it, so the clipboard is put
// back (or the next line written) only once the target has asked for it.
constexpr uint64_t pasteReadTime = 500'000'000;        // where its requests are not seen: the time it gets
constexpr uint64_t unreadDeadline = 5'000'000'000;     // a window that has not asked by then is not going to
// A request the window made by the deadline may reach us a little later (a busy main thread).
constexpr uint64_t lateReadGrace = 250'000'000;
// A reader may ask again (a browser asks for the text, then for the HTML), at its own pace: a
// window that asked within milliseconds of the key asks again within milliseconds, one that took
// its time may take as long again. After its last request it gets three times as long as it took
// to make it, at least the least spell and at most the readQuietSpell.
constexpr uint64_t readQuietLeast = 100'000'000;
constexpr uint64_t readQuietSpell = 1'000'000'000;
constexpr uint64_t readPollInterval = 5'000'000;

uint64_t quietSpell(uint64_t pastedAt, uint64_t lastRead) {
    return std::clamp<uint64_t>(3 * (lastRead - pastedAt), readQuietLeast, readQuietSpell);
}

// A segment on the clipboard, its paste key sent.
struct Pending {
    uint64_t pastedAt = 0;
    bool readsSeen = false;  // whether the target's requests can be seen at all
    int64_t deliveredBefore = 0;
};

// Waits until the target has fetched the pending segment: a quiet spell after its last request;
// where requests are not seen, the read time. False when it did not ask by the deadline.
bool waitForTarget(const Pending& pending, const PasteSink& sink) {
    if (!pending.readsSeen) {
        sink.waitUntil(pending.pastedAt + pasteReadTime);
        return true;
    }
    int64_t seen = 0;
    std::optional<uint64_t> lastRead;
    for (;;) {
        const uint64_t now = sink.now();
        if (const int64_t reads = sink.readCount().value_or(seen); reads != seen) {
            seen = reads;
            lastRead = now;
        }
        const uint64_t until = lastRead ? *lastRead + quietSpell(pending.pastedAt, *lastRead)
                                        : pending.pastedAt + unreadDeadline + lateReadGrace;
        if (now >= until) return bool(lastRead);
        if (sink.quitting && sink.quitting()) return false;
        sink.waitUntil(std::min(until, now + readPollInterval));
    }
}

void restoreIfUntouched(const ClipboardSnapshot& snapshot, int64_t ourChangeCount, const PasteSink& sink) {
    bool untouched = false;
    sink.mainThreadTurn([&] {
        untouched = sink.changeCount() == ourChangeCount;
        if (untouched) sink.restoreSnapshot(snapshot);
    });
    if (!untouched) log(LogLevel::info, "clipboard changed during paste — leaving the newer contents in place");
}

// Nobody asked for the segment pasted last: nothing is put back over it and no line follows it. The
// paste ends there as failed, as when its key could not be sent, so that the caller puts the rest
// on the clipboard and tells the user; a copy made meanwhile wins, and the paste ends as stopped.
TypingOutcome endUnread(int64_t deliveredBefore, int64_t ourChangeCount, const PasteSink& sink) {
    bool untouched = false;
    sink.mainThreadTurn([&] { untouched = sink.changeCount() == ourChangeCount; });
    if (!untouched) {
        log(LogLevel::info, "clipboard changed during paste — leaving the newer contents in place");
        return TypingOutcome::stopped(deliveredBefore);
    }
    log(LogLevel::warn, "the window in front did not ask for the pasted text within " +
                            std::to_string(unreadDeadline / 1'000'000'000) + " s");
    return TypingOutcome::failed(deliveredBefore);
}

void keepTranscript(const std::string& text, size_t segmentCount, int64_t ourChangeCount, const PasteSink& sink) {
    bool untouched = false, written = true;
    sink.mainThreadTurn([&] {
        untouched = sink.changeCount() == ourChangeCount;
        if (untouched && segmentCount >= 2) written = sink.writeClipboard(text, true);
    });
    if (!untouched) log(LogLevel::info, "clipboard changed during paste — leaving the newer contents in place");
    else if (segmentCount < 2) log(LogLevel::info, "transcript left on the clipboard (dictations not kept apart from copies)");
    else if (written) log(LogLevel::info, "whole transcript left on the clipboard (dictations not kept apart from copies)");
    else
        log(LogLevel::error, "could not put the whole transcript back on the clipboard; the write cleared it first, so it "
                             "may now be empty");
}

TypingOutcome drivePaste(const std::string& text, NewlineKey newlineKey, const std::function<bool()>& shouldContinue,
                         bool putClipboardBack, const PasteSink& sink) {
    ClipboardSnapshot snapshot = sink.snapshotClipboard();
    std::optional<int64_t> ours;
    std::optional<Pending> pending, unread;
    int64_t delivered = 0;
    // False when the target never asked for the segment pasted last.
    auto waitForRead = [&] {
        if (!pending) return true;
        if (!waitForTarget(*pending, sink)) unread = pending;
        // The moment the window has the line, for the dictation benchmark.
        else if (pending->readsSeen && appLog().debugEnabled()) log(LogLevel::debug, "the window in front has taken the pasted line");
        pending.reset();
        return !unread;
    };
    // What the target did not take is neither put back nor followed by another line.
    auto stopUnread = [&] {
        TypingOutcome outcome = endUnread(unread->deliveredBefore, *ours, sink);
        if (outcome.kind == TypingOutcome::Kind::failed && sink.keptReads) outcome.unreadKey = sink.keptReads();
        return outcome;
    };
    auto stopWithPutBack = [&] {
        if (unread) return stopUnread();
        if (ours) restoreIfUntouched(snapshot, *ours, sink);
        return TypingOutcome::stopped(delivered);
    };
    auto goesOn = [&] { return shouldContinue() && sink.targetIsCurrent(); };
    // Where the target's requests are seen, the next key waits for them alone; elsewhere each key
    // gets a moment to land.
    bool readsSeen = false;
    std::vector<std::u16string> segments = lines(text, newlineKey);
    for (size_t index = 0; index < segments.size(); ++index) {
        if (!goesOn()) {
            waitForRead();
            return stopWithPutBack();
        }
        if (index > 0) {
            // The line before is in before its line break is: a toolkit puts a pasted text where
            // the caret is when the text arrives.
            if (!waitForRead()) return stopUnread();
            if (!goesOn()) return stopWithPutBack();
            if (ours && sink.changeCount() != *ours) return TypingOutcome::stopped(delivered);
            if (!sink.postReturn(newlineKey == NewlineKey::shift_return)) return TypingOutcome::failed(delivered);
            ++delivered;
            if (!readsSeen) sink.settle();
        }
        const std::u16string& segment = segments[index];
        if (segment.empty()) continue;
        if (!waitForRead()) return stopUnread();
        if (!goesOn()) return stopWithPutBack();
        bool takenOver = false, written = false;
        sink.mainThreadTurn([&] {
            if (ours && sink.changeCount() != *ours) {
                takenOver = true;
                return;
            }
            written = sink.writeClipboard(InsertionText::utf8(segment), segments.size() < 2);
            if (written) ours = sink.changeCount();
        });
        if (takenOver) return TypingOutcome::stopped(delivered);
        if (!written) return TypingOutcome::failed(delivered);
        if (!goesOn()) return stopWithPutBack();
        if (!sink.postPaste()) return TypingOutcome::failed(delivered);
        readsSeen = sink.readCount && sink.readCount();
        pending = Pending{sink.now(), readsSeen, delivered};
        if (!readsSeen) sink.settle();
        delivered += int64_t(segment.size());
    }
    if (!waitForRead()) return stopUnread();
    if (ours) {
        if (putClipboardBack) restoreIfUntouched(snapshot, *ours, sink);
        else {
            // The whole text, its line breaks normalised as they were pasted.
            std::string kept = text;
            if (newlineKey != NewlineKey::unicode) {
                std::u16string joined;
                for (size_t i = 0; i < segments.size(); ++i) joined += (i ? u"\n" : u"") + segments[i];
                kept = InsertionText::utf8(joined);
            }
            keepTranscript(kept, segments.size(), *ours, sink);
        }
    }
    return shouldContinue() ? TypingOutcome::completed() : TypingOutcome::stopped(delivered);
}

uint64_t monotonicNow() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The requests of the window the paste key went to last, counted from that key on.
struct TargetReads {
    std::mutex mutex;
    std::shared_ptr<ClipboardReads> reads;
};

PasteSink liveSink(Desktop& desktop, std::optional<int> targetPID) {
    Desktop* d = &desktop;
    auto target = std::make_shared<TargetReads>();
    return PasteSink{
        .snapshotClipboard = [d] {
            ClipboardSnapshot result;
            onMain(d->main, [&] { result = snapshot(d->pasteboard); });
            return result;
        },
        .writeClipboard = [d](const std::string& segment, bool whole) {
            bool written = false;
            onMain(d->main, [&] { written = copy(segment, d->pasteboard, whole); });
            return written;
        },
        .changeCount = [d] {
            int64_t count = 0;
            onMain(d->main, [&] { count = d->pasteboard.changeCount(); });
            return count;
        },
        .postPaste = [d, target, targetPID] {
            // Terminal emulators paste with Ctrl+Shift+V.
            std::optional<FrontApplication> front = d->frontmost.current();
            uint32_t flags = commandFlag | (front && PasteStrategies::isTerminal(front->windowClass) ? shiftFlag : 0);
            // Only the target's requests say that it took the text: a clipboard manager fetches
            // every copy too, and a request from before the key is not for this paste.
            ClipboardReader reader{front && front->pid == targetPID ? front->window : std::nullopt, targetPID};
            std::unique_ptr<ClipboardReads> reads = d->pasteboard.watchReads(reader);
            {
                std::lock_guard lock(target->mutex);
                target->reads = std::move(reads);
            }
            if (d->keys.post({{keyV, true, flags}, {keyV, false, flags}})) {
                // The moment the text reaches the window, for the dictation benchmark.
                if (appLog().debugEnabled()) log(LogLevel::debug, "paste key sent to the window in front");
                return true;
            }
            log(LogLevel::error, "cannot post " + KeyNames::combination(keyV, flags) + " — a paste segment was dropped");
            return false;
        },
        .postReturn = [d](bool shift) {
            uint32_t flags = shift ? shiftFlag : 0;
            if (d->keys.post({{keyReturn, true, flags}, {keyReturn, false, flags}})) return true;
            log(LogLevel::error, "cannot create Return CGEvent — a line break was dropped from the transcript");
            return false;
        },
        .restoreSnapshot = [d](const ClipboardSnapshot& saved) { onMain(d->main, [&] { restore(saved, d->pasteboard); }); },
        .settle = [] { std::this_thread::sleep_for(120ms); },
        .now = monotonicNow,
        .waitUntil = [](uint64_t deadline) {
            uint64_t now = monotonicNow();
            if (now < deadline) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
        },
        .targetIsCurrent = [d, targetPID] {
            if (!targetPID) return false;
            std::optional<int> front;
            onMain(d->main, [&] { front = frontmostPID(d->frontmost); });
            return front == targetPID;
        },
        .mainThreadTurn = [d](const std::function<void()>& work) { onMain(d->main, work); },
        .readCount = [target]() -> std::optional<int64_t> {
            std::lock_guard lock(target->mutex);
            if (!target->reads) return std::nullopt;
            return target->reads->count();
        },
        .quitting = [d] { return d->main.closed(); },
        .keptReads = [target]() -> std::shared_ptr<const ClipboardReads> {
            std::lock_guard lock(target->mutex);
            return target->reads;
        },
    };
}

}  // namespace

TypingOutcome paste(const std::string& text, NewlineKey newlineKey,
                    const std::shared_ptr<Transcriber::Cancellation>& cancellation, const GenerationCheck& generationIsCurrent,
                    bool putClipboardBack, Desktop* desktop, std::optional<PasteSink> sink, std::optional<int> targetPID) {
    if (text.empty()) return TypingOutcome::completed();
    if (cancellation && cancellation->isCancelled()) return TypingOutcome::stopped(0);
    if (!sink) {
        if (!desktop || !desktop->keys.available()) {
            log(LogLevel::error, "cannot create CGEventSource — nothing pasted");
            return TypingOutcome::failed(0);
        }
        if (!targetPID) onMain(desktop->main, [&] { targetPID = frontmostPID(desktop->frontmost); });
        sink = liveSink(*desktop, targetPID);
    }
    auto goOn = [cancellation, generationIsCurrent] {
        return !(cancellation && cancellation->isCancelled()) && (!generationIsCurrent || generationIsCurrent());
    };
    TypingOutcome outcome = drivePaste(text, newlineKey, goOn, putClipboardBack, *sink);
    std::string units = std::to_string(outcome.typedUTF16);
    switch (outcome.kind) {
    case TypingOutcome::Kind::completed: {
        int64_t breaks = int64_t(lines(text, NewlineKey::shift_return).size()) - 1;
        log(LogLevel::info, "pasted " + std::to_string(InsertionText::characterCount(text)) + " chars (" +
                                std::to_string(breaks) + " newline(s) via " + rawValue(newlineKey) + ")");
        break;
    }
    case TypingOutcome::Kind::failed:
        log(LogLevel::error, "pasting failed after " + units + " of " + std::to_string(InsertionText::utf16(text).size()) +
                                 " UTF-16 unit(s) — the rest was never delivered");
        break;
    case TypingOutcome::Kind::stopped:
        log(LogLevel::info, "pasting stopped before completion after " + units + " UTF-16 unit(s)");
        break;
    }
    return outcome;
}

}  // namespace varnoli::TextInserter
