#pragma once
#include <string>
#include <string_view>

namespace varnoli::Transcriber {

// Raw recogniser output made into text: the sound markers dropped, the lines joined (with one space
// where the script at the join spaces its sentences, none beside Han, kana and their punctuation),
// white space trimmed. Used by every recogniser.
std::string clean(std::string_view raw);

}  // namespace varnoli::Transcriber
