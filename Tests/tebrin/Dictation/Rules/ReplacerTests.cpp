#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/ReplacerCache.h"

#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Rules = std::vector<Replacer::Rule>;

TEST(Replacer, AppliesTheDictionaryAsWrittenAndStandingAloneAfterFolding) {
    struct Case {
        Rules rules;
        std::string text, expected;
    };
    const Rules ubuntu = {{"ウブントゥ", "Ubuntu"}};
    const Rules slack = {{"スラック", "Slack"}, {"スラックス", "スラックス"}};
    const Case cases[] = {
        {{}, "ウブントゥ", "ウブントゥ"},
        {{{"", "x"}}, "ウブントゥ", "ウブントゥ"},
        {ubuntu, "", ""},
        // An exact spelling is replaced wherever it stands, inside a longer word too.
        {ubuntu, "ウブントゥサーバー", "Ubuntuサーバー"},
        {{{"UseEffect", "useEffect"}}, "UseEffects", "useEffects"},
        {{{"UseEffect", "useEffect"}}, "useeffect", "useeffect"},
        // The longest pattern wins and its result is not looked at again.
        {slack, "スラックスを買う", "スラックスを買う"},
        {slack, "スラックで送る", "Slackで送る"},
        {{{"A", "B"}, {"B", "C"}}, "A", "B"},
        // A hiragana hearing of a katakana row stands alone only between its particles.
        {ubuntu, "私はうぶんとぅを使う", "私はUbuntuを使う"},
        {ubuntu, "これはうぶんとぅを使う", "これはうぶんとぅを使う"},
        {ubuntu, "うぶんとぅだ", "うぶんとぅだ"},
        {ubuntu, "うぶんとぅ。", "Ubuntu。"},
        {ubuntu, "うぶんとぅのサーバーを使いますかハテナ", "Ubuntuのサーバーを使いますかハテナ"},
        {ubuntu, "うぶんとぅさんに", "Ubuntuさんに"},
        {ubuntu, "うぶんとぅが", "Ubuntuが"},  // a particle that ends the transcript
        // A particle counts only after a word: one standing alone at the start has nothing in front.
        {ubuntu, "はうぶんとぅを使う", "はうぶんとぅを使う"},
        {ubuntu, "からうぶんとぅを使う", "からうぶんとぅを使う"},
        {ubuntu, "AはうぶんとぅをB", "AはUbuntuをB"},
        {ubuntu, "2からうぶんとぅ", "2からUbuntu"},
        {{{"すらっく", "Slack"}}, "スラック。", "Slack。"},
        {{{"すらっく", "Slack"}}, "スラックス", "スラックス"},
        {{{"すらっく", "Slack"}}, "ニュースラック", "ニュースラック"},
        // A replacement just before a folded match is the text it stands beside.
        {{{"ギット", "Git"}, {"はぶ", "Hub"}}, "ギットハブ", "GitHub"},
        {{{"x", ""}}, "axbx", "ab"},
        {{{"ウブントゥ", ""}}, "ウブントゥを使う", "を使う"},
        // CR LF is one character and matches neither CR nor LF.
        {{{"\n", "LF"}}, "a\r\nb\nc", "a\r\nbLFc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Replacer(c.rules).apply(c.text), c.expected) << c.text;
}

TEST(Replacer, RulesFoldingAlikeAreTriedInTheOrderGiven) {
    // The first rule only matches after folding and does not stand alone ("は" follows hiragana);
    // the second, spelled exactly as heard, still applies.
    const Replacer replacer({{"ウブントゥ", "first"}, {"うぶんとぅ", "second"}});
    EXPECT_EQ(replacer.apply("これはうぶんとぅを"), "これはsecondを");
    EXPECT_EQ(replacer.apply("ウブントゥ"), "first");
    EXPECT_EQ(replacer.ruleCount(), 2u);
}

// A replacer kept between dictations always runs the rules it is given now: an edited dictionary
// takes effect at once, going back to the earlier rows as well, and each language keeps its own.
TEST(Replacer, KeptReplacersFollowTheirLanguagesRules) {
    ReplacerCache replacers;
    const Rules first = {{"ウブントゥ", "Ubuntu"}}, edited = {{"ウブントゥ", "UBUNTU"}, {"デビアン", "Debian"}};
    const Rules english = {{"colour", "color"}};
    struct Step {
        std::string language;
        const Rules& rules;
        std::string expected;
    };
    const Step steps[] = {
        {"ja", first, "Ubuntuとデビアン"},        {"ja", first, "Ubuntuとデビアン"},
        {"en", english, "ウブントゥとデビアン"},  {"ja", edited, "UBUNTUとDebian"},
        {"ja", first, "Ubuntuとデビアン"},        {"en", english, "ウブントゥとデビアン"},
        {"ja", {}, "ウブントゥとデビアン"},
    };
    for (const Step& step : steps) {
        const Replacer replacer = replacers.replacer(step.language, step.rules);
        EXPECT_EQ(replacer.apply("ウブントゥとデビアン"), step.expected) << step.language;
        EXPECT_EQ(replacer.ruleCount(), step.rules.size());
    }
    EXPECT_EQ(replacers.replacer("en", english).apply("the colour"), "the color");
}

TEST(Replacer, BadRulesAndHugeTextsAreHandledInTime) {
    Rules rules;
    for (int i = 0; i < 20000; ++i) rules.push_back({"ワード" + std::to_string(i) + "ン", "W" + std::to_string(i)});
    rules.push_back({"", "nothing"});
    rules.push_back({"", ""});
    rules.push_back({"\u0301", "accent"});                   // a lone combining mark
    rules.push_back({"👩\u200D💻", "coder"});                 // an emoji sequence
    rules.push_back({"カ\u3099", "decomposed"});             // ガ written with a separate mark
    const Replacer replacer(rules);
    EXPECT_EQ(replacer.ruleCount(), 20005u);
    EXPECT_EQ(replacer.apply("ワード19999ン と ワード7ン"), "W19999 と W7");
    EXPECT_EQ(replacer.apply("私は👩\u200D💻です"), "私はcoderです");
    EXPECT_EQ(replacer.apply("\u0301x"), "accentx");
    EXPECT_EQ(replacer.apply("e\u0301"), "e\u0301") << "a mark inside a character is not a character";
    EXPECT_EQ(replacer.apply("カ\u3099です"), "decomposedです");
    std::string huge;
    for (int i = 0; i < 20000; ++i) huge += "ワード12ンはいい。\r\n";
    const std::string replaced = replacer.apply(huge);
    EXPECT_EQ(SplitText(replaced).size(), SplitText(huge).size() - 20000 * 3);
    const std::string start = "W12はいい。\r\nW12";
    EXPECT_EQ(replaced.substr(0, start.size()), start);
}

// Patterns overlapping in the text: a longer one that fails partway leaves the shorter ones that
// start inside it, and one that holds only after folding leaves the exact spelling it contains.
TEST(Replacer, PatternsOverlappingInTheTextAreEachFoundWhereTheyStart) {
    struct Case {
        Rules rules;
        std::string text, expected;
    };
    const Case cases[] = {
        {{{"abcd", "1"}, {"bc", "2"}}, "abce", "a2e"},
        {{{"abcd", "1"}, {"bc", "2"}}, "abcbcd", "a22d"},
        {{{"abab", "1"}, {"bab", "2"}, {"b", "3"}}, "ababab", "1a3"},
        {{{"abab", "1"}, {"bab", "2"}, {"b", "3"}}, "abac", "a3ac"},
        {{{"aab", "1"}, {"ab", "2"}}, "aaab", "a1"},
        {{{"ab", "1"}, {"aab", "2"}, {"c", "3"}}, "aacab", "aa31"},
        // Katakana that does not stand alone gives way to the exact spelling inside it.
        {{{"ウブントゥ", "1"}, {"ぶん", "2"}}, "これはうぶんとぅを", "これはう2とぅを"},
        {{{"ウブントゥ", "1"}, {"うぶ", "2"}}, "これはうぶんとぅを", "これは2んとぅを"},
        {{{"ウブントゥ", "1"}, {"ブン", "2"}}, "これはうぶんとぅを", "これはうぶんとぅを"},
    };
    for (const Case& c : cases) EXPECT_EQ(Replacer(c.rules).apply(c.text), c.expected) << c.text;
}

// A very long rule that nearly matches everywhere, over a long text: the text is read once, not
// once from every position.
TEST(Replacer, AVeryLongRuleOverALongTextIsAppliedInOnePass) {
    const std::string open(16000, '['), text = std::string(200000, '[') + "]";
    const Replacer replacer({{open + "]", "x"}, {"[]", "never"}, {"", "nothing"}});
    EXPECT_EQ(replacer.apply(text), std::string(200000 - 16000, '[') + "x");
    EXPECT_EQ(replacer.apply(std::string(200000, '[')), std::string(200000, '['));
    // The dictionary review tries a word on the rule that hears it: the word itself, unchanged.
    EXPECT_EQ(Replacer({{open, open + "]"}}).apply(open + "]"), open + "]]");
}

TEST(Replacer, FoldsKatakanaAsTheKanaFoldingDoes) {
    EXPECT_EQ(Replacer::foldKana("ヴァイオリン"), "ゔぁいおりん");
    EXPECT_EQ(Replacer::foldKana("ー・ヷｶヽヾ"), "ー・ヷｶゝゞ");
    EXPECT_EQ(Replacer::foldKana("カ\u3099"), "カ\u3099");

    // ICU's own transliterator judges the folding of every katakana letter: equal for U+30A1–U+30F4
    // and ヽ ヾ; ヵ ヶ become ゕ ゖ here where the transliterator writes か け; ヷ–ヺ, half-width katakana
    // and a kana followed by a separate voicing mark are not folded.
    auto uconv = test::programPath("uconv");
    ASSERT_TRUE(uconv) << "uconv (icu-devtools) is needed; scripts/install-deps installs it";
    std::string letters;
    for (char32_t c = 0x30A1; c <= 0x30F4; ++c) letters += RuleText::utf8(c) + "\n";
    letters += "ヽ\nヾ\nヵ\nヶ\nヷ\nヸ\nヹ\nヺ\nｶ\nｱ\nカ\u3099\n";
    test::TempDir dir;
    const std::filesystem::path input = dir.path() / "katakana.txt";
    test::writeFile(input, letters);
    auto result = test::runProgram({*uconv, "-f", "utf-8", "-t", "utf-8", "-x", "Katakana-Hiragana", input.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream judged(result.out), mine(letters);
    const std::set<std::string> different = {"ヵ", "ヶ", "ヷ", "ヸ", "ヹ", "ヺ", "ｶ", "ｱ", "カ\u3099"};
    for (std::string theirs, original; std::getline(judged, theirs) && std::getline(mine, original);) {
        const std::string folded = Replacer::foldKana(original);
        if (different.contains(original)) EXPECT_NE(folded, theirs) << original;
        else EXPECT_EQ(folded, theirs) << original;
    }
    EXPECT_EQ(Replacer::foldKana("ヵヶ"), "ゕゖ");
    for (std::string kept : {"ヷ", "ヸ", "ヹ", "ヺ", "ｶ", "ｱ", "カ\u3099"}) EXPECT_EQ(Replacer::foldKana(kept), kept);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
