#pragma once
#include <optional>
#include <string>

// The recognition hint of a voice-edit instruction: the words around the selection, so that a word
// spoken again is heard as a word that fits there. One slot for the whole process, written when an
// edit is armed and cleared when it is disarmed or applied, read by the recognisers.
namespace varnoli::VoiceEdit {

// The hint of the instruction now being recorded; none when no voice edit is armed. Each call takes
// the slot's lock for that one read or write only.
std::optional<std::string> storedHint();
void setStoredHint(std::optional<std::string> hint);

// The hint cut from the marked context (up to 300 characters, "⟦", the selection, "⟧", up to 300
// characters): the last 80 characters before the marks without the selection in them, else the
// first 80 after; the selection itself when there is no usable context.
std::string hint(const std::optional<std::string>& context, const std::string& selection);
// The whisper prompt with the hint joined to the vocabulary prompt.
std::optional<std::string> whisperPrompt(const std::optional<std::string>& hint,
                                         const std::optional<std::string>& vocabulary);

}  // namespace varnoli::VoiceEdit
