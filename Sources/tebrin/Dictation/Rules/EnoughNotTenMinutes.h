#pragma once
#include "tebrin/Dictation/Common/SplitText.h"

#include <string>
#include <vector>

// "10分" (ten minutes) written "十分" (enough) where the words around it show that "enough" was
// said (「10分に理解した」).
namespace varnoli::EnoughNotTenMinutes {

struct Result {
    std::string text;
    int count = 0;  // "10分" rewritten
};

Result mend(const std::string& text);
// Whether the words before the "10分" at `at` show that it measures time.
bool measuresTime(const CharacterList& characters, size_t at);

}  // namespace varnoli::EnoughNotTenMinutes
