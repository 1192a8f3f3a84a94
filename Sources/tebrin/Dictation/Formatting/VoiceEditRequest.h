#pragma once
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {
class Readings;
}

// The voice edit's conversation with the model: the fixed system prompt, the tagged user message,
// and the rules that pull the answer out of a reply and refuse or trim an answer that cannot be
// typed over the selection. Counts are in user-perceived characters.
namespace varnoli::VoiceEdit {

// The system prompt of every voice-edit request, before the misreading-fix and spoken-punctuation
// blocks.
const std::string& systemPrompt();

// What one request says about the spot: the instruction as heard, the selection as captured, the
// marked context (up to 300 characters each side, the selection between "⟦" and "⟧"), the words
// ruled out, the answer of this edit already ruled out, the word first selected at this spot, the
// reading the model shortened, and the words it must spell exactly as given.
struct MessageParts {
    std::string instruction;
    std::string selection;
    std::optional<std::string> context;
    std::vector<std::string> rejected;
    std::optional<std::string> previous;
    std::optional<std::string> original;
    std::optional<std::string> droppedReading;
    std::vector<std::string> literalWords;
};
std::string message(const MessageParts& parts, Readings& readings);

// The selection (when it is word-sized) and the rejected words, each once, in order.
std::vector<std::string> ruledOut(const std::string& selection, const std::vector<std::string>& rejected);
// The user said the selected text again, as it is written.
bool isSameWordAgain(const std::string& instruction, const std::string& selection);

// The answer of a reply: inside the answer tags, else the reply without its reading and candidate
// blocks; none when nothing is left.
std::optional<std::string> answer(const std::string& reply);
// The trimmed text inside the first pair of the named tags; none when missing or blank.
std::optional<std::string> tagged(const std::string& name, const std::string& reply);
// The text trimmed and out of a code fence; none when empty.
std::optional<std::string> cleaned(const std::string& text);

// Why the answer cannot be typed (written-out escapes, the instruction carried into it); none when
// it may be.
std::optional<std::string> brokenAnswer(const std::string& answer, const std::string& instruction,
                                        const std::string& selection);
// Whether a comparable instruction reads as a command about the text.
bool readsAsCommand(const std::string& comparableInstruction);
// Lower-cased, without blanks, line breaks and the usual sentence marks and quotes.
std::string instructionComparable(std::string_view text);

// The answer without what it repeated of the text around the selection; none when it rewrote that
// text or nothing is left.
std::optional<std::string> containment(const std::string& answer, const std::optional<std::string>& context,
                                       const std::string& selection);
// How many characters at the answer's start repeat the end of `before` (1, or 2 after a longer
// text, do not count, nor what the selection itself begins with).
size_t overlap(const std::string& answer, const std::string& before, const std::string& selection);
size_t commonPrefixCount(const std::string& a, const std::string& b);
size_t commonSuffixCount(const std::string& a, const std::string& b);

}  // namespace varnoli::VoiceEdit
