#include "tebrin/Dictation/Insertion/InputSource.h"

#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Foundations/Logger.h"

#include <chrono>
#include <thread>

namespace varnoli::InputSource {
namespace {

void log(LogLevel level, const std::string& message) { appLog().log(level, "dictation: " + message); }

}  // namespace

std::optional<KeyboardLayout>& pendingRestore() {
    static std::optional<KeyboardLayout> pending;
    return pending;
}

std::vector<KeyboardLayout> asciiCandidates(const std::vector<KeyboardLayout>& enabled) {
    // The desktop's first Latin layout, then the plain Latin layout itself; repeats are kept.
    std::vector<KeyboardLayout> candidates;
    for (const KeyboardLayout& layout : enabled)
        if (layout.asciiCapable) {
            candidates.push_back(layout);
            break;
        }
    for (const KeyboardLayout& layout : enabled)
        if (layout.identifier == plainLatinLayout) candidates.push_back(layout);
    return candidates;
}

std::optional<KeyboardLayout> switchToASCII(KeyboardLayouts& layouts) {
    std::optional<KeyboardLayout> current = layouts.current();
    if (!current) {
        log(LogLevel::warn, "cannot read the current keyboard input source — typing as-is");
        return std::nullopt;
    }
    if (current->asciiCapable) return std::nullopt;
    for (const KeyboardLayout& candidate : asciiCandidates(layouts.enabled())) {
        if (layouts.select(candidate.identifier) != 0) continue;
        log(LogLevel::info, "switched input source " + current->identifier + " → " + candidate.identifier + " for typing");
        pendingRestore() = current;
        return current;
    }
    log(LogLevel::warn,
        "no selectable ASCII-capable keyboard layout — typing with the current one; an active IME may mangle the text "
        "(set \"switch_input_source\": false to silence this)");
    return std::nullopt;
}

bool driveRestore(const std::optional<std::string>& target, const RestoreBackend& backend) {
    backend.sleep(50'000);
    if (!target) {
        if (int status = backend.select(); status != 0)
            log(LogLevel::warn, "cannot restore the input source (status " + std::to_string(status) + ")");
        backend.clearPending();
        log(LogLevel::warn, "restored an input source that reports no identifier — not verified");
        return false;
    }
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (int status = backend.select(); status != 0)
            log(LogLevel::warn, "cannot restore input source " + *target + " (status " + std::to_string(status) + ")");
        backend.sleep(30'000);
        if (backend.currentIdentifier() == target) {
            backend.clearPending();
            log(LogLevel::info, "restored input source " + *target + " (attempt " + std::to_string(attempt) + ")");
            return true;
        }
    }
    log(LogLevel::warn, "input source did not come back to " + *target + " after 4 attempts — keyboard may be left on ABC");
    return false;
}

void restore(const KeyboardLayout& layout, KeyboardLayouts& layouts, MainQueue& main) {
    RestoreBackend backend{
        .select = [&] {
            int status = 0;
            TextInserter::onMain(main, [&] { status = layouts.select(layout.identifier); });
            return status;
        },
        .currentIdentifier = [&] {
            std::optional<std::string> identifier;
            TextInserter::onMain(main, [&] {
                if (auto current = layouts.current()) identifier = current->identifier;
            });
            return identifier;
        },
        .sleep = [](uint32_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); },
        .clearPending = [&] { TextInserter::onMain(main, [] { pendingRestore().reset(); }); },
    };
    std::optional<std::string> target;
    if (!layout.identifier.empty()) target = layout.identifier;
    driveRestore(target, backend);
}

bool restorePendingIfNeeded(KeyboardLayouts& layouts, MainQueue& main) {
    std::optional<KeyboardLayout> pending;
    TextInserter::onMain(main, [&] { pending = pendingRestore(); });
    if (!pending) return false;
    log(LogLevel::warn, "quitting mid-typing — restoring the keyboard input source");
    restore(*pending, layouts, main);
    return true;
}

}  // namespace varnoli::InputSource
