#pragma once
// What the recognisers share with the whisper transcriber and the vocabulary hints: the clean-up
// of recogniser output, the time budget of a recognition, the vocabulary terms and prompt, and the
// spoken punctuation names that head the whisper prompt.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {
struct Config;

namespace Transcriber {
// Recogniser output without whisper's markers, its lines joined (a blank only between two ASCII
// pieces where the first ends in a letter or digit), trimmed.
std::string clean(std::string_view raw);
// max(4 x the recording's length, 60) seconds; 120 when its length cannot be read.
double deadline(const std::filesystem::path& wav);
}  // namespace Transcriber

namespace VocabularyList {
std::vector<std::string> terms(std::string_view hint);
std::string whisperPrompt(std::string_view hint, const std::vector<std::string>& leading);
}  // namespace VocabularyList

namespace SpokenPunctuation {
std::vector<std::string> whisperTerms(const Config& config);
}  // namespace SpokenPunctuation

namespace RecognitionText {
// The pieces between line breaks (LF, VT, FF, CR, CR LF, NEL, LS, PS), empty pieces dropped.
std::vector<std::string> lines(std::string_view text);
size_t characterCount(std::string_view text);
}  // namespace RecognitionText

}  // namespace varnoli
