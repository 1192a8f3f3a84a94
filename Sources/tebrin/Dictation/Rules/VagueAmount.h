#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Vague amounts said with "数" and "何" (「数千円」, 「何百人」, 「1万数千円」), which the platform
// recogniser writes badly, mended; and the check that a formatting kept them.
namespace varnoli::VagueAmount {

struct Result {
    std::string text;
    int restored = 0;  // dropped "万" restored, zero tails written as units, leading amounts with "万"
    int inKanji = 0;   // phrases whose digits were written in kanji
};

Result mend(const std::string& text);
// The first vague marker of the source when the result holds fewer markers; none otherwise.
std::optional<std::string> droppedVagueNumber(const std::string& source, const std::string& result);
// The vague markers of a text (「数百」, "何十"), in text order.
std::vector<std::string> markers(const std::string& text);

// The steps of mend, each giving its text and count.
std::pair<std::string, int> restoringDroppedMan(const std::string& text);
std::pair<std::string, int> restoringUnits(const std::string& text);
std::pair<std::string, int> restoringMan(const std::string& text);
std::pair<std::string, int> spellingInKanji(const std::string& text);
// The kanji spelling of 0 to 9999: 「千二百三十四」 for 1234, "〇" below 1.
std::string kanji(int n);

}  // namespace varnoli::VagueAmount
