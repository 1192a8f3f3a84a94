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
#include <thread>

namespace varnoli::TextInserter {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t pasteReadTime = 500'000'000;  // what the target gets to fetch a segment

void restoreIfUntouched(const ClipboardSnapshot& snapshot, int64_t ourChangeCount, const PasteSink& sink) {
    bool untouched = false;
    sink.mainThreadTurn([&] {
        untouched = sink.changeCount() == ourChangeCount;
        if (untouched) sink.restoreSnapshot(snapshot);
    });
    if (!untouched) log(LogLevel::info, "clipboard changed during paste — leaving the newer contents in place");
}

void keepTranscript(const std::string& text, size_t segmentCount, int64_t ourChangeCount, const PasteSink& sink) {
    bool untouched = false, written = true;
    sink.mainThreadTurn([&] {
        untouched = sink.changeCount() == ourChangeCount;
        if (untouched && segmentCount >= 2) written = sink.writeClipboard(text);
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
    std::optional<uint64_t> deadline;
    int64_t delivered = 0;
    auto waitForRead = [&] {
        if (deadline) sink.waitUntil(*deadline);
    };
    auto stopWithPutBack = [&] {
        if (ours) restoreIfUntouched(snapshot, *ours, sink);
        return TypingOutcome::stopped(delivered);
    };
    auto goesOn = [&] { return shouldContinue() && sink.targetIsCurrent(); };
    std::vector<std::u16string> segments = lines(text, newlineKey);
    for (size_t index = 0; index < segments.size(); ++index) {
        if (!goesOn()) {
            waitForRead();
            return stopWithPutBack();
        }
        if (index > 0) {
            if (ours && sink.changeCount() != *ours) {
                waitForRead();
                return TypingOutcome::stopped(delivered);
            }
            if (!sink.postReturn(newlineKey == NewlineKey::shift_return)) {
                waitForRead();
                return TypingOutcome::failed(delivered);
            }
            ++delivered;
            sink.settle();
        }
        const std::u16string& segment = segments[index];
        if (segment.empty()) continue;
        waitForRead();
        if (!goesOn()) return stopWithPutBack();
        bool takenOver = false, written = false;
        sink.mainThreadTurn([&] {
            if (ours && sink.changeCount() != *ours) {
                takenOver = true;
                return;
            }
            written = sink.writeClipboard(InsertionText::utf8(segment));
            if (written) ours = sink.changeCount();
        });
        if (takenOver) return TypingOutcome::stopped(delivered);
        if (!written) return TypingOutcome::failed(delivered);
        if (!goesOn()) return stopWithPutBack();
        if (!sink.postPaste()) return TypingOutcome::failed(delivered);
        deadline = sink.now() + pasteReadTime;
        sink.settle();
        delivered += int64_t(segment.size());
    }
    waitForRead();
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

PasteSink liveSink(Desktop& desktop, std::optional<int> targetPID) {
    Desktop* d = &desktop;
    return PasteSink{
        .snapshotClipboard = [d] {
            ClipboardSnapshot result;
            onMain(d->main, [&] { result = snapshot(d->pasteboard); });
            return result;
        },
        .writeClipboard = [d](const std::string& segment) {
            bool written = false;
            onMain(d->main, [&] { written = copy(segment, d->pasteboard); });
            return written;
        },
        .changeCount = [d] {
            int64_t count = 0;
            onMain(d->main, [&] { count = d->pasteboard.changeCount(); });
            return count;
        },
        .postPaste = [d] {
            // Terminal emulators paste with Ctrl+Shift+V.
            std::optional<FrontApplication> front = d->frontmost.current();
            uint32_t flags = commandFlag | (front && PasteStrategies::isTerminal(front->windowClass) ? shiftFlag : 0);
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
