// What a formatting model is told about spoken punctuation, and the transcripts made of marks only.
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include "tebrin/Foundations/Logger.h"

namespace varnoli::SpokenPunctuation {
namespace {

// Asks for the same outcome as the rules in several cases: a bare ビックリ at a sentence end stays a
// word, a name used as a noun stays, and a comma or full stop before the new mark goes. A change
// to those rules should be carried over here and to the English text.
constexpr const char* japaneseInstruction =
    "音声入力では、記号を声で指定することがあります。\n"
    "\n"
    "- 文末や句末に単独で言われた「ビックリマーク」は「！」に、「ハテナ」「はてな」「ハテナマーク」「クエスチョン」は「？」に"
    "置き換える（「すごいビックリマーク」→「すごい！」、「明日来られるハテナ」→「明日来られる？」）\n"
    "- 「ビックリ」「びっくり」だけは、文末でも驚いたという語として残す（「本当にびっくり。」）\n"
    "- 語として使われている場合はそのまま残す（「びっくりした」「はてな、と思った」「ハテナマークを付ける」）。迷ったら置き換えない\n"
    "- 置き換えた記号の直前に「、」「。」を残さず、記号を重ねない（「すごい。ビックリマーク。」→「すごい！」）";

// Asks for half-width marks even for the Japanese names, whereas the name tables give those names
// full-width ones.
constexpr const char* englishInstruction =
    "The input is a speech transcript, and the speaker may say a punctuation mark by name.\n"
    "\n"
    "- Where \"exclamation mark\", \"exclamation point\" or the Japanese ビックリマーク is said on its own at the end of a "
    "sentence or clause, write \"!\" in its place; for \"question mark\", ハテナ or クエスチョン, write \"?\" "
    "(\"that's great exclamation mark\" → \"that's great!\", \"is it ready question mark\" → \"is it ready?\"). A bare "
    "ビックリ is the word for being surprised, even at the end of a sentence: leave it.\n"
    "- Where the words are used as words (\"put a question mark after it\", びっくりした), leave them exactly as they "
    "are. When in doubt, do not replace them.\n"
    "- Do not leave a full stop or comma right before the mark, and do not double the mark.";

// Trims line breaks at the two ends only; blanks and the empty lines inside stay. For "\n\nab\n"
// first is 2 and the last kept position is 3, so two characters from 2 are returned.
std::string withoutEdgeLineFeeds(std::string text) {
    const auto first = text.find_first_not_of("\r\n");
    // A text of line breaks alone has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of("\r\n") - first + 1);
}

}  // namespace

std::string instruction(const std::string& language) {
    return RuleText::primaryLanguage(language) == "ja" ? japaneseInstruction : englishInstruction;
}

std::string prompt(const std::string& systemPrompt, bool enabled, const std::string& language) {
    if (!enabled) return systemPrompt;
    // The block starts on a new line and ends with exactly one line feed, whatever line breaks the
    // instruction itself has at its edges.
    std::string result = systemPrompt + "\n" + withoutEdgeLineFeeds(instruction(language)) + "\n";
    // Both sizes count characters, not bytes, which differ widely for the Japanese block. The log
    // line carries only these numbers, not the prompt.
    const size_t before = SplitText(systemPrompt).size(), after = SplitText(result).size();
    appLog().log(LogLevel::info, "spoken_punctuation is on — appended the spoken-punctuation instruction (+" +
                                     std::to_string(after - before) + " chars, prompt_chars now " +
                                     std::to_string(after) + ")");
    return result;
}

// Looks for written marks only, unlike marksOnly, which also reads spoken names: 「？、！」 is true,
// while 「ハテナ」 is false.
bool isMarksOnly(const std::string& text) {
    static const RuleText::CharacterSet marks{"？", "?", "！", "!"};
    static const RuleText::CharacterSet between{"、", "。", ",", ".", "，", "．", " ", "\u3000", "\n"};
    const SplitText characters(text);
    bool anyMark = false;
    for (std::string_view character : characters.written()) {
        if (marks.contains(character)) anyMark = true;
        else if (!between.contains(character)) return false;
    }
    // Separators alone, as in "、。", and an empty text hold no mark and give false.
    return anyMark;
}

}  // namespace varnoli::SpokenPunctuation
