#include "tebrin/Dictation/Formatting/VoiceEditCapture.h"

#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"
#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/TranscriptAction.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/PasteboardWatcher.h"

#include <unicode/unistr.h>

#include <set>
#include <unistd.h>

namespace varnoli::VoiceEdit {
namespace {

constexpr double retrySeconds = 120;
constexpr size_t retryWordLimit = 20;
constexpr size_t contextCharacters = 300;
constexpr double copyWait = 0.5, copyStep = 0.02;

size_t charactersOf(const std::string& text) { return Graphemes::ends(text).size(); }

std::string utf8Of(const icu::UnicodeString& units) {
    std::string text;
    units.toUTF8String(text);
    return text;
}


}  // namespace

bool Retry::continues(const std::string& selection, double now) const {
    if (!lastAnswer || now - at > retrySeconds) return false;
    const std::string answer = comparable(*lastAnswer), selected = comparable(selection);
    if (answer.empty()) return false;
    if (selected == answer) return true;
    return selected.find(answer) != std::string::npos && charactersOf(selected) <= charactersOf(answer) + 2;
}

void Retry::record(const std::string& selection, const std::string& answer, double now) {
    if (charactersOf(selection) > retryWordLimit || charactersOf(answer) > retryWordLimit) {
        *this = Retry{};
        return;
    }
    std::vector<std::string> words = continues(selection, now) ? tried : std::vector<std::string>{};
    words.push_back(selection);
    tried = unique(words);
    lastAnswer = answer;
    at = now;
}

bool focusedElementIsEditable(Accessibility& accessibility, std::optional<int> pid) {
    if (!accessibility.available()) return false;
    int error = 0;
    const std::optional<AccessibleFocus> focus = accessibility.focusedElement(pid, 0.2, error);
    if (!focus || focus->password) return false;
    static const std::set<std::string, std::less<>> editableRoles{"entry", "text", "combo box"};
    return editableRoles.contains(focus->role) || focus->editable;
}

std::optional<Captured> captureSelection(Desk& desk, std::optional<int> pid) {
    TranscriptActions::waitForModifierRelease(desk.keyboard, desk.clock, desk.pause);
    const std::optional<std::string> read = DictionaryCapture::selectedText(desk.accessibility, pid);
    if (read && !trimmed(*read).empty()) {
        logInfo("voice edit: selection read through Accessibility (" + std::to_string(InsertionText::characterCount(*read)) + " chars)");
        return Captured{*read, true};
    }
    const std::optional<std::string> copied = copySelection(desk);
    if (!copied) {
        logInfo("voice edit: no selection");
        return std::nullopt;
    }
    logInfo("voice edit: selection read by Ctrl+C (" + std::to_string(InsertionText::characterCount(*copied)) + " chars)");
    return Captured{*copied, false};
}

std::optional<std::string> copySelection(Desk& desk) {
    int64_t noted = 0;
    TextInserter::ClipboardSnapshot snapshot;
    TextInserter::onMain(desk.main, [&] {
        noted = desk.pasteboard.changeCount();
        snapshot = TextInserter::snapshot(desk.pasteboard);
        // The copy is ours before the clipboard history can see it: its selection is not a copy
        // the user made.
        PasteboardWatcher::noteNextOwnWrite(desk.pasteboard, PasteboardWatcher::OwnWrite::restore);
    });
    if (!TextInserter::postCommandC(desk.keys)) return std::nullopt;
    const double deadline = desk.clock.uptime() + copyWait;
    std::optional<std::string> copied;
    bool changed = false;
    while (!changed && desk.clock.uptime() < deadline) {
        if (desk.pause) desk.pause(copyStep);
        else usleep(useconds_t(copyStep * 1e6));
        TextInserter::onMain(desk.main, [&] {
            changed = desk.pasteboard.changeCount() != noted;
            if (changed) copied = desk.pasteboard.string();
        });
    }
    if (!changed) return std::nullopt;
    TextInserter::onMain(desk.main, [&] { TextInserter::restore(snapshot, desk.pasteboard); });
    if (!copied || trimmed(*copied).empty()) return std::nullopt;
    return copied;
}

std::optional<std::string> surroundingText(Accessibility& accessibility, std::optional<int> pid, const std::string& selection) {
    if (!accessibility.available()) return std::nullopt;
    int error = 0;
    const std::optional<AccessibleFocus> focus = accessibility.focusedElement(pid, 0.2, error);
    if (!focus || focus->password) return std::nullopt;
    const AccessibleText text = accessibility.readText(*focus);
    if (!text.value || charactersOf(selection) >= charactersOf(*text.value)) return std::nullopt;
    return markedContext(*text.value, selection, accessibility.selectedRange(*focus));
}

std::optional<std::string> markedContext(const std::string& value, const std::string& selection,
                                         std::optional<AccessibleRange> range) {
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(value);
    const icu::UnicodeString selected = icu::UnicodeString::fromUTF8(selection);
    int64_t location = -1, length = 0;
    if (range && range->location >= 0 && range->length >= 0 && range->location + range->length <= units.length()) {
        location = range->location;
        length = range->length;
    } else {
        location = units.indexOf(selected);
        length = selected.length();
    }
    if (location < 0 || length == 0) return std::nullopt;
    const std::string before = utf8Of(units.tempSubString(0, int32_t(location)));
    const std::string inside = utf8Of(units.tempSubString(int32_t(location), int32_t(length)));
    const std::string after = utf8Of(units.tempSubString(int32_t(location + length)));
    const std::vector<size_t> beforeEnds = Graphemes::ends(before);
    const size_t cut = beforeEnds.size() > contextCharacters ? beforeEnds[beforeEnds.size() - contextCharacters - 1] : 0;
    const std::vector<size_t> afterEnds = Graphemes::ends(after, contextCharacters);
    const size_t kept = afterEnds.empty() ? 0 : afterEnds.back();
    return before.substr(cut) + "⟦" + inside + "⟧" + after.substr(0, kept);
}

}  // namespace varnoli::VoiceEdit
