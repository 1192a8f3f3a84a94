#pragma once
#include <cstdint>
#include <string>

namespace varnoli::DictationCorrection {

// The last dictation typed into another application, kept for a short while so that a hand
// correction of it can teach the word dictionary.
struct LastDictation {
    std::string final;     // the text handed for insertion
    std::string replaced;  // the recognised text before formatting
    std::string language;  // the primary subtag of the spoken language
    int32_t pid = 0;       // the application it was typed into
    double insertedAt = 0;  // seconds since 1970
    bool operator==(const LastDictation&) const = default;
};

}  // namespace varnoli::DictationCorrection
