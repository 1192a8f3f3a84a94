// The drift guard's checks on the tables of their rules: questions, requests and polarity, the
// English layer, restarts, misreading fixes, Markdown and symbols, quotation, clause signatures,
// godan verb mood and its context tokens, the harmless differences and the named marks.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"
#include "tebrin/Dictation/Formatting/MisreadingFix.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace DriftGuard;
using Strings = std::vector<std::string>;

// The two layers serve the tests below as fixed inputs. A check given `japanese` or `english`
// applies that language's rules to the same kind of text.
const LanguageLayer japanese("ja"), english("en");

TEST(DriftGuardLanguageLayer, CodesAndSlack) {
    // A tag is trimmed, lower-cased and cut at "-" or "_", so " pt_BR " gives "pt" and a bare "-"
    // gives an empty code. The last column is the slack for the length limit: 24 for pt, en and
    // fr, 12 for ja, ko, "auto" and an empty code.
    const std::tuple<std::string, std::string, bool, int> cases[] = {
        {" pt_BR ", "pt", false, 24}, {"EN-us", "en", true, 24}, {"-", "", false, 12}, {"", "", false, 12},
        {"fr-CA", "fr", false, 24},   {"ko", "ko", false, 12},   {"ja", "ja", false, 12}, {"auto", "auto", false, 12}};
    for (const auto& [language, code, isEnglish, slack] : cases) {
        const LanguageLayer layer(language);
        EXPECT_EQ(layer.code, code) << language;
        EXPECT_EQ(layer.isEnglish, isEnglish) << language;
        EXPECT_EQ(layer.slack, slack) << language;
    }
}

TEST(DriftGuardQuestions, ClausesAskingAndAnswers) {
    EXPECT_EQ(clauses("はい。\n質問です？", japanese), (Strings{"はい。", "質問です？"}));
    // A stop stays with the clause it ends, so the second 。 of the run has no text before it and
    // becomes a clause of its own: three clauses from "A。。B".
    EXPECT_EQ(clauses("A。。B", japanese), (Strings{"A。", "。", "B"}));
    EXPECT_EQ(clauses("", japanese), Strings{});
    // The space after a stop opens the next clause instead of being dropped, so the clauses put
    // end to end give back the text.
    EXPECT_EQ(clauses("Hello. How are you?", english), (Strings{"Hello.", " How are you?"}));
    // A stop followed by a space is not enough to end an English clause: the one closing "e.g."
    // does not, and neither does the one after the digit in "3." on the next line.
    EXPECT_EQ(clauses("See e.g. this. Then go", english), (Strings{"See e.g. this.", " Then go"}));
    EXPECT_EQ(clauses("Call me at 3. Then", english), (Strings{"Call me at 3. Then"}));

    // A closing の asks, as in 行くの, unless it belongs to その or この. A closing か needs more: the
    // polite 行きますか asks, the plain 行くか does not. A question inside 「」 still makes the whole
    // reporting sentence ask.
    const std::pair<std::string, bool> asking[] = {
        {"行くの。", true},  {"何してるの", true},   {"その。", false},  {"あの、", false},      {"この", false},
        {"の。", true},      {"行くのに", false},    {"どこか。", false}, {"行くか。", false},   {"行きますか。", true},
        {"大丈夫ですかね", true}, {"「明日来ますか」と聞いた。", true}};
    for (const auto& [text, asks] : asking) EXPECT_EQ(DriftGuard::asks(text, japanese), asks) << text;
    // The stem leaves out the brackets and the と聞いた behind them, so a quoted question can be
    // matched with the same question standing alone.
    EXPECT_EQ(questionStem("「明日来ますか」と聞いた。", japanese), questionStem("明日来ますか", japanese));

    EXPECT_TRUE(startsLikeAnswer("「はい、そうです」", japanese));
    EXPECT_TRUE(startsLikeAnswer("そうですね", japanese));
    EXPECT_FALSE(startsLikeAnswer("承知です", japanese));
    // Full-width, ASCII and combined marks count alike, one each: ？, ? and ⁉ make 3.
    EXPECT_EQ(explicitQuestionCount("何？本当?⁉"), 3u);

    // Survival: no source question always survives; a dropped one does not; a question moved into
    // the clause before still does.
    const auto units = [](const Strings& c) { return questionUnits(c, japanese); };
    const Strings none = {"明日です。"}, asked = {"明日来ますか。"};
    // The source's units and clauses come first, the result's second. Swapping the pairs turns an
    // added question into a dropped one, as this line and the next show with the same two clause
    // lists.
    EXPECT_TRUE(questionsSurvive(units(none), none, units(asked), asked, japanese));
    EXPECT_FALSE(questionsSurvive(units(asked), asked, units(none), none, japanese));
    const Strings split = {"資料は、", "明日来ますか。"}, joined = {"資料は明日来ますか。"};
    // The result's asking clause 明日来ますか has lost 資料は to the clause before it. The question is
    // found again because the clauses are passed along with the units, so neighbours can be read
    // together.
    EXPECT_TRUE(questionsSurvive(units(joined), joined, units(split), split, japanese));

    // The stop between 晴れ and 明日 is borrowed because the source has the same text on both sides of
    // that place. The result's final 。 is not borrowed.
    EXPECT_EQ(borrowingStops("今日は晴れ明日は雨", "今日は晴れ。明日は雨。"), "今日は晴れ。明日は雨");
    // Here 」 stands directly before the stop, so the text around it no longer matches the source,
    // which comes back unchanged. In the next case the lone 雨 after the stop gives too little
    // context.
    EXPECT_EQ(borrowingStops("今日は晴れ明日は雨", "今日は晴れ」。明日は雨"), "今日は晴れ明日は雨");
    EXPECT_EQ(borrowingStops("晴れ雨", "晴れ。雨"), "晴れ雨");
}

