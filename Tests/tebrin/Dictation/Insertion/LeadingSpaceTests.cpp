/*
 * Checks when dictated text gets a space in front, first as a pure rule and then together with the
 * reading of the caret. The rule looks at the start of the text and at what stands before the
 * caret. The second test passes in a scripted reader, which shows that the caret is read only when
 * the text could need a space, and that each reading leaves one log line with its outcome and
 * time.
 */
#include "Platform/fake/FakeClock.h"
#include "tebrin/Dictation/Insertion/LeadingSpace.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Before = LeadingSpace::Before;

// Takes a string because one visible character can span several code points, such as e with a
// combining accent.
Before after(std::string character) { return {Before::Kind::character, std::move(character)}; }

TEST(LeadingSpace, ASpaceGoesInFrontOnlyWhereTheWordsWouldRunTogether) {
    struct Case {
        std::string text;
        Before before;
        std::string expected;
    };
    // Both sides must call for a space. "Hello" gets one after "d" or ".", but none after an
    // opening bracket, a full-width mark or an unread caret. Text that starts with punctuation, a
    // digit, a space or kana stays as it is, while "(Latin)" gets one because a word follows its
    // bracket.
    const std::vector<Case> cases = {
        {"Hello", after("d"), " Hello"},
        {"Hello", after(" "), "Hello"},
        {"Hello", after("\n"), "Hello"},
        {"Hello", {Before::Kind::startOfField, ""}, "Hello"},
        {"Hello", {Before::Kind::unread, ""}, "Hello"},
        {"Hello", after("("), "Hello"},
        {"Hello", after("/"), "Hello"},
        {"Hello", after("#"), "Hello"},
        {"Hello", after("'"), "Hello"},
        {"Hello", after("."), " Hello"},
        {"Hello", after("!"), " Hello"},
        {"Hello", after("。"), "Hello"},
        {"Hello", after("）"), "Hello"},
        {"Hello", after("3"), " Hello"},
        {"Hello", after("３"), "Hello"},
        {"Hello", after("字"), "Hello"},
        {"Hello", after("あ"), "Hello"},
        {"Hello", after("é"), " Hello"},
        {"Hello", after("e\xCC\x81"), " Hello"},  // e and a combining accent: one character
        {"Привет", after("ь"), " Привет"},
        {", and then", after("d"), ", and then"},
        {"… so", after("d"), "… so"},
        {"(Latin) first", after("d"), " (Latin) first"},
        {" Hello", after("d"), " Hello"},
        {"こんにちは", after("d"), "こんにちは"},
        {"123", after("d"), "123"},
        {"", after("d"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingSpace::applied(c.text, c.before), c.expected) << c.text << " after " << c.before.character;
}

TEST(LeadingSpace, PreparingReadsTheCaretOnlyForSpacedScriptsAndLogsWhatItDid) {
    FakeClock clock;
    struct Case {
        std::string text;
        CaretText::Result reading;
        std::string expected;
        std::optional<std::string> line;  // the log line's status; none: nothing read, nothing logged
    };
    using Kind = CaretText::Reading::Kind;
    // The last character read decides: "ld" ends in a letter, so a space is added, while "( "
    // already ends in one. An empty text counts as not read, unlike a known start of the field.
    const std::vector<Case> cases = {
        {"Hello", {{Kind::text, "ld"}, "read"}, " Hello", "added"},
        {"Hello", {{Kind::text, "( "}, "read"}, "Hello", "not added"},
        {"Hello", {{Kind::text, ""}, "read"}, "Hello", "not read (no text before the caret)"},
        {"Hello", {{Kind::startOfField, ""}, "start of field"}, "Hello", "not added (start of field)"},
        {"Hello", {{Kind::unavailable, ""}, "password field"}, "Hello", "not read (password field)"},
        {"こんにちは", {{Kind::text, "ld"}, "read"}, "こんにちは", std::nullopt},
        {"42", {{Kind::text, "ld"}, "read"}, "42", std::nullopt},
    };
    for (const Case& c : cases) {
        int reads = 0;
        // The log line is looked for on stderr, so the capture must begin before the call that
        // writes it.
        testing::internal::CaptureStderr();
        const std::string out = LeadingSpace::prepared(
            c.text,
            [&](int64_t units, double budget) {
                ++reads;
                // Two units are enough for one character outside the basic plane, which takes a
                // surrogate pair.
                EXPECT_EQ(units, 2);
                EXPECT_EQ(budget, 0.05);
                // The reader moves the clock itself, so 0.0125 s must appear as exactly 12.5 ms in
                // the log.
                clock.advance(0.0125);
                return c.reading;
            },
            clock);
        // Flushed before the capture ends, or a line still waiting in the logger would be missed.
        appLog().flush();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.expected) << c.text;
        // A case without a log line must not have called the reader at all.
        EXPECT_EQ(reads, c.line ? 1 : 0) << c.text;
        if (c.line)
            EXPECT_NE(logged.find("[INFO] leading space: " + *c.line + " in 12.5 ms\n"), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("leading space"), std::string::npos) << logged;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
