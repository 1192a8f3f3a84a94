#pragma once
#include <optional>
#include <string>

// A Japanese dictation that is a single word or short phrase (「東京」, "はい") is typed without a
// closing full stop unless the speaker said one ("まる"), and a formatting that turned such a phrase
// into a sentence is set aside.
namespace varnoli::LoneWordFullStop {

struct AfterFormatting {
    std::string text;
    bool formattingSetAside = false;
};

// True when the output is Japanese and not translated; for an empty or "auto" language, when the
// text holds kana or kanji.
bool applies(const std::string& language, bool translates, const std::string& text);
// 1 to 20 characters of kana, kanji, Latin letters and "・" that do not end in an inflection.
bool isLonePhrase(const std::string& text);
// The text without its closing "。" when it is a lone phrase whose stop was not spoken.
std::string mend(const std::string& text, const std::optional<std::string>& spoken);
AfterFormatting afterFormatting(const std::string& formatted, const std::string& beforeFormatting, bool stripsFillers);

}  // namespace varnoli::LoneWordFullStop