TEST(DriftGuardRequests, UnitsDriftPolarityAndRegister) {
    EXPECT_EQ(requestUnits({"資料を送ってください。"}).size(), 1u);
    // A request form that is reported, here with と言われた, is no request by the speaker, while
    // ほしいと思います on the next line still is one.
    EXPECT_TRUE(requestUnits({"送ってくださいと言われた。"}).empty());
    EXPECT_EQ(requestUnits({"送ってほしいと思います"}).size(), 1u);
    EXPECT_EQ(requestStem("お願いしますお願いします"), "");
    // The stem loses ください and the closing ね, and 送って returns to its dictionary form 送る, so it can
    // be compared with a plain statement about the same act. A text made up of markers alone
    // leaves an empty stem, as above.
    EXPECT_EQ(requestStem("資料を送ってくださいね"), "資料を送る");
    EXPECT_EQ(requestMarkerCount("お願いしますお願いします"), 2u);
    EXPECT_EQ(requestMarkerCount("お願い申し上げます"), 1u);

    const Strings statement = {"資料を送ります。"}, request = {"資料を送ってください。"};
    auto drift = [](const Strings& a, const Strings& b) {
        auto found = requestDrift(requestUnits(a), a, requestUnits(b), b);
        return found ? *found->key : std::string("none");
    };
    // The direction decides the key: a statement that became a request is an addition, and the
    // same pair the other way round is a change.
    EXPECT_EQ(drift(statement, request), "dictation.driftGuard.requestAdded");
    EXPECT_EQ(drift(request, statement), "dictation.driftGuard.requestChanged");
    EXPECT_EQ(drift(request, request), "none");
    // Moved into the sentence before: a window carrying no more markers than the source clause.
    EXPECT_EQ(drift({"会議の後で。", "資料を送ってください。"}, {"会議の後で資料を送ってください。"}), "none");

    EXPECT_EQ(leadingPolarity("「いいえ、違います」"), Polarity::negative);
    EXPECT_EQ(leadingPolarity("ええと"), Polarity::affirmative);
    EXPECT_EQ(leadingPolarity("明日"), std::nullopt);
    // 大丈夫 alone would affirm, but the negation that follows takes it in, so one negative signal is
    // left and not two opposite ones.
    EXPECT_EQ(polaritySignals("大丈夫ではありません"), std::vector<Polarity>{Polarity::negative});
    // 問題ありません affirms as a phrase although it contains ありません. The signals come in text order, so
    // できません adds the negative one second.
    EXPECT_EQ(polaritySignals("問題ありませんが、できません"), (std::vector<Polarity>{Polarity::affirmative, Polarity::negative}));
    // つまらない contains ない as part of the word itself. A plain search for ない would report a negation
    // here.
    EXPECT_FALSE(negated("つまらない話です"));
    EXPECT_TRUE(negated("行かない"));
    // Both ways of wishing for the same act reduce to one text, so a change of politeness alone
    // does not count as drift. On the next line the pause ですね goes but its comma stays.
    EXPECT_EQ(canonicalRegisterText("見てほしいです"), canonicalRegisterText("見ていただきたいです"));
    EXPECT_EQ(canonicalRegisterText("私はですね、行く"), "私は、行く");
}

