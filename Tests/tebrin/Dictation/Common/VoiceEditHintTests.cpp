/*
 * Covers the hint that voice editing gives to speech recognition: cutting it from the text around
 * a marked selection, joining it to the vocabulary as a prompt, and keeping it in a single shared
 * slot.
 */
#include "tebrin/Dictation/Common/VoiceEditHint.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The text before the mark is preferred, with the selection's own occurrences removed: 会議の議事録を
// loses 議事録 and leaves 会議のを. If that is blank, the text after the mark serves. Without a properly
// ordered pair of marks the selection itself is the hint.
TEST(VoiceEditHint, HintIsTheTextAroundTheSelection) {
    struct Case {
        std::optional<std::string> context;
        std::string selection, hint;
    };
    // Longer than the 80 characters a hint may have, so the cut shows.
    const std::string longBefore = std::string(100, 'b');
    const Case cases[] = {
        {"会議の議事録を⟦議事録⟧にまとめる", "議事録", "会議のを"},
        {"aXb⟦X⟧c", "X", "aXb"},                        // one character is not removed
        {" 議事録 \n⟦議事録⟧の後ろ", "議事録", "の後ろ"},  // blank before: the text after
        {longBefore + "⟦s⟧", "s", std::string(80, 'b')},
        {"⟦sel⟧" + std::string(90, 'a'), "sel", std::string(80, 'a')},
        {"no marks here", "sel", "sel"},
        {"only ⟦ an opening", "sel", "sel"},
        {"closing first ⟧ then ⟦", "sel", "sel"},
        {"", "sel", "sel"},
        {std::nullopt, "sel", "sel"},
    };
    for (const Case& c : cases) EXPECT_EQ(VoiceEdit::hint(c.context, c.selection), c.hint) << c.context.value_or("(none)");
}

TEST(VoiceEditHint, WhisperPromptJoinsTheHintToTheVocabulary) {
    // The vocabulary comes first and the hint last, joined by the same 、 that separates the words.
    EXPECT_EQ(VoiceEdit::whisperPrompt("hint", "a、b"), "a、b、hint");
    EXPECT_EQ(VoiceEdit::whisperPrompt("hint", std::nullopt), "hint");
    // An empty vocabulary adds no separator.
    EXPECT_EQ(VoiceEdit::whisperPrompt("hint", ""), "hint");
    EXPECT_EQ(VoiceEdit::whisperPrompt("", "a"), "a");
    EXPECT_EQ(VoiceEdit::whisperPrompt(std::nullopt, std::nullopt), std::nullopt);
    // With no hint the vocabulary passes through as it is, so empty and absent stay distinct.
    EXPECT_EQ(VoiceEdit::whisperPrompt(std::nullopt, ""), "");
}

TEST(VoiceEditHint, TheSlotHoldsOneHintUntilCleared) {
    // The slot outlives a single test, so this holds only if earlier tests left it empty; the last
    // lines clear it again.
    EXPECT_EQ(VoiceEdit::storedHint(), std::nullopt);
    VoiceEdit::setStoredHint("first");
    VoiceEdit::setStoredHint("second");
    EXPECT_EQ(VoiceEdit::storedHint(), "second");
    VoiceEdit::setStoredHint(std::nullopt);
    EXPECT_EQ(VoiceEdit::storedHint(), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
