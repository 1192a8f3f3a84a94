#pragma once
#include "tebrin/Dictation/Insertion/TextInserter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace varnoli {

struct Config;

// The one entry through which a finished text goes into another application: one insertion at a
// time in the whole process, only into the application that was meant, by typing or pasting as the
// settings say, and what could not be delivered goes to the clipboard.
namespace DictationInsertion {

struct Result {
    enum class Kind { failedCopied, completed, stopped, failedNotCopied };
    Kind kind = Kind::completed;
    std::string remainder;  // failedCopied only
    // failedCopied because the window did not ask in time: its requests since the last paste key,
    // which go on counting while the rest is on the clipboard.
    std::shared_ptr<const ClipboardReads> unreadKey{};
    bool operator==(const Result&) const = default;
    std::string description() const;  // the case name, with the remainder in parentheses
};

// After a paste that failed because the window did not ask in time: watches its requests for a
// minute and calls `taken` on the main thread once when it asks after all (the rest, on the
// clipboard, is what it gets).
void whenTakenLater(MainQueue& main, std::shared_ptr<const ClipboardReads> unreadKey, std::function<void()> taken);

// Held for the whole of one insertion; never taken on the main thread.
std::mutex& insertionLock();

enum class InsertionMethod { paste, keystroke };
// Trimmed of blanks and tabs and lowercased: "keystroke" types, anything else pastes.
InsertionMethod insertionMethod(const std::string& setting);

// Blocks for the whole insertion: call it from a background queue. No target means the
// application in front now (none at all when a paste sink is given).
Result insert(const std::string& text, const Config& config, TextInserter::Desktop& desktop,
              const std::shared_ptr<Transcriber::Cancellation>& cancellation = nullptr,
              const TextInserter::GenerationCheck& generationIsCurrent = {},
              std::optional<TextInserter::PasteSink> pasteSink = std::nullopt, std::optional<int> targetPID = std::nullopt);

}  // namespace DictationInsertion

// The setup assistant's practice field, while it takes dictations (main thread). The assembly of
// dictation owns the one the program has and gives it to the delivery, the insertion and the
// sticky notes; the setup assistant sets its handler while a practice page shows.
struct SelfDictationTarget {
    std::function<bool(const std::string&)> handler;
    // Whether the field took the text; false while none is armed.
    bool take(const std::string& text) const { return handler && handler(text); }
};

}  // namespace varnoli
