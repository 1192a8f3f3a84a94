#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoli::Transcriber {

// Raw recogniser output made into text: the sound markers dropped, the lines joined (with one blank
// only between two ASCII words), white space trimmed. Used by every recogniser.
std::string clean(std::string_view raw);

}  // namespace varnoli::Transcriber

// The phrases whisper writes over silence or noise, which count as no speech.
namespace varnoli::PreviewTranscriber {

struct PreviewHallucination {
    enum class Match { exact, prefix };
    std::string phrase;
    Match match = Match::exact;
};

const std::vector<PreviewHallucination>& knownHallucinations();
// True when the text, trimmed of white space and the marks 。、!?.,♪「」 and lower-cased, is one of the
// known phrases (or starts with a prefix row's phrase).
bool isKnownHallucination(std::string_view text);

}  // namespace varnoli::PreviewTranscriber
