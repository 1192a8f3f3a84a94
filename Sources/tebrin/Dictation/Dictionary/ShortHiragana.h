#pragma once
#include <string_view>

namespace varnoli {

// A word of one to four characters, after trimming, written only in hiragana (U+3041 to U+309F) and
// the prolonged-sound mark "ー": too short and too common to be a safe misreading to replace.
bool isShortHiragana(std::string_view text);

}  // namespace varnoli