TEST(DriftGuardEnglish, WordsStemsAndRejections) {
    // The curly apostrophe is read like the straight one, and "n't" is split off as "not". That is
    // why "can't" leaves "ca" below, while "it's" merely loses its apostrophe. The second argument
    // keeps the capitals.
    EXPECT_EQ(englishWords("Don’t go", false), (Strings{"do", "not", "go"}));
    EXPECT_EQ(englishWords("Don’t go", true), (Strings{"Do", "not", "go"}));
    EXPECT_EQ(englishWords("I can't, it's", false), (Strings{"i", "ca", "not", "its"}));
    // Fillers are dropped one after another from the front, and "you know" goes as a pair of
    // words. Dropping stops at the first word that is no filler, here "what".
    EXPECT_EQ(englishDroppingOpeningFillers({"well", "you", "know", "so", "what"}), Strings{"what"});
    EXPECT_TRUE(englishClauseAsks("So, um, what time is it"));
    EXPECT_TRUE(englishClauseAsks("I mean, is it ready"));
    EXPECT_FALSE(englishClauseAsks("I think so"));
    EXPECT_FALSE(englishClauseAsks(""));
    EXPECT_TRUE(englishStartsLikeAnswer("Well, yes, I can"));
    EXPECT_TRUE(englishStartsLikeAnswer("I'm sorry, but"));
    // Whole words are compared, so the "Yes" in "Yesterday" does not make an answer.
    EXPECT_FALSE(englishStartsLikeAnswer("Yesterday we met"));
    // The order of the arguments matters: the second may lack "friday", but the same word added in
    // the second is refused on the next line.
    EXPECT_TRUE(englishUnitsAreEquivalent("send report friday", "send report"));
    EXPECT_FALSE(englishUnitsAreEquivalent("send report", "send report friday"));
    EXPECT_EQ(englishStem("Could you send the report by Friday"), (Strings{"could", "send", "report", "by", "friday"}));

    // A hyphen separates numbers, a point between digits does not, and the stop closing the
    // sentence is not part of "4". A thousands comma is removed, so "1,000" and "1000" compare
    // equal.
    EXPECT_EQ(englishNumbers("Call 555-1234 at 3.30, not 4."), (Strings{"555", "1234", "3.30", "4"}));
    EXPECT_EQ(englishNumbers("1,000 people"), Strings{"1000"});
    // A number spelled out does not stand in for its digits: "five" leaves "5" missing.
    EXPECT_EQ(englishMissingNumber("Meet Anna at 5", "Meet at five"), "5");
    // "Sam" is a name here because its capital stands inside the sentence. At the start of a
    // sentence, as in the next case, any word has a capital, so it proves nothing and no name is
    // reported.
    EXPECT_EQ(englishMissingName("I told Sam.", "I told him.", english), "Sam");
    EXPECT_EQ(englishMissingName("Sam told me.", "He told me.", english), std::nullopt);
    // "b." ends no sentence (one letter before the stop), so "C" stands inside a clause: a name.
    EXPECT_EQ(englishMissingName("A b. C d.", "A b d.", english), "C");
    auto collapsed = englishRejection("We met. We ate. We left.", "We met. We ate. We left.", "We met and ate and left.", english);
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->key, "dictation.driftGuard.sentencesCollapsed");
    EXPECT_EQ(collapsed->logged, "the formatting merged the sentences (1 for 3)");
    const std::string four = "We met. We ate. We sat. We left.";
    // Four sentences merged into two pass, while three merged into one were refused above. Some
    // joining is allowed as long as the text does not collapse.
    EXPECT_EQ(englishRejection(four, four, "We met and ate. We sat and left.", english), std::nullopt);
    // The result still has three sentences, so the refusal comes from the lost "never" and not
    // from the sentence count.
    auto never = englishRejection("I go. I never stay. I leave.", "I go. I never stay. I leave.", "I go. I stay. I leave.", english);
    ASSERT_TRUE(never);
    EXPECT_EQ(never->key, "dictation.driftGuard.polarityReversed");
    // Clauses merged with the negation kept: the polarity test passes.
    const std::string negated = "I go. I never stay. I leave. I rest.";
    EXPECT_EQ(englishRejection(negated, negated, "I go and never stay. I leave and rest.", english), std::nullopt);
}

TEST(DriftGuardRestarts, TheAbandonedStartGoes) {
    // The remainder is cut from the source, and the result just confirms it: the closing 。 of the
    // result does not appear in what is returned.
    EXPECT_EQ(exactRestartRemainder("明日、いや、明後日行きます", "明後日行きます。"), "明後日行きます");
    // A finished sentence before the restart is kept. The cut removes 明日、いや、 and nothing else.
    EXPECT_EQ(exactRestartRemainder("資料を送ります。明日、いや、明後日送ります", "資料を送ります。明後日送ります。"),
              "資料を送ります。明後日送ります");
    EXPECT_EQ(exactRestartRemainder("じゃなくて、明後日です", "明後日です"), "明後日です");
    // The result kept 会議は from the abandoned part, so what follows the marker, 四時です, is not the
    // whole result and no exact restart is found.
    EXPECT_EQ(exactRestartRemainder("会議は三時じゃなくて、四時です", "会議は四時です"), std::nullopt);
    // Without commas 違う and いや may be ordinary words of the sentence, so neither this case nor the
    // next counts as a restart.
    EXPECT_EQ(exactRestartRemainder("明日違う明後日です", "明後日です"), std::nullopt);
    EXPECT_EQ(exactRestartRemainder("明日いや明後日です", "明後日です"), std::nullopt);
    EXPECT_EQ(exactRestartRemainder("", "明後日です"), std::nullopt);
}

