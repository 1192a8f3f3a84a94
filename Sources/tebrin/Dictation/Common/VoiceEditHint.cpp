/*
 * Cuts a short recognition hint from the text around a marked selection, keeps one such hint for
 * the process behind a mutex, and joins a hint to a vocabulary prompt. Lengths are counted in
 * user-perceived characters, so no cut falls inside one.
 */
#include "tebrin/Dictation/Common/VoiceEditHint.h"

#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Text.h"

#include <mutex>
#include <string_view>

namespace varnoli::VoiceEdit {

namespace {

constexpr size_t hintCharacters = 80;

std::mutex& hintLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::string>& slot() {
    static std::optional<std::string> hint;
    return hint;
}

// The text with every occurrence of the selection taken out, when the selection is longer than one
// character (a single character would tear words apart).
std::string withoutSelection(std::string text, const std::string& selection) {
    // Counting stops at two, which is enough to decide. An empty selection leaves here too; the
    // loop below would never end on it, because an empty match erases nothing.
    if (Graphemes::ends(selection, 2).size() < 2) return text;
    // The search goes on from the place of the erasure, so a match that starts earlier, formed by
    // the joined ends, is left alone.
    for (size_t at = text.find(selection); at != std::string::npos; at = text.find(selection, at))
        text.erase(at, selection.size());
    return text;
}

std::string lastCharacters(const std::string& text, size_t count) {
    std::vector<size_t> ends = Graphemes::ends(text);
    if (ends.size() <= count) return text;
    // Each entry is the offset where a character ends. With 100 characters and a count of 80 the
    // cut is at ends[19], the end of the 20th, which leaves the last 80.
    return text.substr(ends[ends.size() - count - 1]);
}

std::string firstCharacters(const std::string& text, size_t count) {
    std::vector<size_t> ends = Graphemes::ends(text, count);
    return ends.size() < count ? text : text.substr(0, ends.back());
}

}  // namespace

std::optional<std::string> storedHint() {
    std::lock_guard guard(hintLock());
    // The copy is made while the guard is still held, so the caller never shares the slot's
    // string.
    return slot();
}

void setStoredHint(std::optional<std::string> hint) {
    std::lock_guard guard(hintLock());
    slot() = std::move(hint);
}

std::string hint(const std::optional<std::string>& context, const std::string& selection) {
    if (!context || context->empty()) return selection;
    const std::string_view open = "⟦", close = "⟧";
    size_t opening = context->find(open);
    if (opening == std::string::npos) return selection;
    size_t closing = context->find(close, opening + open.size());
    if (closing == std::string::npos) return selection;

    std::string before = withoutSelection(context->substr(0, opening), selection);
    // White space alone before the marks does not count as context, and the text after them is
    // used instead.
    if (!trimmed(before).empty()) return lastCharacters(before, hintCharacters);
    std::string after = withoutSelection(context->substr(closing + close.size()), selection);
    return firstCharacters(after, hintCharacters);
}

std::optional<std::string> whisperPrompt(const std::optional<std::string>& hint,
                                         const std::optional<std::string>& vocabulary) {
    // An empty string counts as absent on either side, so the joining mark never stands at an end
    // of the prompt. Vocabulary "A" and hint "B" give "A、B".
    bool hasHint = hint && !hint->empty();
    bool hasVocabulary = vocabulary && !vocabulary->empty();
    if (hasHint && hasVocabulary) return *vocabulary + "、" + *hint;
    if (hasHint) return hint;
    return vocabulary;
}

}  // namespace varnoli::VoiceEdit
