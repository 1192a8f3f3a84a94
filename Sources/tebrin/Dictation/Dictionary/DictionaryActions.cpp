/*
 * Supplies the text a new dictionary word starts from and maps each dictionary action to its
 * hotkey command. Captured text passes through sanitize, which keeps a single short line or
 * returns an empty string; captureText tries the selection first and the clipboard second. An
 * empty result therefore means there is nothing to offer, whatever the cause.
 */
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"

#include "Platform/Accessibility.h"
#include "Platform/Pasteboard.h"
#include "TebrinAPI/API/SecretPatterns.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

bool isLineBreakCharacter(std::string_view character) {
    const std::optional<char32_t> c = RuleText::firstScalar(character);
    return c && ((*c >= 0x0A && *c <= 0x0D) || *c == 0x85 || *c == 0x2028 || *c == 0x2029);
}

}  // namespace

std::string_view rawValue(DictionaryAction action) {
    return action == DictionaryAction::addWord ? "addWord" : "openDictionary";
}

HotkeyCommand DictionaryActions::command(DictionaryAction action) {
    return *HotkeyCommands::named(action == DictionaryAction::addWord ? "add_word" : "open_dictionary");
}

// None means that no selection could be read or that the field takes a password; an empty string
// means a caret with nothing selected. The password check has to stay ahead of the reads.
std::optional<std::string> DictionaryCapture::selectedText(Accessibility& accessibility, std::optional<int> pid) {
    if (!accessibility.available()) return std::nullopt;
    int error = 0;
    std::optional<AccessibleFocus> focus = accessibility.focusedElement(pid, 0.2, error);
    if (!focus || focus->password) return std::nullopt;
    std::optional<AccessibleRange> range = accessibility.selectedRange(*focus);
    if (!range) return std::nullopt;
    if (range->length == 0) return std::string();
    return accessibility.textInRange(*focus, *range);
}

std::string DictionaryCapture::sanitize(std::string_view text) {
    std::string line = trimmed(text);
    if (line.empty()) return "";
    SplitText characters(line);
    // Text that is too long after trimming, or spans several lines, is dropped whole rather than
    // cut to a fragment.
    if (characters.size() > maxCharacters) return "";
    for (size_t i = 0; i < characters.size(); ++i)
        if (isLineBreakCharacter(characters.written(i))) return "";
    std::replace(line.begin(), line.end(), '\t', ' ');
    return line;
}

std::string DictionaryCapture::clipboardText(Pasteboard& pasteboard) {
    // What a password manager copied is never offered as a word, nor anything that looks like a
    // credential.
    const std::vector<std::string> types = pasteboard.types();
    // The markers are checked before the contents are asked for, so a marked clipboard's text is
    // never fetched.
    for (const char* marker : {pasteboard_type::concealed, pasteboard_type::transient})
        if (std::find(types.begin(), types.end(), marker) != types.end()) return "";
    const std::string candidate = sanitize(pasteboard.string().value_or(""));
    if (candidate.empty() || SecretPatterns::kind(candidate)) return "";
    return candidate;
}

std::string DictionaryCapture::captureText(const std::optional<std::string>& selected, Pasteboard& pasteboard) {
    if (selected) {
        std::string word = sanitize(*selected);
        if (!word.empty()) return word;
    }
    return clipboardText(pasteboard);
}

}  // namespace varnoli