TEST(DriftGuardMisreadings, RunsAlignmentAndSubstitutions) {
    // The long mark ー belongs to a run when it follows katakana. After a kanji or at the start of
    // a text it is left out, and a change from kanji to katakana begins a new run.
    EXPECT_EQ(MisreadingFix::contentRuns("カード"), Strings{"カード"});
    EXPECT_EQ(MisreadingFix::contentRuns("会議カード"), (Strings{"会議", "カード"}));
    EXPECT_EQ(MisreadingFix::contentRuns("漢ー"), Strings{"漢"});
    EXPECT_EQ(MisreadingFix::contentRuns("ーカ"), Strings{"カ"});
    using Kind = MisreadingFix::StepKind;
    auto kinds = [](const Strings& a, const Strings& b) {
        std::vector<Kind> k;
        for (const auto& step : MisreadingFix::alignment(a, b)) k.push_back(step.kind);
        return k;
    };
    // Whatever lies between two matches becomes a single `other` step, whichever side it is on.
    // With no match at all, X and Y against Z is also one step, not two.
    EXPECT_EQ(kinds({"A", "X", "B"}, {"A", "B"}), (std::vector<Kind>{Kind::matched, Kind::other, Kind::matched}));
    EXPECT_EQ(kinds({"A", "B"}, {"A", "B", "C"}), (std::vector<Kind>{Kind::matched, Kind::matched, Kind::other}));
    EXPECT_EQ(kinds({"A", "B", "C"}, {"A", "B"}), (std::vector<Kind>{Kind::matched, Kind::matched, Kind::other}));
    EXPECT_EQ(kinds({"X", "Y"}, {"Z"}), std::vector<Kind>{Kind::other});
    const auto substitutions = MisreadingFix::substitutions("確認", "画認");
    ASSERT_EQ(substitutions.size(), 1u);
    // The whole run is reported, not just the character that differs: 確認 for 画認, although 認 is the
    // same in both.
    EXPECT_EQ(substitutions[0].spoken, "確認");
    EXPECT_EQ(substitutions[0].written, "画認");
    EXPECT_TRUE(MisreadingFix::substitutions("東京都庁舎", "大阪城").empty()) << "a run of five characters is no misreading";
    // The source run has five characters here too, so it is turned down however short the written
    // one is.
    EXPECT_TRUE(MisreadingFix::substitutions("確認確認確", "画").empty());
    EXPECT_TRUE(MisreadingFix::substitutions("ひらがな", "ひらがな").empty());

    // The result serves as evidence for shortening ンン and is not copied, so its final 。 stays out
    // of the returned source.
    EXPECT_EQ(ExtraSound::fixedSource("ボタンンを押す", "ボタンを押す。"), "ボタンを押す");
    // The result still contains ボタンン beside ボタン, so the doubling may be meant and the source stays
    // as it was.
    EXPECT_EQ(ExtraSound::fixedSource("ボタンンを押す", "ボタンンとボタンを押す"), "ボタンンを押す");
    EXPECT_EQ(ExtraSound::fixedSource("コーヒーーを飲む", "コーヒーを飲む"), "コーヒーーを飲む");
    // ペンン has three characters and is left alone, while ボタンン with four is shortened. A doubled ーー
    // is not shortened either, as the case above shows.
    EXPECT_EQ(ExtraSound::fixedSource("ペンンを持つ", "ペンを持つ"), "ペンンを持つ");
    // At most two runs are shortened in one check.
    EXPECT_EQ(ExtraSound::fixedSource("ボタンンとマウススとキーボードド", "ボタンとマウスとキーボード"),
              "ボタンとマウスとキーボードド");
    EXPECT_EQ(ExtraSound::fixedSource("ボタンンとボタンン", "ボタン"), "ボタンとボタン");
}

TEST(DriftGuardMarkdown, EscapesSymbolsAndStructure) {
    EXPECT_TRUE(markdownEscapeMutation("a_b", "a\\_b"));
    // The result gained a backslash but also lost an underscore. The texts must agree apart from
    // the escaping, so this is another kind of change.
    EXPECT_FALSE(markdownEscapeMutation("a_b_c", "a\\_bc"));
    EXPECT_TRUE(markdownEscapeMutation("\\*x", "\\\\*x"));
    EXPECT_FALSE(markdownEscapeMutation("\\a", "a"));
    EXPECT_EQ(protectedSymbolSignature("右→左"), Strings{"→"});
    // The hyphen is not a protected symbol, so "->" leaves ">" and its signature differs from that
    // of →.
    EXPECT_EQ(protectedSymbolSignature("右->左"), Strings{">"});
    EXPECT_EQ(protectedSymbolSignature("＄5"), protectedSymbolSignature("$5"));
    EXPECT_EQ(protectedSymbolSignature("⁉"), Strings{});
    // A digit is a symbol when the variation selector and the enclosing keycap follow it, and the
    // three code points stay together as one entry. The bare 1 on the next line gives none.
    EXPECT_EQ(protectedSymbolSignature("1\uFE0F\u20E3"), Strings{"1\uFE0F\u20E3"});
    EXPECT_EQ(protectedSymbolSignature("行く。、!?1a"), Strings{});
    // Spaces before the mark are allowed, but other text is not: "a # b" below does not start a
    // line with it.
    EXPECT_TRUE(startsALine("#", "text\n  # heading"));
    EXPECT_FALSE(startsALine("#", "a # b\n   \n"));
    // A fence counts even in the middle of a line, and it is reported before a heading when the
    // result has both. A heading that the source already has is not generated, so the last case
    // reports nothing.
    EXPECT_EQ(generatedStructure("x ``` y", "x y"), "dictation.driftGuard.fencedCodeBlock");
    EXPECT_EQ(generatedStructure("```\n# h", "h"), "dictation.driftGuard.fencedCodeBlock");
    EXPECT_EQ(generatedStructure("# h\nx", "x"), "dictation.driftGuard.markdownHeading");
    EXPECT_EQ(generatedStructure("# h\nx", "# x"), std::nullopt);
}

