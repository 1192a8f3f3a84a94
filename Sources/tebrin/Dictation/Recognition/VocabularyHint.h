#pragma once
#include <string>
#include <string_view>
#include <vector>

// Turns a dictation's vocabulary hint text (the word dictionary's hint terms joined with "、"; commas,
// line breaks, blank entries and "#" comment lines are accepted too) into what the recognisers take.
namespace varnoli::VocabularyList {

// The terms: split at "、", "," and line breaks, trimmed, comments and blanks dropped, each kept once,
// in the order of first appearance.
std::vector<std::string> terms(std::string_view text);
// The whisper initial prompt: the non-empty leading terms, then as many vocabulary terms as fit in
// 60 terms and 400 characters (those equal to a leading term left out), joined with "、".
std::string whisperPrompt(std::string_view text, const std::vector<std::string>& leading);

}  // namespace varnoli::VocabularyList
