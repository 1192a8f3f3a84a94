// The voice edit's request and the checks of its answer: the fixed system prompt, the tagged user
// message, pulling the answer out of a reply, broken answers and the text around the selection.
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"

#include "Platform/fake/FakeReadings.h"
#include "TebrinAPI/Foundations/Graphemes.h"
#include "TebrinAPI/Foundations/Libcrypto.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using VoiceEdit::MessageParts;
using Texts = std::vector<std::string>;

TEST(VoiceEditRequest, TheSystemPromptIsTheFixedText) {
    const std::string& prompt = VoiceEdit::systemPrompt();
    EXPECT_EQ(Graphemes::ends(prompt).size(), 8532u);
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 44) << "45 lines, none after the last";
    EXPECT_TRUE(prompt.starts_with("You edit text for the user. The user message has <instruction>,"));
    EXPECT_TRUE(prompt.ends_with("できたらでいいけど、何か問題があればそれも教えてほしい。</answer>"));
    // Byte for byte: the text the model was tuned with.
    EXPECT_EQ(libcrypto::sha256Hex(prompt), "8cb05363e62eac924a56f1c1f91509f1110a56ea0c7b0172a5a824e31dc64acc");
}

TEST(VoiceEditRequest, TheMessageCarriesItsBlocksInOrder) {
    FakeReadings readings;
    readings.table = {{"回収", "かいしゅう"}};
    MessageParts parts;
    parts.instruction = "  しゅう \n";
    parts.selection = "回収";
    parts.context = "資料の⟦回収⟧を頼む";
    parts.rejected = {"改修", "回収"};
    parts.previous = "州";
    parts.original = " 回収 ";  // the same word as the selection: no <original> block
    parts.droppedReading = "しゅう";
    parts.literalWords = {"GPT-5", "Wi-Fi"};
    EXPECT_EQ(VoiceEdit::message(parts, readings),
              "<instruction>\nしゅう\n</instruction>\n<selected_text>\n回収\n</selected_text>"
              "\n<context>\n資料の⟦回収⟧を頼む\n</context>"
              "\n<rejected>\n回収\n改修\n州\n</rejected>"
              "\n<note>These words in the instruction are spelled exactly as the user wants them (their word "
              "dictionary, or Latin letters as heard): GPT-5, Wi-Fi. Write them as given wherever the answer uses "
              "them. If the instruction is one of them, that word is the answer — do not look for another word with "
              "its reading, and do not change its spelling.</note>"
              "\n<note>You answered 州, which is ruled out. Answer with another of the words that have this reading, "
              "the one this context's field uses. If no other real word has this reading, answer with the selected "
              "text unchanged — never make up a word.</note>"
              "\n<note>You read it as しゅう, which is much shorter than 回収 (かいしゅう): speech recognition lost "
              "part of the word the user said. Work from the full reading of 回収 that fits the context, and answer "
              "with a word of that reading. If no other real word has it, answer with the selected text "
              "unchanged.</note>");

    // The least message; an original word other than the selection; the same word said again.
    FakeReadings none;
    MessageParts least{"回収。", "回収", std::nullopt, {}, std::nullopt, "約定", std::nullopt, {}};
    EXPECT_EQ(VoiceEdit::message(least, none),
              "<instruction>\n回収。\n</instruction>\n<selected_text>\n回収\n</selected_text>"
              "\n<original>\n約定\n</original>\n<rejected>\n回収\n</rejected>"
              "\n<note>The user said the selected text again, exactly as it is written. They want a different word "
              "with the same reading that fits the context — not the selected text back.</note>");
    // A sentence is not a ruled-out word; a dropped reading of a word without a reading names none.
    MessageParts sentence{"まとめて", "これは長い一文で、二十文字を優に超えるほどの長さがあります。", "", {"案"},
                          std::nullopt, std::nullopt, "ぶん", {}};
    const std::string text = VoiceEdit::message(sentence, none);
    EXPECT_NE(text.find("\n<rejected>\n案\n</rejected>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<context>"), std::string::npos) << "an empty context is left out";
    EXPECT_NE(text.find("much shorter than これは長い一文で、二十文字を優に超えるほどの長さがあります。: speech"),
              std::string::npos);
}

TEST(VoiceEditRequest, RuledOutWordsAndTheSameWordAgain) {
    EXPECT_EQ(VoiceEdit::ruledOut(" 回収 ", {"改修", "回収", "改修"}), (Texts{"回収", "改修"}));
    EXPECT_EQ(VoiceEdit::ruledOut("一行目\n二行目", {"案"}), Texts{"案"});
    EXPECT_EQ(VoiceEdit::ruledOut("", {}), Texts{});
    EXPECT_TRUE(VoiceEdit::isSameWordAgain("回収。", "回収"));
    EXPECT_TRUE(VoiceEdit::isSameWordAgain(" Wi-Fi ", "WiFi"));
    EXPECT_FALSE(VoiceEdit::isSameWordAgain("。", ""));
    EXPECT_FALSE(VoiceEdit::isSameWordAgain("かいしゅう", "回収"));
}

