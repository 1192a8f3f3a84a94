#pragma once
#include <string>

// Character classes that several of the recogniser's Japanese mends draw the same way.
namespace varnoli::JapaneseClasses {

// One scalar: katakana U+30A1–U+30FA, a CJK ideograph (the extension blocks and compatibility
// ideographs included), or "々".
bool isKanjiOrKatakana(std::string_view character);

}  // namespace varnoli::JapaneseClasses
