#pragma once
#include "tebrin/Dictation/Common/HotkeyCommand.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

class Accessibility;
class Pasteboard;

// The two dictionary commands: add a word, and open the dictionary pane.
enum class DictionaryAction { addWord, openDictionary };

inline constexpr std::array<DictionaryAction, 2> allDictionaryActions = {DictionaryAction::addWord,
                                                                         DictionaryAction::openDictionary};

std::string_view rawValue(DictionaryAction action);  // "addWord", "openDictionary"

namespace DictionaryActions {
// The command with its label ("add_word", "open_dictionary"), title and trigger setting; a
// gesture key or chord stored there reads as "none".
HotkeyCommand command(DictionaryAction action);
}  // namespace DictionaryActions

// Candidate words for the dictionary, from the selection or the clipboard.
namespace DictionaryCapture {

inline constexpr size_t maxCharacters = 200;

// The focused element's selected text in the application with that process id, each question
// waiting at most 0.2 s; none without an answer. A password field is never read.
std::optional<std::string> selectedText(Accessibility& accessibility, std::optional<int> pid);
// One clean line: trimmed, tabs as blanks; empty when blank, several lines or over 200 characters.
std::string sanitize(std::string_view text);
// The clipboard's plain text as a candidate, cleaned; empty when the clipboard marks it concealed
// or transient (a password manager's copy) or it holds a credential.
std::string clipboardText(Pasteboard& pasteboard);
// The selection when it cleans to a word, else the clipboard's candidate.
std::string captureText(const std::optional<std::string>& selected, Pasteboard& pasteboard);

}  // namespace DictionaryCapture
}  // namespace varnoli