TEST(DriftGuardQuotation, SpansAndTheirDrift) {
    EXPECT_TRUE(quotationScan("引用なし").spans.empty());
    EXPECT_TRUE(quotationScan("「閉じない").spans.empty());
    EXPECT_TRUE(quotationScan("」だけ").spans.empty());
    EXPECT_TRUE(quotationScan("「A』").spans.empty());
    EXPECT_EQ(quotationScan("\"a\" \"b\"").spans.size(), 2u);
    // The opening 〝 may be closed by either 〞 or 〟. A curly opening mark is not closed by a
    // straight one, so the next text has no span.
    EXPECT_EQ(quotationScan("〝A〞と〝B〟").spans.size(), 2u);
    EXPECT_TRUE(quotationScan("“A\"").spans.empty());
    const auto nested = quotationScan("「A『B』C」");
    ASSERT_EQ(nested.spans.size(), 2u);
    // An outer span leaves out what its inner span holds, so a change in B is seen once, in the
    // inner span. Spans are ordered by their opening marks.
    EXPECT_EQ(nested.spans[0].directContent, "AC");
    EXPECT_EQ(nested.spans[1].directContent, "B");
    EXPECT_EQ(nested.spans[1].leadingContextCore, "");
    EXPECT_EQ(quotationScan("田中さんは「行く」").spans[0].leadingContextCore, semanticText("田中さん", false));
    // The context is compared in normalised form: 昨日 reads as "yesterday" and the stop as "§",
    // which keeps the sentence boundary visible.
    EXPECT_EQ(quotationScan("昨日。「行く」").spans[0].leadingContextCore, "yesterday§");
    // The context of a later span begins after the span before it. The comma that joins them and
    // the closing は are dropped, which leaves 彼.
    EXPECT_EQ(quotationScan("「A」、彼は「B」").spans[1].leadingContextCore, "彼");

    EXPECT_EQ(reportingKinds("彼は行くと言いました。何時かと尋ねた"), (std::vector<ReportingKind>{ReportingKind::said, ReportingKind::asked}));
    auto rejection = [](std::string_view a, std::string_view b) {
        auto found = quotationRejection(a, b, quotationScan(a), quotationScan(b));
        return found ? *found->key : std::string("none");
    };
    // Marks may be put around words that were already reported, provided the words and the
    // reporting verb stay. If 言いました becomes 聞きました as well, the new marks are refused, while with
    // marks on both sides the same change is named as reported speech.
    EXPECT_EQ(rejection("彼は明日行くと言いました", "彼は「明日行く」と言いました"), "none");
    EXPECT_EQ(rejection("彼は明日行くと言いました", "彼は「明日行く」と聞きました"), "dictation.driftGuard.quotationMarks");
    EXPECT_EQ(rejection("彼は「行く」と言いました", "彼は「行く」と聞きました"), "dictation.driftGuard.reportedSpeech");
    EXPECT_EQ(rejection("彼は「A」と言い「B」と言った", "彼は「A」と言った"), "dictation.driftGuard.quotationMarks");
    // Losing the speaker before a quotation is refused here, but adding one passes this check, so
    // the comparison is not symmetric.
    EXPECT_EQ(rejection("田中さんは「行く」", "「行く」"), "dictation.driftGuard.quotationContext");
    EXPECT_EQ(rejection("「行く」", "田中さんは「行く」"), "none");
}

TEST(DriftGuardClauseSignatures, ConditionalsRolesAndClauses) {
    EXPECT_TRUE(conditionalInflectionSignature("明日行く").empty());
    EXPECT_EQ(conditionalInflectionSignature("行けば会えたら"), (Strings{"general|conditional|ba", "general|conditional|tara"}));
    // あったら is kept apart from the general たら forms and carries its polarity, so that あれば turned
    // into なければ shows up as a difference.
    EXPECT_EQ(conditionalInflectionSignature("あったら"), Strings{"existential|conditional|affirmative"});
    EXPECT_NE(conditionalInflectionSignature("あれば"), conditionalInflectionSignature("なければ"));
    EXPECT_TRUE(compoundRoleSignature("本を彼に渡す").empty());
    EXPECT_NE(compoundRoleSignature("会議について話す"), compoundRoleSignature("会議のために話す"));
    auto multiple = [](std::string_view text) { return hasMultiplePredicateClauses(quotationScan(text)); };
    EXPECT_TRUE(multiple("明日行く。あさって帰る。"));
    EXPECT_FALSE(multiple("明日行く。"));
    // The second 。 closes an empty clause, which has no predicate and is not counted.
    EXPECT_FALSE(multiple("明日行く。。"));
    // 行き before a comma is a predicate that goes on into the next clause. 明日 before a comma is not
    // one, so the case below has a single clause.
    EXPECT_TRUE(multiple("行き、帰る"));
    EXPECT_FALSE(multiple("明日、行く"));
    // Predicates inside the brackets belong to the quotation, so the sentence around them keeps
    // one predicate of its own.
    EXPECT_FALSE(multiple("彼は「行く。帰る。」と言った"));
    EXPECT_FALSE(multiple(""));
}

