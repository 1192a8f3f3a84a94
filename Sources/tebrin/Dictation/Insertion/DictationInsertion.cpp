/*
 * Puts one text into the application meant for it, one insertion at a time behind a process-wide
 * lock, and copies what is left to the clipboard when typing or pasting fails. The target is
 * settled before waiting for the lock and compared with the application in front once the lock is
 * held. A failed insertion whose rest was copied also hands on the request counter, which
 * whenTakenLater then polls on the main queue.
 */
#include "tebrin/Dictation/Insertion/DictationInsertion.h"

#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {
namespace DictationInsertion {
namespace {

void log(LogLevel level, const std::string& message) { appLog().log(level, "dictation: " + message); }

}  // namespace

std::string Result::description() const {
    switch (kind) {
    case Kind::failedCopied: return "failedCopied(" + remainder + ")";
    case Kind::completed: return "completed";
    case Kind::stopped: return "stopped";
    case Kind::failedNotCopied: return "failedNotCopied";
    }
    return "completed";
}

void whenTakenLater(MainQueue& main, std::shared_ptr<const ClipboardReads> unreadKey, std::function<void()> taken) {
    static constexpr auto interval = std::chrono::milliseconds(250);
    constexpr int looks = 240;  // a minute
    if (!unreadKey) return;
    // The function refers to itself through a weak pointer, because a strong one would form a
    // cycle that is never freed. The pending post owns it instead, so it goes away once no further
    // look is posted.
    auto look = std::make_shared<std::function<void(int)>>();
    *look = [&main, unreadKey, taken, weak = std::weak_ptr(look)](int left) {
        if (unreadKey->count() > 0) {
            log(LogLevel::info, "the window in front took the pasted text after all");
            taken();
            return;
        }
        // The count runs from 240 down to 0 with 250 ms between looks, so the watch ends after
        // about 60 seconds without calling `taken`.
        if (auto again = weak.lock(); again && left > 0) main.postAfter(interval, [again, left] { (*again)(left - 1); });
    };
    main.postAfter(interval, [look] { (*look)(looks); });
}

std::mutex& insertionLock() {
    static std::mutex lock;
    return lock;
}

InsertionMethod insertionMethod(const std::string& setting) {
    // " Keystroke\t" types, but "keystroke\n" pastes, since a line break is not trimmed here.
    return InsertionText::trimmedLower(setting, " \t") == "keystroke" ? InsertionMethod::keystroke : InsertionMethod::paste;
}

Result insert(const std::string& text, const Config& config, TextInserter::Desktop& desktop,
              const std::shared_ptr<Transcriber::Cancellation>& cancellation,
              const TextInserter::GenerationCheck& generationIsCurrent, std::optional<TextInserter::PasteSink> pasteSink,
              std::optional<int> targetPID) {
    // Read before the lock: this call may wait behind another insertion, and the user may have
    // changed windows by then. With a sink and no target nothing is looked up, and the check below
    // is skipped.
    if (!targetPID && !pasteSink) TextInserter::onMain(desktop.main, [&] { targetPID = TextInserter::frontmostPID(desktop.frontmost); });
    std::lock_guard lock(insertionLock());
    if (targetPID) {
        std::optional<int> front;
        TextInserter::onMain(desktop.main, [&] { front = TextInserter::frontmostPID(desktop.frontmost); });
        // Nothing has been inserted at this point, and a stopped result leaves the clipboard alone
        // too.
        if (front != targetPID) return {Result::Kind::stopped, {}};
    }
    TextInserter::NewlineKey newlineKey = TextInserter::newlineKey(config.newlineKey);
    TextInserter::TypingOutcome outcome =
        insertionMethod(config.insertionMethod) == InsertionMethod::keystroke
            ? TextInserter::type(text, newlineKey, config.switchInputSource, cancellation, generationIsCurrent, &desktop)
            : TextInserter::paste(text, newlineKey, cancellation, generationIsCurrent, config.separateDictationHistory,
                                  &desktop, std::move(pasteSink), targetPID);
    if (outcome.kind == TextInserter::TypingOutcome::Kind::completed) return {Result::Kind::completed, {}};
    if (outcome.kind == TextInserter::TypingOutcome::Kind::stopped) return {Result::Kind::stopped, {}};
    // Just the undelivered rest is copied, so pasting it by hand continues the text instead of
    // repeating its start.
    std::string rest = TextInserter::untyped(text, newlineKey, outcome.typedUTF16);
    bool written = false;
    TextInserter::onMain(desktop.main, [&] { written = TextInserter::copy(rest, desktop.pasteboard); });
    std::string units = std::to_string(outcome.typedUTF16);
    if (written) {
        log(LogLevel::error, "typing failed after " + units + " UTF-16 unit(s); copied the remaining " +
                                 std::to_string(InsertionText::characterCount(rest)) + " chars to the clipboard");
        return {Result::Kind::failedCopied, rest, outcome.unreadKey};
    }
    // Counts the whole text, not the rest, because the result carries no remainder in this case.
    log(LogLevel::error, "typing failed after " + units + " UTF-16 unit(s) and the clipboard write failed; " +
                             std::to_string(InsertionText::characterCount(text)) + " chars kept as the last transcript");
    return {Result::Kind::failedNotCopied, {}};
}

}  // namespace DictationInsertion

}  // namespace varnoli
