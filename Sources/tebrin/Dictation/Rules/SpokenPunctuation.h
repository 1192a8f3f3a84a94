#pragma once
#include <string>
#include <vector>

namespace varnoli {
struct Config;
}

// Punctuation marks said by name in a dictation.
namespace varnoli::SpokenPunctuation {

// The mark names that must lead the whisper prompt, so that whisper writes them as words the rules
// can turn into marks: with spoken punctuation on and a Japanese spoken language only.
std::vector<std::string> whisperTerms(const Config& config);

}  // namespace varnoli::SpokenPunctuation