TEST(DriftGuardGodan, MoodChangesOfOneVerb) {
    // A mutation is the same verb moving between plain and imperative form. 座れ and すわる match
    // across kanji and kana, and the closing mark may differ. 書けない and 待った change polarity or
    // tense instead, so they are not reported here.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"早く書け。", "早く書く。", true},   {"ここに座れ", "ここにすわる", true}, {"書けない", "書く", false},
        {"待つ", "待て", true},               {"待つ。", "待て！", true},          {"待つ", "待った", false},
        {"これは本です", "これは本です", false}, {"そうだね", "そうだね", false},  {"早く書け、そして読め", "早く書け、そして読め", false},
        {"", "", false}};
    for (const auto& [source, result, mutation] : cases)
        EXPECT_EQ(godanMoodMutation(source, result), mutation) << source << " / " << result;
    EXPECT_TRUE(godanPredicateCandidates("これは").empty()) << "れ before は is no imperative";
    EXPECT_TRUE(godanPredicateCandidates("書くこと").empty()) << "く before こ ends no predicate";
    const auto candidates = godanPredicateCandidates("資料を送れ");
    ASSERT_EQ(candidates.size(), 1u);
    // The identity holds the dictionary form 送る while the surface stays 送れ. Both moods of a verb
    // thus share an identity, and `isImperative` tells them apart.
    EXPECT_EQ(candidates[0].identity, "godan:local:送る");
    EXPECT_EQ(candidates[0].localSurface, "送れ");
    EXPECT_TRUE(candidates[0].isImperative);
}

// MeCab's reading of the first verb of a sentence: its conjugated form (基本形, 命令ｅ ...) and
// its pronunciation.
std::pair<std::string, std::string> mecabVerb(const std::string& mecab, const std::string& sentence) {
    // MeCab analyses its input line by line, hence the added newline. It prints one token a line
    // as the surface, a tab and the features; the closing EOS line has no tab and is skipped.
    const auto analysis = test::runProgram({mecab}, {}, sentence + "\n");
    std::istringstream lines(analysis.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::vector<std::string> fields;
        std::istringstream features(line.substr(tab + 1));
        for (std::string field; std::getline(features, field, ',');) fields.push_back(field);
        // In the IPA dictionary's layout field 0 is the part of speech, field 5 the conjugated
        // form and field 8 the pronunciation. Entries for unknown words can be shorter, so the
        // size is tested before the fields are read.
        if (fields.size() >= 9 && fields[0] == "動詞") return {fields[5], fields[8]};
    }
    // An empty pair means that no verb was found. The caller asserts on it, since two empty
    // readings would otherwise compare as equal.
    return {};
}

TEST(DriftGuardGodan, MoodChangesAreThoseMeCabReads) {
    // A verb MeCab reads as 基本形 in one sentence and 命令ｅ in the other changed mood; a verb it reads
    // alike in both did not.
    const auto mecab = test::programPath("mecab");
    ASSERT_TRUE(mecab) << "mecab (mecab, mecab-ipadic-utf8) is needed; scripts/install-deps installs it";
    const std::pair<std::string, std::string> pairs[] = {
        {"早く書く。", "早く書け。"},     {"ここで待つ。", "ここで待て。"}, {"本を読む。", "本を読め。"},
        {"急ぐ。", "急げ。"},             {"先に話す。", "先に話せ。"},     {"ここに座る。", "ここに座れ。"},
        {"資料を送る。", "資料を送れ。"}, {"ここに座れ。", "ここにすわれ。"}, {"早く書く。", "早く書く。"},
        {"資料を送る。", "資料をおくる。"}, {"明日も待つ。", "明日も待つ！"}};
    for (const auto& [source, result] : pairs) {
        const auto said = mecabVerb(*mecab, source), written = mecabVerb(*mecab, result);
        ASSERT_FALSE(said.first.empty()) << source;
        // A set makes the direction irrelevant: plain to imperative and imperative to plain give
        // the same two members, and equal forms collapse into one.
        const std::set<std::string> forms = {said.first, written.first};
        const bool moodChanged = forms == std::set<std::string>{"基本形", "命令ｅ"};
        // This tests the table and not the guard. A pair must differ in mood or agree in both form
        // and pronunciation, so that 座れ and すわれ count as the same verb.
        ASSERT_TRUE(moodChanged || said == written) << source << " / " << result << ": a pair MeCab reads otherwise";
        EXPECT_EQ(godanMoodMutation(source, result), moodChanged) << source << " / " << result;
        EXPECT_EQ(godanMoodMutation(result, source), moodChanged) << result << " / " << source;
        // The main check reports the change in the same sentence (a respelt word may be refused on
        // other grounds, never as a verb form).
        const auto refusal = rejectionOf(source, result, false, false, "ja");
        const std::string key = refusal ? *refusal->key : "accepted";
        if (moodChanged) EXPECT_EQ(key, "dictation.driftGuard.verbForm") << source << " / " << result;
        else EXPECT_NE(key, "dictation.driftGuard.verbForm") << source << " / " << result;
    }
}

