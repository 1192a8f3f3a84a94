#pragma once
#include <string>

// Numbers the platform recogniser spelled half in kanji numerals and half in digits (「三千500円」)
// written in plain digits.
namespace varnoli::MixedNumerals {

struct Result {
    std::string text;
    int count = 0;  // numbers rewritten
};

Result mend(const std::string& text);

}  // namespace varnoli::MixedNumerals