TEST(VoiceEditRequest, TheAnswerOfAReply) {
    struct Case {
        std::string reply;
        std::optional<std::string> answer;
    };
    for (const Case& c : std::vector<Case>{
             {"<reading>かいしゅう</reading>\n<candidates>回収、改修</candidates>\n<answer>改修</answer>", "改修"},
             {"<reading>かいしゅう</reading>改修", "改修"},
             {"<reading>かいしゅう</reading><candidates>回収</candidates>改修</answer>", "改修"},
             {"```\n改修\n```", "改修"},
             {"<answer>```text\n改修\n```</answer> and more", "改修"},
             {"<answer>  改修  ", "改修"},
             {"<answer>a</answer><answer>b</answer>", "a"},
             {"<reading>かいしゅう<reading>x</reading>改修", "改修"},
             {"<reading>かいしゅう", "<reading>かいしゅう"},
             {"<answer> </answer>", std::nullopt},
             {"``````", "``````"},  // a fence needs more than six characters
             {"```", "```"},
             {"```\n```\n```", "```"},
         })
        EXPECT_EQ(VoiceEdit::answer(c.reply), c.answer) << c.reply;
    EXPECT_EQ(VoiceEdit::tagged("reading", "<reading> かいしゅう </reading><reading>x</reading>"), "かいしゅう");
    EXPECT_EQ(VoiceEdit::tagged("candidates", "<candidates> \n</candidates>"), std::nullopt);
    EXPECT_EQ(VoiceEdit::tagged("reading", "</reading><reading>"), std::nullopt);
}

TEST(VoiceEditRequest, BrokenAnswers) {
    struct Case {
        std::string answer, instruction, selection;
        std::optional<std::string> reason;
    };
    const std::string carries = "the answer carries the instruction itself";
    for (const Case& c : std::vector<Case>{
             {"first\\nsecond", "改行して", "first second", "the answer writes out a \\n escape"},
             {"a\\tb\\nc", "x", "a b c", "the answer writes out a \\n escape"},
             {"a\\tb", "x", "a b", "the answer writes out a \\t escape"},
             {"first\\nsecond", "改行して", "f(first second)", std::nullopt},
             {"丁寧にしてよろしくお願いします", "丁寧にして", "よろしく", carries},
             {"よろしく大きく", "大きく", "よろしく", carries},
             {"大きくよろしく", "大きく", "よろしくね", std::nullopt},
             {"Make it short: hello", "make it short", "hello there", carries},
             {"丁寧にして。", "丁寧にして", "よろしく", std::nullopt},  // the user dictated the replacement
             {"丁寧にして", "丁寧にして", "丁寧にしてね", std::nullopt},
             {"a", "a", "b", std::nullopt},
         })
        EXPECT_EQ(VoiceEdit::brokenAnswer(c.answer, c.instruction, c.selection), c.reason) << c.answer;
    EXPECT_EQ(VoiceEdit::instructionComparable(" Make「It」、\u3000short!\n"), "makeitshort");
    EXPECT_TRUE(VoiceEdit::readsAsCommand("箇条書きにしてください"));
    EXPECT_TRUE(VoiceEdit::readsAsCommand("removethecomma"));
    EXPECT_FALSE(VoiceEdit::readsAsCommand("大きく"));
}

TEST(VoiceEditRequest, TheTextAroundTheSelection) {
    struct Case {
        std::string answer;
        std::optional<std::string> context;
        std::string selection;
        std::optional<std::string> typed;
    };
    for (const Case& c : std::vector<Case>{
             {"私は改修を待つ", "私は⟦回収⟧を待つ", "回収", "改修"},
             {"ああああ改修", "ああ⟦回収⟧を待つ", "回収", "ああ改修"},
             {"改修", std::nullopt, "回収", "改修"},
             {" 改修 ", "⟦回収⟧", "回収", " 改修 "},
             {"改修", "no marks", "回収", "改修"},
             {"を待つ", "私は⟦回収⟧を待つ", "回収", std::nullopt},  // nothing left
             // All of the text before, and the end of the text after rewritten: refused.
             {"私は改修で待ちます", "私は⟦回収⟧を待ちます", "回収", std::nullopt},
             // The repeated end of the text after is cut; eight characters of it inside the answer refuse it.
             {"改修 the long tail", "⟦回収⟧ the long tail of it", "回収", "改修"},
             {"the long 改修", "⟦回収⟧the long tail", "回収", std::nullopt},
             // What the answer repeats is cut, unless the selection itself begins with it.
             {"の資料を改修", "私の資料⟦資料を回収⟧", "資料を回収", "を改修"},
             {"の資料を改修", "私の資料⟦の資料を回収⟧", "の資料を回収", "の資料を改修"},
         })
        EXPECT_EQ(VoiceEdit::containment(c.answer, c.context, c.selection), c.typed) << c.answer;
    EXPECT_EQ(VoiceEdit::overlap("ああ改修", "ああ", "回収"), 2u);
    EXPECT_EQ(VoiceEdit::overlap("ああ改修", "いああ", "回収"), 0u) << "two of a longer text do not count";
    EXPECT_EQ(VoiceEdit::overlap("は改修", "私は", "回収"), 0u);
    EXPECT_EQ(VoiceEdit::commonPrefixCount("資料の", "資料を"), 2u);
    EXPECT_EQ(VoiceEdit::commonSuffixCount("を待つ", "に待つ"), 2u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
