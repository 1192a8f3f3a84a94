/*
 * Removes Japanese hesitation words from a transcript in three separate passes, each of which
 * splits its input into characters, so that positions and lengths count characters and not bytes.
 * ruleStripped looks at each position in turn: decidingEntry picks the table word there, the marks
 * around it decide whether it goes, and tidied then repairs the commas and full stops left side by
 * side. strippingLeading uses the same table at the front of the text only, and
 * withoutSentenceInitialMaa handles まあ alone. The order of the table matters to both passes that
 * read it, since the first word that fits wins.
 */
#include "tebrin/Dictation/Rules/SpokenFillers.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <optional>

namespace varnoli::SpokenFillers {
namespace {

using RuleText::isWhiteSpace;
using RuleText::oneOf;

// Guards the beforeComma words: in 「彼はあの、」 the は before あの is hiragana, so the word stays, while
// in 「明日、あの、行く」 the character before is "、" and あの goes with its comma.
bool isHiragana(std::string_view c) { return RuleText::singleIn(c, 0x3041, 0x309F); }
// CR LF is one character and not among these: it counts only as white space.
bool isSentenceStart(std::string_view c) { return oneOf(c, {"。", "！", "？", "!", "?", "\n", "\r"}); }
// A filler at a sentence start followed by one of these is kept as an exclamation, so 「えー！」 stays
// whole.
bool isMarkAfterInterjection(std::string_view c) { return oneOf(c, {"！", "!", "？", "?", "〜", "ー", "…"}); }
bool isContentMark(std::string_view c) { return oneOf(c, {"、", "。", "，", "．", ",", "."}); }

// The first entry, in table order and outside keptByRules, whose word the characters at `at` begin.
const Entry* decidingEntry(const SplitText& text, size_t at, size_t& length) {
    for (const Entry& entry : entries()) {
        if (keptByRules(entry.word)) continue;
        // The assignment is intended: spells gives the number of characters matched, or 0, and the
        // caller needs that length to step over the word.
        if ((length = text.spells(at, entry.word))) return &entry;
    }
    return nullptr;
}

// Collapses "、、" into "、", then "、。" and "。、" into "。", each until it no longer occurs.
CharacterList tidied(CharacterList characters) {
    // The passes run in this order because one feeds the next: "。、、。" has its commas merged first,
    // then "、。" becomes "。", and only then is a comma behind a full stop dropped.
    const std::pair<std::string_view, std::string_view> pairs[] = {{"、", "、"}, {"、", "。"}, {"。", "、"}};
    const std::string_view into[] = {"、", "。", "。"};
    for (size_t k = 0; k < 3; ++k) {
        CharacterList out;
        out.reserve(characters.size());
        for (std::string_view c : characters) {
            out.push_back(c);
            // A loop and not a single test, because the merged character may form the pair again
            // with the one before it.
            while (out.size() >= 2 && out[out.size() - 2] == pairs[k].first && out.back() == pairs[k].second) {
                out.pop_back();
                out.back() = into[k];
            }
        }
        characters = std::move(out);
    }
    return characters;
}

}  // namespace

const std::vector<Entry>& entries() {
    // With えー before えーと, 「えーと今日」 would lose only two characters and leave 「と今日」. decidingEntry
    // hands out pointers into this table, which stay good because it is static and never changed.
    static const std::vector<Entry> table = {
        {"えーっと", Kind::anywhere}, {"ええっと", Kind::anywhere}, {"えーと", Kind::anywhere},
        {"ええと", Kind::anywhere},   {"えっと", Kind::anywhere},   {"えと", Kind::anywhere},
        {"あのー", Kind::anywhere},   {"あの", Kind::beforeComma},  {"その", Kind::beforeComma},
        {"まあ", Kind::beforeComma},  {"えー", Kind::anywhere},     {"あー", Kind::anywhere},
        {"なんか", Kind::anywhere}};
    return table;
}

bool keptByRules(const std::string& word) { return word == "なんか"; }

std::string ruleStripped(const std::string& input) {
    const SplitText text(input);
    CharacterList out;
    out.reserve(text.size());
    // White space is passed over so that a filler after "。" and a blank still counts as standing
    // at a sentence start.
    std::optional<std::string_view> lastNonWhite;  // the output's last character that is not white space
    auto append = [&](size_t i) {
        out.push_back(text.written(i));
        if (!isWhiteSpace(text[i])) lastNonWhite = text[i];
    };
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const Entry* entry = decidingEntry(text, i, length);
        if (!entry) {
            append(i++);
            continue;
        }
        const size_t next = i + length;
        const bool hasNext = next < text.size();
        const bool sentenceStart = !lastNonWhite || isSentenceStart(*lastNonWhite);
        size_t skip = 0;
        if (entry->kind == Kind::beforeComma) {
            // Takes the comma along with the word, as the text before it already ends in its own
            // mark or in a character that is not hiragana.
            if (hasNext && text[next] == "、" && (out.empty() || !isHiragana(out.back()))) skip = length + 1;
        } else if (hasNext && text[next] == "、") {
            skip = length + 1;
        } else if (hasNext && text[next] == "。") {
            // At a sentence start the full stop would close an empty sentence, so it goes too.
            // Elsewhere it ends the words before: 「今日はえーと。」 becomes 「今日は。」.
            skip = sentenceStart ? length + 1 : length;
        } else if (hasNext && sentenceStart && !isMarkAfterInterjection(text[next])) {
            // Without a mark behind it a filler goes only at a sentence start. One that ends the
            // text has no next character and stays.
            skip = length;
        }
        // Nothing to remove: one character is copied, not the whole word, so the next position is
        // tested afresh.
        if (skip == 0) append(i++);
        else i += skip;
    }
    out = tidied(std::move(out));
    // Removing an opening filler can leave its pause at the front, so leading commas and white
    // space are skipped; a leading "。" is kept.
    size_t first = 0;
    while (first < out.size() && (out[first] == "、" || isWhiteSpace(out[first]))) ++first;
    std::string result;
    bool content = false;
    for (size_t k = first; k < out.size(); ++k) {
        result += out[k];
        content = content || !(isWhiteSpace(out[k]) || isContentMark(out[k]));
    }
    // A transcript reduced to blanks, commas and full stops gives back the input, so a dictation
    // of fillers alone does not turn into an empty text.
    return content ? result : input;
}

