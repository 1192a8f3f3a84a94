/*
 * Finds the byte offsets where characters end: simple ASCII is counted directly, other text goes
 * through an ICU break iterator that each thread creates once and reuses.
 */
#include "TebrinAPI/Foundations/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace varnoli {

std::vector<size_t> Graphemes::ends(std::string_view text, size_t limit) {
    std::vector<size_t> result;
    bool plain = true;
    for (unsigned char c : text) plain = plain && c < 0x80 && c != '\r';
    if (plain) {
        for (size_t end = 1; end <= text.size() && result.size() < limit; ++end) result.push_back(end);
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The creation above may have left an error here, and ICU calls do nothing when entered with a
    // failed status; a missing iterator is caught by its own test.
    status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (!breaks || U_FAILURE(status)) {
        // Without the break rules the text counts as one character rather than being cut mid-sequence.
        utext_close(utext);
        if (!text.empty() && limit > 0) result.push_back(text.size());
        return result;
    }
    breaks->setText(utext, status);
    // Over UTF-8 the boundaries are byte offsets: a two-byte "é" followed by "a" gives 2, 3.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE && result.size() < limit; end = breaks->next())
        result.push_back(size_t(end));
    utext_close(utext);
    return result;
}

}  // namespace varnoli
