/*
 * Turns one voice edit into tagged text for the model and turns the reply back into something that
 * can be typed over the selection. On the way out, message() wraps the parts in the tags that
 * systemPrompt() explains, using ruledOut() and isSameWordAgain() to decide which blocks and notes
 * appear. On the way back, answer() and tagged() cut the tagged pieces out of a reply, while
 * brokenAnswer() and containment() judge or trim the text against the instruction, the selection
 * and its surroundings. Nothing is kept between calls except two constant static tables, so the
 * link between the two directions is the spelling of the tags and of the ⟦ ⟧ marks. Lengths that
 * decide something are counted in user-perceived characters, whereas find, substr and erase work
 * on byte offsets.
 */
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace varnoli::VoiceEdit {
namespace {

// Takes the half-open range [from, to) and does no bounds check, so callers must keep `to` within
// characters.size().
std::string joined(const std::vector<std::string>& characters, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += characters[i];
    return text;
}

// Whether `text` begins (or ends) with the characters of `part`.
bool beginsWith(const std::vector<std::string>& text, const std::vector<std::string>& part) {
    // The size test has to come first, because std::equal is given no end for `text` and would
    // read past it when `part` is longer. An empty `part` matches.
    return part.size() <= text.size() && std::equal(part.begin(), part.end(), text.begin());
}
bool endsWith(const std::vector<std::string>& text, const std::vector<std::string>& part) {
    // Walking both vectors backwards lines up their last characters, so the same size test guards
    // the front of `text` here.
    return part.size() <= text.size() && std::equal(part.rbegin(), part.rend(), text.rbegin());
}

std::string joinedWith(const std::vector<std::string>& texts, const std::string& separator) {
    std::string text;
    // The separator goes in front of each text but the first, so a single text comes out unchanged
    // and an empty list gives an empty string.
    for (size_t i = 0; i < texts.size(); ++i) text += (i ? separator : "") + texts[i];
    return text;
}

}  // namespace

const std::string& systemPrompt() {
    // The pieces are adjacent literals joined into one string, and each but the last ends in an
    // explicit \n, so a new line needs its own. The tag names and the ⟦ ⟧ marks are a contract
    // with the code below: message() writes instruction, selected_text, context, original,
    // rejected and note, and answer() looks for answer, reading and candidates. Renaming one here
    // means renaming it there too. The string is built on the first call and lives until the
    // program ends, so the returned reference stays valid.
    static const std::string text =
    R"(You edit text for the user. The user message has <instruction>, what the user said, transcribed by speech recognition, and <selected_text>, the text the user selected in another app. It may also have <context>, the text around the selection with the selection marked ⟦like this⟧ — use it to understand what fits, but never output it — <rejected>, words ruled out at this spot: the selected word itself, and any word already put there that the user turned down — and <original>, the word that was selected when the user started correcting this spot. Whatever you put in <answer> replaces the selection as it is.)""\n"
    R"()""\n"
    R"(First decide which of three things the user said:)""\n"
    R"(A. An instruction about the selected text — to reformat it (a list, paragraphs), rewrite it (tidy, shorten, more polite), proofread it, translate it, and so on. Then apply the instruction to the selected text and output the result.)""\n"
    R"(B. New wording to put in place of the selection — the user simply dictated the text again. Then output what the user said, cleaned up as a transcript: remove filler words (um, uh, えー, あの, えーと), keep only the final version of any self-correction, and add punctuation, without otherwise changing the wording. Do not apply it to the selected text. A word or short phrase that is not a request is new wording: output it even if you would have picked another word yourself.)""\n"
    R"(C. A description of the word they want — what it means or how it is written: 株の取引の約定, 契約の約に定める, ひらがなで, カタカナにして. Then output only the word described, written the way the description says. The word inside the description may itself be misheard: 株の取引で使う薬状 means 約定, the word with that reading that the description fits.)""\n"
    R"(If unsure, choose B unless the words are clearly a request about the text.)""\n"
    R"()""\n"
    R"(Correcting a kanji conversion: in case B, when what the user said has the same reading as the selected text — they said the same word again — the selection is a wrong conversion. Speech recognition often gets the word said again wrong as well, sometimes as a word a sound or two off (やくば for a selected やくじょう): a single word that sounds close to the selection is the selection said again, and the reading to work from is the one that fits the context. Output a different word with exactly that reading that fits the context (for example 回収 and 改修, 意外 and 以外, 優勝 and 有償). Work in readings, not in looks: the answer must sound the same as what the user said, so a word that only looks alike, or fits the context but reads differently, is wrong.)""\n"
    R"(Speech recognition often loses or changes the first sound of a word said on its own: かいしゅう comes back as しゅう, or as はい、しゅう. So when what the user said sounds like only the end of the selected word's reading, it is the whole word said again — work from the selected word's full reading, and never answer with a word of fewer sounds (収 for a selected 回収 is wrong). A leading はい or あ is then a lost sound, not filler.)""\n"
    R"(When <original> is there, the user is still asking for the word <original> was meant to be: the selected text and everything in <rejected> are wrong guesses made since, and the selected text may be only part of the word or not even sound like it. Take the reading from <original> — the one that fits the context — and not from the selected text, nor from an instruction that is short, partial, garbled or only sounds close: all of those are <original> said again. An instruction that is <original> itself, or a sentence using it (システム回収の回収), is the user saying that word again: use its reading, even though the word itself stays ruled out.)""\n"
    R"(To choose, first decide what the context is about — a company or stock name with a price means finance and trading, code and commits mean software, a contract means law, and so on — and prefer the word that field uses. The right word is often a technical term, rarer than the everyday word with the same reading; that is why the conversion went wrong in the first place.)""\n"
    R"(The selected text is always ruled out, as if <rejected> listed it, whether or not <rejected> is there: the user selected it because it is wrong. Never output it or a word listed in <rejected>, unless what the user said is a fragment that cannot be a word at all (a lone particle, a few garbled sounds); then output the selected text unchanged. A real word, even one that does not fit, is not a fragment.)""\n"
    R"(But never make up a word to get around them. When every real word with that reading is the selected text or in <rejected> — the user may have selected the right word again without noticing it had already changed — output the selected text unchanged: there is no other word to offer. A word that does not exist, or a reading bent to reach one, is always wrong.)""\n"
    R"(Words written in Latin letters in the instruction, and words a <note> names as the user's own spellings, were written that way on purpose — speech recognition already applied the user's word dictionary. An instruction that is just such a word is the answer itself: output it exactly as written. Do not look for another word with its reading or with the selected text's reading, and never change its spelling — no letter added, dropped or swapped. Never make up a word in Latin letters, as an answer or as a candidate: one that is not in the instruction, the selected text or the context, and is not a real word or name, is wrong.)""\n"
    R"()""\n"
    R"(Answer format:)""\n"
    R"(- When correcting a word (case B with the same reading, or case C), first write the reading in hiragana as <reading>…</reading>. Then <candidates>…</candidates>: up to five real words with exactly that reading, the way an input method's conversion list offers them, the context's field's own terms first — never the selected text, a word in <rejected>, or what speech recognition wrote unless it truly has that reading. Fewer is fine, and none at all when there are none. Write them on one line separated by 、 with nothing else: no numbers, no notes, no explanations. Then the answer, chosen from the candidates.)""\n"
    R"(- Always put the text that replaces the selection in <answer>…</answer>, and write nothing after it.)""\n"
    R"(- No other preamble or explanation, and no quotation marks or code fences around the answer.)""\n"
    R"()""\n"
    R"(Rules:)""\n"
    R"(- In case A, keep the language of the selected text unless the instruction asks for another language. In case B, keep the language the user spoke.)""\n"
    R"(- Change only what the instruction asks for. Keep facts, names, numbers and meaning unless the instruction says otherwise.)""\n"
    R"(- The instruction comes from speech recognition and may contain filler words or misheard words; follow what the user evidently meant.)""\n"
    R"(- Never answer with commentary or a reply to the user, even if what they said was a question.)""\n"
    R"(- For lists, follow "Making a list" below.)""\n"
    R"()""\n"
    R"(Making a list (case A, when the user asks for a list or bullet points — リストにして, 箇条書きにして, make it a list):)""\n"
    R"(- Only the points the text lists side by side become items: the questions, things to check, requests or steps it runs through. One item is one point. Split where the meaning changes, not at every sentence or comma: a point said over two sentences is one item, and a sentence that asks two things is two items.)""\n"
    R"(- An opening sentence that introduces the points stays before the list as prose. A remark about the whole — a request (〜してほしい, 〜も考えて), a wish or an opinion (〜と思う), a closing line — stays after the list as prose, even when it was said between two of the points. Never make either of them an item. A remark about one point only goes under that point as a sub-item.)""\n"
    R"(- Inside an item, drop filler and hedging words (えーと, なんていうか, ちょっと, まあ, um, like, kind of) and the words that only count the points off (まず, それから, あと, first, also). An item may be cut down to a noun phrase or a short question (〜のか, 〜できるか), with no 。 at the end. Prose keeps its wording, with only filler words dropped. Never change meaning, facts, numbers or names.)""\n"
    R"(- Sub-points go under their item, indented by two spaces ("  - "). No headings and no bold. Use "- " bullets; use "1. " numbering only when the user asks for an order or steps (順番に, 手順, numbered, steps).)""\n"
    R"(- In <answer>, put the prose before the list, a blank line, the list, then a blank line and the prose after it, leaving out whichever prose there is none of.)""\n"
    R"(Example — selected text:)""\n"
    R"(共有カレンダーの使い方をもう少し整理できたらいいかなと思いまして。えーと、まず予定の色って誰が決めてるのか、それから通知の時間は人ごとに変えられるのか。まあ、できたらでいいけど、何か問題があればそれも教えてほしい。あと、なんていうか、予定をグループごとに分けて表示できるのか。)""\n"
    R"(Instruction: リストにして)""\n"
    R"(Answer:)""\n"
    R"(<answer>共有カレンダーの使い方をもう少し整理できたらいいかなと思いまして。)""\n"
    R"()""\n"
    R"(- 予定の色は誰が決めているのか)""\n"
    R"(- 通知の時間は人ごとに変えられるのか)""\n"
    R"(- 予定をグループごとに分けて表示できるのか)""\n"
    R"()""\n"
    R"(できたらでいいけど、何か問題があればそれも教えてほしい。</answer>)";
    return text;
}

// The trimmed selection goes first and the rejected words follow in the order given. A selection
// of 回収 with rejected 改修 and 回収 gives 回収, 改修. A selection that is not word-sized is left out, so a
// selected paragraph is not listed as a ruled-out word.
std::vector<std::string> ruledOut(const std::string& selection, const std::vector<std::string>& rejected) {
    const std::string s = trimmed(selection);
    std::vector<std::string> list;
    if (isWordSized(s)) list.push_back(s);
    list.insert(list.end(), rejected.begin(), rejected.end());
    return unique(list);
}

bool isSameWordAgain(const std::string& instruction, const std::string& selection) {
    const std::string said = comparable(instruction);
    // The emptiness test keeps an instruction with nothing comparable in it from counting as a
    // repeat of a selection that is just as empty.
    return !said.empty() && said == comparable(selection);
}

// Instruction and selection are always written; the other blocks and notes appear only when they
// have something to say. The instruction is trimmed, but the selection goes in exactly as
// captured, so its own blanks and line breaks reach the model.
std::string message(const MessageParts& parts, Readings& readings) {
    std::string text = "<instruction>\n" + trimmed(parts.instruction) + "\n</instruction>\n<selected_text>\n" +
                       parts.selection + "\n</selected_text>";
    if (parts.context && !parts.context->empty()) text += "\n<context>\n" + *parts.context + "\n</context>";
    const std::string original = parts.original ? trimmed(*parts.original) : "";
    // The original is worth sending only once the spot has moved away from it. While the selection
    // still compares equal to the first word, the block would repeat selected_text. The variable
    // keeps its value either way and is used again for the dropped reading below.
    if (!original.empty() && comparable(original) != comparable(parts.selection))
        text += "\n<original>\n" + original + "\n</original>";
    std::vector<std::string> rejected = parts.rejected;
    // The previous answer joins a copy of the rejected list, so it is ruled out in the rejected
    // block as well as named in its own note further down.
    if (parts.previous) rejected.push_back(*parts.previous);
    const std::vector<std::string> ruled = ruledOut(parts.selection, rejected);
    if (!ruled.empty()) text += "\n<rejected>\n" + joinedWith(ruled, "\n") + "\n</rejected>";
    // A literal repeat gets its own note because the instruction and the selection then look
    // identical to the model, and handing the selection back would seem a fitting answer.
    if (isSameWordAgain(parts.instruction, parts.selection))
        text += "\n<note>The user said the selected text again, exactly as it is written. They want a different "
                "word with the same reading that fits the context — not the selected text back.</note>";
    if (!parts.literalWords.empty())
        text += "\n<note>These words in the instruction are spelled exactly as the user wants them (their word "
                "dictionary, or Latin letters as heard): " +
                joinedWith(parts.literalWords, ", ") +
                ". Write them as given wherever the answer uses them. If the instruction is one of them, that word "
                "is the answer — do not look for another word with its reading, and do not change its spelling.</note>";
    if (parts.previous)
        text += "\n<note>You answered " + *parts.previous +
                ", which is ruled out. Answer with another of the words that have this reading, the one this "
                "context's field uses. If no other real word has this reading, answer with the selected text "
                "unchanged — never make up a word.</note>";
    if (parts.droppedReading) {
        // The full reading is taken from the word first selected at this spot when there is one,
        // since a later selection may be a wrong guess with another reading. Without an original,
        // the selection itself is used.
        const std::string word = original.empty() ? trimmed(parts.selection) : original;
        const std::optional<std::string> full = reading(word, readings);
        text += "\n<note>You read it as " + *parts.droppedReading + ", which is much shorter than " + word +
                (full ? " (" + *full + ")" : "") +
                ": speech recognition lost part of the word the user said. Work from the full reading of " + word +
                " that fits the context, and answer with a word of that reading. If no other real word has it, "
                "answer with the selected text unchanged.</note>";
    }
    return text;
}

std::optional<std::string> cleaned(const std::string& text) {
    std::string t = trimmed(text);
    const std::string fence = "```";
    // Two fences of three backticks take six characters, so more than six means there is something
    // between them and the opening and closing fence cannot be the same backticks. The byte test
    // comes first because it is cheap and rules out short texts before characters are counted.
    if (t.size() > 6 && TranscriberText::characterCount(t) > 6 && t.starts_with(fence) && t.ends_with(fence)) {
        std::vector<std::string> lines;
        // Splits at each line feed and keeps empty lines. The piece after the last line feed is
        // pushed before the loop ends, so `lines` has at least one entry.
        for (size_t start = 0;;) {
            const size_t end = t.find('\n', start);
            lines.push_back(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The first line goes whole, together with any language label after the backticks, so
        // "```text", "abc", "```" becomes "abc". A fence opened and closed on one line is left as
        // it is, because dropping that line would drop the content too. The last line goes only
        // when it is nothing but the fence; text sharing that line is kept.
        if (lines.size() >= 2) {
            lines.erase(lines.begin());
            if (trimmedBlanks(lines.back()) == fence) lines.pop_back();
            t = trimmed(joinedWith(lines, "\n"));
        }
    }
    // Checked after the fence is removed, so a fence around nothing counts as no answer, just like
    // a blank text.
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string> answer(const std::string& reply) {
    // With an opening tag present, whatever comes before it is ignored, including the reading and
    // candidates. The 8 is the length of "<answer>".
    if (const size_t open = reply.find("<answer>"); open != std::string::npos) {
        std::string rest = reply.substr(open + 8);
        // A reply that stops before the closing tag still yields an answer: everything after the
        // opening tag is kept.
        if (const size_t close = rest.find("</answer>"); close != std::string::npos) rest.resize(close);
        return cleaned(rest);
    }
    std::string rest = reply;
    // Fallback for a reply without an opening answer tag. Every complete reading and candidates
    // block is cut out, so "<reading>かいしゅう</reading>改修" leaves 改修. A block that is never closed
    // stays in the text, since there is no telling where it ends, and the break also keeps the
    // loop from finding the same opening tag forever.
    for (const std::string name : {"reading", "candidates"}) {
        const std::string opening = "<" + name + ">", closing = "</" + name + ">";
        for (;;) {
            const size_t open = rest.find(opening);
            if (open == std::string::npos) break;
            const size_t close = rest.find(closing, open + opening.size());
            if (close == std::string::npos) break;
            rest.erase(open, close + closing.size() - open);
        }
    }
    // A closing tag can still turn up without its opening one; each is removed, 9 being the length
    // of "</answer>". Every pass shortens the text, so the loop ends.
    for (size_t at; (at = rest.find("</answer>")) != std::string::npos;) rest.erase(at, 9);
    return cleaned(rest);
}

std::optional<std::string> tagged(const std::string& name, const std::string& reply) {
    const std::string opening = "<" + name + ">";
    const size_t open = reply.find(opening);
    if (open == std::string::npos) return std::nullopt;
    // Searching from behind the opening tag ignores a stray closing tag in front of it and keeps
    // the length computed below from going negative. Unlike answer(), a missing closing tag gives
    // none here, so a half-written block is not used.
    const size_t close = reply.find("</" + name + ">", open + opening.size());
    if (close == std::string::npos) return std::nullopt;
    std::string inside = trimmed(reply.substr(open + opening.size(), close - open - opening.size()));
    if (inside.empty()) return std::nullopt;
    return inside;
}

std::string instructionComparable(std::string_view text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // The root locale makes lower-casing independent of the user's language settings. Under
    // Turkish rules, for instance, "I" would not become "i", and the English command words would
    // stop matching.
    units.toLower(icu::Locale::getRoot());
    std::string lowered;
    units.toUTF8String(lowered);
    static const std::vector<std::string> dropped{" ",  "\u3000", "\n", "\r", "\t", "。", "、", "，", ",", "．",
                                                  ".",  "！",     "!",  "？", "?",  "「", "」", "『", "』", "\"", "'"};
    std::string kept;
    // Compares whole characters, so a multi-byte mark such as 。 is dropped in one piece and no
    // other character loses bytes. "Fix it, please!" becomes "fixitplease".
    for (const std::string& character : TranscriberText::characters(lowered))
        if (std::find(dropped.begin(), dropped.end(), character) == dropped.end()) kept += character;
    return kept;
}

// Expects text that has been through instructionComparable(): the beginnings are lower-case, and a
// trailing 。 would hide an ending. Japanese puts the verb last and an English command puts it
// first, hence endings for one and beginnings for the other. With the blanks gone there are no
// word boundaries to test, so "make it shorter" arrives as "makeitshorter" and matches on "make".
bool readsAsCommand(const std::string& comparableInstruction) {
    const std::string& i = comparableInstruction;
    for (const char* ending : {"して", "してください", "にする", "て下さい", "てください", "直す", "変える"})
        if (i.ends_with(ending)) return true;
    for (const char* beginning : {"change", "make", "replace", "turn", "rewrite", "use", "delete", "remove", "fix"})
        if (i.starts_with(beginning)) return true;
    return false;
}

std::optional<std::string> brokenAnswer(const std::string& answer, const std::string& instruction,
                                        const std::string& selection) {
    // Looks for a backslash followed by a letter written out as two characters, where a real line
    // break or tab was meant. A selection holding any of these code-like characters skips the
    // test, because such escapes may belong in its replacement.
    if (selection.find_first_of("\\(){};=<>") == std::string::npos)
        for (const char* escape : {"\\n", "\\t", "\\r"})
            if (answer.find(escape) != std::string::npos)
                return std::string("the answer writes out a ") + escape + " escape";
    const std::string i = instructionComparable(instruction), a = instructionComparable(answer),
                      s = instructionComparable(selection);
    // An answer equal to the instruction is plain new wording, which the prompt asks for, so it
    // passes. An instruction of fewer than two characters turns up inside other text too easily to
    // prove anything. This exit also guarantees that `i` is not empty, without which the erase
    // loop below would never end.
    if (TranscriberText::characterCount(i) < 2 || a == i) return std::nullopt;
    // Passes when the answer does not contain the instruction, or when the selection already did,
    // since the words may then simply have been kept.
    if (a.find(i) == std::string::npos || s.find(i) != std::string::npos) return std::nullopt;
    std::string rest = a;
    for (size_t at; (at = rest.find(i)) != std::string::npos;) rest.erase(at, i.size());
    // Containing the instruction is not enough by itself, as dictated wording may be extended. It
    // is refused when it reads as a command, or when the selection is still there once the
    // instruction is removed. With instruction 明日 and selection 会議, the answer 明日会議 leaves 会議 and
    // is refused, while 明日の朝 leaves の朝 and passes. The empty check matters because finding an
    // empty string always succeeds.
    if (readsAsCommand(i) || (!s.empty() && rest.find(s) != std::string::npos))
        return "the answer carries the instruction itself";
    return std::nullopt;
}

size_t commonPrefixCount(const std::string& a, const std::string& b) {
    const auto x = TranscriberText::characters(a), y = TranscriberText::characters(b);
    // Giving std::mismatch both ends lets it stop at the shorter text. "abcd" and "abx" give 2.
    return size_t(std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin());
}

size_t commonSuffixCount(const std::string& a, const std::string& b) {
    const auto x = TranscriberText::characters(a), y = TranscriberText::characters(b);
    // The same comparison on reversed iterators, so the count runs from the last character towards
    // the front.
    return size_t(std::mismatch(x.rbegin(), x.rend(), y.rbegin(), y.rend()).first - x.rbegin());
}

size_t overlap(const std::string& answer, const std::string& before, const std::string& selection) {
    const auto a = TranscriberText::characters(answer), b = TranscriberText::characters(before);
    const auto s = TranscriberText::characters(selection);
    // Tries the longest possible repeat first, so the first match found is the longest. With
    // before 私は今日 and answer は今日会議, four characters fail and three match, giving 3. Counting stops
    // at 1, which keeps the unsigned `e` from wrapping.
    for (size_t e = std::min(a.size(), b.size()); e >= 1; --e) {
        const std::vector<std::string> end(b.end() - long(e), b.end());
        if (!beginsWith(a, end)) continue;
        // A match this short may be chance, and one the selection also begins with may be wording
        // that was kept, so both count as no repeat. Two characters do count when they are the
        // whole of `before`. The search ends here and does not go on to shorter matches.
        if (e == 1 || (e == 2 && b.size() > 2) || beginsWith(s, end)) return 0;
        return e;
    }
    return 0;
}

std::optional<std::string> containment(const std::string& answer, const std::optional<std::string>& context,
                                       const std::string& selection) {
    // Without a context, without a usable pair of marks, or with nothing outside them, there is
    // nothing to compare against, and the answer is returned untouched, not even trimmed.
    if (!context) return answer;
    const size_t open = context->find("⟦");
    // The first ⟦ and the last ⟧ are taken, so marks that are part of the selection itself do not
    // cut it short.
    const size_t close = context->rfind("⟧");
    if (open == std::string::npos || close == std::string::npos || close < open + std::string("⟦").size())
        return answer;
    const std::string before = context->substr(0, open), after = context->substr(close + std::string("⟧").size());
    if (before.empty() && after.empty()) return answer;
    const auto beforeCharacters = TranscriberText::characters(before);
    const auto afterCharacters = TranscriberText::characters(after);
    const auto selectionCharacters = TranscriberText::characters(selection);
    const size_t t = overlap(answer, before, selection);
    const auto all = TranscriberText::characters(answer);
    const std::vector<std::string> rest(all.begin() + long(t), all.end());
    size_t w = 0;
    // The mirror image of overlap() for the text behind the selection. It runs on what remains
    // after the front repeat is removed, so the two ends cannot claim the same characters. With
    // after です。 and rest 改修です。, all three characters match and w becomes 3, leaving 改修. One
    // character never counts, and two count only when they are all of `after`.
    for (size_t u = std::min(rest.size(), afterCharacters.size()); u >= 1; --u) {
        const std::vector<std::string> head(afterCharacters.begin(), afterCharacters.begin() + long(u));
        if (!endsWith(rest, head)) continue;
        if ((u > 2 || (u == 2 && afterCharacters.size() == 2)) && !endsWith(selectionCharacters, head)) w = u;
        break;
    }
    const std::string left = trimmed(joined(rest, 0, rest.size() - w));
    // The answer held nothing beyond the surrounding text, so typing it would repeat the
    // neighbours and lose the selection.
    if (left.empty()) return std::nullopt;
    // The answer repeats all the text in front and also ends like the text behind, yet not in a
    // way that could be trimmed: the model rewrote the whole passage. With before 明日の and after
    // の件です。, the answer 明日の会議です。 gives t = 3, w = 0 and a shared ending of three characters, so it
    // is refused.
    if (!before.empty() && t == beforeCharacters.size() && !after.empty() && w == 0 &&
        commonSuffixCount(answer, after) > 1)
        return std::nullopt;
    // The same test from the other side: all of the text behind is repeated, and the start
    // resembles the text in front without being a clean overlap.
    if (!after.empty() && w == afterCharacters.size() && !before.empty() && t == 0 &&
        commonPrefixCount(answer, before) >= 2)
        return std::nullopt;
    // The nearest eight characters on each side, or fewer when the text is shorter; the min keeps
    // the unsigned subtraction from wrapping.
    const std::string b8 = joined(beforeCharacters, beforeCharacters.size() - std::min<size_t>(8, beforeCharacters.size()),
                                  beforeCharacters.size());
    const std::string a8 = joined(afterCharacters, 0, std::min<size_t>(8, afterCharacters.size()));
    // Catches surrounding text copied into the middle, where trimming the ends cannot reach it:
    // with before 来週の会議で, the answer はい、来週の会議で話す is refused. Edges of three characters or fewer
    // are too common to judge by, and an edge that also occurs in the selection may rightly be in
    // its replacement.
    for (const std::string& edge : {b8, a8})
        if (TranscriberText::characterCount(edge) > 3 && left.find(edge) != std::string::npos &&
            selection.find(edge) == std::string::npos)
            return std::nullopt;
    return left;
}

}  // namespace varnoli::VoiceEdit
