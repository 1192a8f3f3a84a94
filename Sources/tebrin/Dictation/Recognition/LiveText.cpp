/*
 * Builds a live update by counting how many leading characters of the full text agree with the
 * settled text.
 */
#include "tebrin/Dictation/Recognition/LiveText.h"

#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <algorithm>
#include <vector>

namespace varnoli {

LiveText LiveText::joined(std::string_view settled, std::string_view full) {
    std::vector<std::string> settledCharacters = TranscriberText::characters(settled);
    std::vector<std::string> fullCharacters = TranscriberText::characters(full);
    size_t length = std::min(settledCharacters.size(), fullCharacters.size());
    size_t common = 0;
    // Counting ends at the first difference: settled "abX" against full "abcd" gives 2, and the
    // text stays "abcd".
    while (common < length && TranscriberText::composed(settledCharacters[common]) ==
                                  TranscriberText::composed(fullCharacters[common]))
        ++common;
    return {std::string(full), common};
}

}  // namespace varnoli
