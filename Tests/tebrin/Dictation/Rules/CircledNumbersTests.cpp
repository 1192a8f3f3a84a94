/*
 * Checks how spoken circled numbers such as 丸1, まるいち or 0102 become ① and ②, and which evidence
 * allows the change. The tables hand mend a dictated text and a callback that yields the screen's
 * text, then compare the mended text, the count and the source named in seenIn. The callback
 * counts its calls, so the tests also pin down when the screen may be read at all. Long and oddly
 * broken inputs follow at the end.
 */
#include "tebrin/Dictation/Rules/CircledNumbers.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The callback captures this, so the Screen must outlive the mend call that uses it, and calls is
// counted on this very object and not on a copy.
struct Screen {
    std::optional<std::string> text;
    int calls = 0;
    CircledNumbers::Context context() {
        return [this] {
            ++calls;
            return text;
        };
    }
};

TEST(CircledNumbers, ListNumbersBesideACircledNumberOnScreen) {
    struct Case {
        std::string text, expected;
    };
    // On screen evidence alone a single number stays as it is: a list or run is needed. A 0 can be
    // a 丸 heard as a digit, so 丸10203 is read as 丸1, 02, 03 and gives ①②③. Without a leading 丸,
    // 10203 still converts but 102 stays a plain number. A following 号 or くん, or 電話 or 内線 in
    // front, keeps the text unchanged.
    const Case cases[] = {
        {"丸1、丸2", "①、②"},
        {"丸 3、丸4", "③、④"},
        {"丸 3と丸4", "丸 3と丸4"},
        {"丸1 丸2", "① ②"},
        {"丸102", "①②"},
        {"丸10203", "①②③"},
        {"丸1 02", "①②"},
        {"丸123", "丸123"},
        {"丸21、丸22", "丸21、丸22"},
        {"丸1丸2", "丸1丸2"},
        {"丸3号、丸4号", "丸3号、丸4号"},
        {"0102", "①②"},
        {"10203", "①②③"},
        {"102", "102"},
        {"01", "01"},
        {"0102号", "0102号"},
        {"3-0102", "3-0102"},
        {"まるいち、まるにを", "①、②を"},
        {"まるいちまるにです", "①②です"},
        {"まるいちまるにくん", "まるいちまるにくん"},
        {"3まるいちまるに", "3まるいちまるに"},
        {"丸ごと丸ごと", "丸ごと丸ごと"},
        {"まるじゅういち", "まるじゅういち"},
        {"まるいち、まるに", "①、②"},
        {"電話は0102", "電話は0102"},
        {"内線まるいちまるに", "内線まるいちまるに"},
    };
    for (const Case& c : cases) {
        Screen screen{"③ 確認"};
        auto result = CircledNumbers::mend(c.text, screen.context());
        EXPECT_EQ(result.text, c.expected) << c.text;
        const bool changed = c.expected != c.text;
        EXPECT_EQ(result.seenIn, changed ? std::optional<std::string>("screen") : std::nullopt) << c.text;
        // Calls are checked on changed rows only, since an unchanged text may still have led to a
        // look at the screen, as the next test shows.
        if (changed) {
            EXPECT_EQ(screen.calls, 1) << c.text;
        }
    }
}

TEST(CircledNumbers, TheScreenIsAskedOnlyWhenTheDictationHoldsNoneAndSomethingChanged) {
    // With no screen text there is no evidence: the callback is asked once, and the candidates
    // stay as dictated.
    Screen none{std::nullopt};
    auto result = CircledNumbers::mend("丸1、丸2", none.context());
    EXPECT_EQ(result.text, "丸1、丸2");
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(none.calls, 1);

    // A plain "1." on the screen is not a circled number and allows nothing.
    Screen plain{"1. 確認"};
    EXPECT_EQ(CircledNumbers::mend("丸1、丸2", plain.context()).text, "丸1、丸2");

    Screen unused{"①"};
    EXPECT_EQ(CircledNumbers::mend("普通の文です", unused.context()).count, 0);
    EXPECT_EQ(unused.calls, 0);

    // A circled number in the dictation allows singles and needs no screen.
    const std::pair<std::string, std::string> inDictation[] = {
        {"①と丸2", "①と②"}, {"①丸1丸2", "①①丸2"}, {"①、まるに", "①、②"}, {"①の0102", "①の①②"}};
    // In ①丸1丸2 the last 丸 directly follows a digit and so starts no number, which leaves ①①丸2.
    for (const auto& [text, expected] : inDictation) {
        Screen screen{"③"};
        auto mended = CircledNumbers::mend(text, screen.context());
        EXPECT_EQ(mended.text, expected) << text;
        EXPECT_EQ(mended.seenIn, "dictation") << text;
        EXPECT_EQ(screen.calls, 0) << text;
    }
    // The temporary Screen lives until the end of this full expression, so the pointer in its
    // callback is still valid while mend runs.
    auto counted = CircledNumbers::mend("まるいち、まるに、まるさん", Screen{"⑳"}.context());
    EXPECT_EQ(counted.count, 3);
}

TEST(CircledNumbers, LongAndOddTextsComeBackWhole) {
    std::string digits(200000, '0');
    digits[0] = '1';
    Screen screen{"①"};
    EXPECT_EQ(CircledNumbers::mend(digits, screen.context()).text, digits);
    std::string maru, kana;
    for (int i = 0; i < 20000; ++i) {
        maru += "丸1";
        kana += "まるいち";
    }
    EXPECT_EQ(CircledNumbers::mend(maru, screen.context()).count, 0) << "each 丸 after a digit starts nothing";
    // One くん at the very end holds back the whole run of 20000 numbers; the same run without it
    // converts completely.
    EXPECT_EQ(CircledNumbers::mend(kana + "くん", screen.context()).text, kana + "くん");
    EXPECT_EQ(CircledNumbers::mend(kana, screen.context()).count, 20000);
    // A line break between 丸 and its digit separates them, unlike the plain space in 丸 3.
    EXPECT_EQ(CircledNumbers::mend("丸\r\n1、丸", screen.context()).text, "丸\r\n1、丸");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
