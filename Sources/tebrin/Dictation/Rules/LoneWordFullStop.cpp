/*
 * Takes the closing "。" off a dictation that is just a word or short phrase, and undoes a
 * formatting that made a sentence of one. Both steps rest on the same test for a lone phrase and
 * on a check that the speaker did not say the stop aloud. After formatting, the set-aside case is
 * decided first; whatever it does not catch goes through the plain removal of the stop.
 */
#include "tebrin/Dictation/Rules/LoneWordFullStop.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/SpokenFillers.h"

#include <array>
#include <string_view>

namespace varnoli::LoneWordFullStop {
namespace {

using RuleText::singleIn;

bool isHiragana(std::string_view c) { return singleIn(c, 0x3041, 0x3096); }
bool isKatakana(std::string_view c) { return singleIn(c, 0x30A1, 0x30FA) || c == "ー" || singleIn(c, 0xFF66, 0xFF9F); }
bool isKanji(std::string_view c) {
    return singleIn(c, 0x4E00, 0x9FFF) || singleIn(c, 0x3400, 0x4DBF) || RuleText::oneOf(c, {"々", "〆", "ヶ"});
}
bool isLatin(std::string_view c) {
    return singleIn(c, 'A', 'Z') || singleIn(c, 'a', 'z') || singleIn(c, 0xFF21, 0xFF3A) || singleIn(c, 0xFF41, 0xFF5A);
}

constexpr std::array<std::string_view, 12> replies = {"はい", "はーい", "いいえ", "いえ", "うん", "ううん",
                                                      "ええ", "なるほど", "もちろん", "たしかに", "確かに", "ありがとう"};

bool endsInSpokenFullStop(const std::string& input) {
    const std::string trimmedText = trimmed(input);
    const SplitText text(trimmedText);
    // Closing marks are skipped first, so "東京まる。" is recognised as well as "東京まる".
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == "。" || text[end - 1] == "、")) --end;
    for (std::string_view word : {"丸", "まる", "マル"})
        if (RuleText::spellsBefore(text.all(), end, word)) return true;
    return false;
}

// Trimmed, and without one closing "。".
std::string withoutClosingStop(const std::string& input) {
    const std::string trimmedText = trimmed(input);
    const SplitText text(trimmedText);
    if (!text.empty() && text[text.size() - 1] == "。") return text.text(0, text.size() - 1);
    return text.text();
}

}  // namespace

bool applies(const std::string& language, bool translates, const std::string& input) {
    if (translates) return false;
    const std::string subtag = RuleText::primaryLanguage(language);
    if (subtag == "ja") return true;
    if (!subtag.empty() && subtag != "auto") return false;
    const SplitText text(input);
    for (size_t i = 0; i < text.size(); ++i)
        if (isHiragana(text[i]) || isKatakana(text[i]) || isKanji(text[i])) return true;
    return false;
}

bool isLonePhrase(const std::string& input) {
    const SplitText text(input);
    const size_t n = text.size();
    if (n < 1 || n > 20) return false;
    for (size_t i = 0; i < n; ++i) {
        std::string_view c = text[i];
        // Digits, blanks and punctuation other than "・" end the test here, so "5階" is not a lone
        // phrase.
        if (!(isHiragana(c) || isKatakana(c) || isKanji(c) || isLatin(c) || c == "・")) return false;
    }
    const std::string whole = text.text();
    // These replies end in hiragana or consist of it, so they must be accepted before the checks
    // below refuse them.
    for (std::string_view reply : replies)
        if (RuleText::canonicallyEqual(whole, reply)) return true;
    if (isHiragana(text[n - 1])) return false;
    for (size_t i = 0; i < n;) {
        if (!isHiragana(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        std::string run;
        while (end < n && isHiragana(text[end])) run += text[end++];
        // The whole hiragana run is compared: "東京の天気" passes, "東京は雨" fails, and "山とお茶" fails
        // because its run is "とお".
        const bool joining = run == "の" || run == "と" || run == "や";
        const bool prefix = i == 0 && (run == "お" || run == "ご");
        if (!joining && !prefix) return false;
        i = end;
    }
    return true;
}

std::string mend(const std::string& input, const std::optional<std::string>& spoken) {
    const SplitText text(input);
    // The stop must be the very last character; white space after it leaves the text unchanged.
    if (text.empty() || text[text.size() - 1] != "。") return input;
    const std::string stripped = text.text(0, text.size() - 1);
    // "東京。" becomes "東京", but keeps its stop when the spoken text was "東京まる".
    if (isLonePhrase(stripped) && !endsInSpokenFullStop(stripped) && (!spoken || !endsInSpokenFullStop(*spoken)))
        return stripped;
    return input;
}

AfterFormatting afterFormatting(const std::string& formatted, const std::string& beforeFormatting, bool stripsFillers) {
    const std::string said = stripsFillers ? SpokenFillers::ruleStripped(beforeFormatting) : beforeFormatting;
    if (!endsInSpokenFullStop(said) && !endsInSpokenFullStop(formatted)) {
        const std::string bareSaid = withoutClosingStop(said);
        // An empty spoken text is no lone phrase, so it skips this branch.
        if (isLonePhrase(bareSaid)) {
            const std::string bareFormatted = withoutClosingStop(formatted);
            // "東京" formatted as "東京です。" goes back to "東京". A result that is itself a lone phrase
            // is kept and loses at most its stop below.
            if (!RuleText::canonicallyEqual(bareSaid, bareFormatted) && !isLonePhrase(bareFormatted))
                return {bareSaid, true};
        }
    }
    return {mend(formatted, beforeFormatting), false};
}

}  // namespace varnoli::LoneWordFullStop