std::string strippingLeading(const std::string& input) {
    const SplitText text(input);
    size_t i = 0;
    // Each round drops one filler and at most one mark after it: 「えーと、まあ今日は」 loses えーと and "、",
    // then まあ, and returns 「今日は」. It ends because every round that goes on moves i forward.
    while (true) {
        while (i < text.size() && isWhiteSpace(text[i])) ++i;
        size_t length = 0;
        for (const Entry& entry : entries()) {
            // keptByRules is not asked here, so a leading なんか goes as well.
            length = text.spells(i, entry.kind == Kind::anywhere ? entry.word : entry.word + "、");
            if (length) break;
        }
        // まあ is accepted without its comma here, unlike in the table; the second test keeps まあまあ,
        // which is a word of its own.
        if (!length && text.spells(i, "まあ") && !text.spells(i, "まあまあ")) length = 2;
        if (!length) return text.text(i, text.size());
        i += length;
        if (i < text.size() && oneOf(text[i], {"、", "。", "，", ","})) ++i;
    }
}

std::string withoutSentenceInitialMaa(const std::string& input) {
    if (input.find("まあ") == std::string::npos) return input;
    const SplitText text(input);
    std::string out;
    bool atStart = true;
    for (size_t i = 0; i < text.size();) {
        if (atStart && text.spells(i, "まあ") && !text.spells(i, "まあまあ")) {
            i += 2;
            if (text.is(i, "、")) ++i;
            // Only one まあ goes per sentence: in 「まあ、まあ、」 the second one stays.
            atStart = false;
            continue;
        }
        out += text.written(i);
        // White space keeps a sentence start open, but does not create one in the middle of a
        // sentence.
        atStart = isSentenceStart(text[i]) || (atStart && isWhiteSpace(text[i]));
        ++i;
    }
    return out;
}

}  // namespace varnoli::SpokenFillers