TEST(DriftGuardGodan, ContextTokens) {
    auto values = [](std::string_view text) {
        const SplitText split(text);
        Strings out;
        // The second argument needs one entry for each character of the text; here they are all
        // zero.
        for (const auto& token : godanSemanticContextTokens(split.all(), std::vector<size_t>(split.size(), 0)))
            out.push_back(token.value);
        return out;
    };
    EXPECT_EQ(values(""), Strings{});
    // The shipped rows Ubuntu ← ウブントゥ, Ubuntu ← ウブンツ and MacBook Air ← マックブックエアー.
    EXPECT_EQ(values("Ubuntu"), Strings{"a:ubuntu"});
    EXPECT_EQ(values("ウブントゥ"), Strings{"a:ubuntu"});
    EXPECT_EQ(values("ウブンツ"), Strings{"a:ubuntu"});
    EXPECT_EQ(values("マックブックエアー"), Strings{"a:macbookair"});
    EXPECT_EQ(values("MacBook Air"), Strings{"a:macbookair"}) << "the longer surface wins over macbook";
    EXPECT_EQ(values("UBUNTU"), Strings{"a:ubuntu"});
    // The Japanese and the ASCII comma give the same token and 。 gives none, so a swap of comma
    // style does not change the context.
    EXPECT_EQ(values("、,。"), (Strings{"b:comma", "b:comma"}));
    // Text that matches no alias falls back to single characters. Letters are lower-cased, and ー
    // leaves no token.
    EXPECT_EQ(values("Aa漢ー"), (Strings{"c:a", "c:a", "c:漢"}));
    EXPECT_EQ(values("いや本を"), (Strings{"d:いや", "c:本", "r:を"}));
    EXPECT_EQ(technicalSemanticAliasKey("MacBook Air"), "macbookair");
    const SplitText dotted("İx");
    const PositionedLowercaseView view(dotted.all());
    // There is one start for each of the two characters and a last entry for the end of the text.
    // The lower-cased İ still takes one position, so "x" found at 1 ends at 2 in the original.
    EXPECT_EQ(view.loweredStarts, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(view.originalEnd({"x"}, 1), 2u);
    EXPECT_EQ(view.originalEnd({"y"}, 1), std::nullopt);
}

TEST(DriftGuardHarmless, EachStepCopiesOneKindOfCleanUp) {
    // The result has a comma where the source has a stop, so the stop is removed and no comma is
    // put in. In the next case the result kept the stop, and the source keeps it too.
    EXPECT_EQ(joiningPausePeriods("明日行きます。資料を持って", "明日行きます、資料を持って"), "明日行きます資料を持って");
    EXPECT_EQ(joiningPausePeriods("明日行きます。資料を持って", "明日行きます。資料を…"), "明日行きます。資料を持って");
    EXPECT_EQ(joiningPausePeriods("行きます。", "行きます"), "行きます。");
    EXPECT_EQ(droppingFillerAno("あの今日は", "今日は"), "今日は");
    EXPECT_EQ(droppingFillerAno("あの今日は", "あの今日は"), "あの今日は");
    // The result does not open with the words after あの, so nothing shows that あの was dropped as a
    // filler, and it stays.
    EXPECT_EQ(droppingFillerAno("あの今日は", "本日は"), "あの今日は");
    EXPECT_EQ(droppingFillerAno("あの、さっき", "さっき"), "あの、さっき");
    // The mark is borrowed after the polite ますか. A reported question followed by と, the plain 行くか
    // and the very short 来か get none.
    EXPECT_EQ(borrowingQuestionMarks("明日来ますかそれとも", "明日来ますか？それとも"), "明日来ますか？それとも");
    EXPECT_EQ(borrowingQuestionMarks("来ますかと聞いた", "来ますか？と聞いた"), "来ますかと聞いた");
    EXPECT_EQ(borrowingQuestionMarks("行くかそれとも", "行くか？それとも"), "行くかそれとも");
    EXPECT_EQ(borrowingQuestionMarks("来か", "来か？"), "来か");
    EXPECT_EQ(droppingPauseNe("それでね、明日は", "それで、明日は"), "それで、明日は");
    // The ね of よね is not dropped, and neither is one after a kanji in the next case, whereas the
    // one after それで is.
    EXPECT_EQ(droppingPauseNe("そうですよね、明日は", "そうです、明日は"), "そうですよね、明日は");
    EXPECT_EQ(droppingPauseNe("漢字ね、明日は", "漢字、明日は"), "漢字ね、明日は");
    EXPECT_EQ(borrowingCommas("今日は雨明日は晴れ", "今日は雨、明日は晴れ"), "今日は雨、明日は晴れ");
    // A comma next to a closing bracket is not borrowed, nor one where the source has a space, nor
    // one with a single character on either side.
    EXPECT_EQ(borrowingCommas("今日は「雨」明日は晴れ", "今日は「雨」、明日は晴れ"), "今日は「雨」明日は晴れ");
    EXPECT_EQ(borrowingCommas("今日は雨 明日は晴れ", "今日は雨、明日は晴れ"), "今日は雨 明日は晴れ");
    EXPECT_EQ(borrowingCommas("雨晴", "雨、晴"), "雨晴");
    EXPECT_EQ(borrowingTopicWa("会議って何時から", "会議は何時から"), "会議は何時から");
    // The って here follows て and not a noun, so it is no topic marker and is not turned into は.
    // `endsANoun` below draws the same line.
    EXPECT_EQ(borrowingTopicWa("言ってって", "言っては"), "言ってって");
    EXPECT_EQ(restoringProgressiveI("今やってます", "今やっています"), "今やっています");
    EXPECT_EQ(restoringProgressiveI("食べてる", "食べている"), "食べている");
    EXPECT_EQ(restoringProgressiveI("やってる", "やってる"), "やってる");
    // あの goes and って becomes は, but ね stays, because the result has か before that comma.
    // Differences beyond the clean-ups remain for the checks to judge.
    EXPECT_EQ(harmlessDifferencesApplied("あの今日は会議ってありますね、明日は", "今日は会議はありますか、明日は"),
              "今日は会議はありますね、明日は");
    EXPECT_TRUE(endsANoun("漢"));
    EXPECT_TRUE(endsANoun("ー"));
    EXPECT_FALSE(endsANoun("て"));
    EXPECT_FALSE(endsANoun("漢字"));
    // The context is the two characters on either side of the mark, joined without it, so it can
    // be looked up in a text that lacks the mark.
    EXPECT_EQ(punctuationContexts("ab、cd", {"、"}), std::set<std::string>{"abcd"});
    EXPECT_EQ(contextsBefore("ね", "そうですね"), std::set<std::string>{"です"});
}

TEST(DriftGuardNamedMarks, RestoringAndFixingTheSource) {
    using SpokenPunctuation::fixedSource;
    using SpokenPunctuation::restoringNamedMarks;
    auto restored = restoringNamedMarks("？マークを付ける", "ハテナマークを付ける");
    EXPECT_EQ(restored.text, "ハテナマークを付ける");
    EXPECT_EQ(restored.restored, 1);
    // Each half conversion takes a name of its own mark: ？ gets クエスチョン and ！ gets ビックリ, which
    // gives a count of 2.
    restored = restoringNamedMarks("？マークと！マーク", "クエスチョンマークとビックリマーク");
    EXPECT_EQ(restored.text, "クエスチョンマークとビックリマーク");
    EXPECT_EQ(restored.restored, 2);
    // The result offers one name for two half conversions. The first takes it and the second stays
    // as it is, so a name is not used twice.
    restored = restoringNamedMarks("？マークと？マーク", "ハテナマークの話");
    EXPECT_EQ(restored.text, "ハテナマークと？マーク");
    EXPECT_EQ(restored.restored, 1);
    EXPECT_EQ(restoringNamedMarks("？マークです", "？マークです").restored, 0);
    // Without マーク behind it the ？ is an ordinary mark and not the rest of a name, so it is left
    // alone.
    EXPECT_EQ(restoringNamedMarks("？を付ける", "ハテナマークを付ける").text, "？を付ける");
    EXPECT_EQ(restoringNamedMarks("普通の文", "普通の文です").restored, 0);
    // Mended: the names still standing in the output keep their places; the half conversion gets
    // the name that went.
    restored = restoringNamedMarks("ハテナマークと？マークを付ける", "ハテナマークとクエスチョンマークを付ける");
    EXPECT_EQ(restored.text, "ハテナマークとクエスチョンマークを付ける");
    EXPECT_EQ(restored.restored, 1);

    EXPECT_EQ(fixedSource("これはクエスチョン", "これは？"), "これは？");
    // The comma after the spoken name goes together with it, as the result has nothing between the
    // mark and すごい.
    EXPECT_EQ(fixedSource("ビックリ、すごい", "！すごい"), "！すごい");
    // びっくり is part of a verb here, so it is not read as the name of a mark although the result has
    // one.
    EXPECT_EQ(fixedSource("びっくりした", "！した"), "びっくりした");
    // The result has one mark, so one name is converted, the first. The second ハテナ and the space
    // before it stay.
    EXPECT_EQ(fixedSource("ハテナ ハテナ", "本当？"), "？ ハテナ");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
