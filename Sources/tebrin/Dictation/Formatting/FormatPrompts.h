#pragma once
#include <string>

namespace varnoli {
struct Config;
enum class DictationMode;

// The instruction blocks appended to a formatting prompt, and the frame around the transcript sent
// to an OpenAI-compatible service. Each text has a Japanese version (language code "ja") and an
// English one.
namespace MisreadingFix {
std::string instruction(const std::string& language);
// The prompt with the misreading-fix block appended (logged) when enabled.
std::string prompt(const std::string& systemPrompt, bool enabled, const std::string& language);
}  // namespace MisreadingFix

namespace PunctuationReminder {
std::string instruction(const std::string& language);
std::string prompt(const std::string& systemPrompt, bool enabled, const std::string& language);
}  // namespace PunctuationReminder

namespace TranscriptFrame {
inline constexpr const char* open = "<transcript>";
inline constexpr const char* close = "</transcript>";
std::string lead(const std::string& language);
// The lead, a blank line and the trimmed text between the tags; a blank text unchanged.
std::string framed(const std::string& text, const std::string& language);
}  // namespace TranscriptFrame

// The on-device model's session prepared while the user still speaks, with exactly the prompt the
// first formatting request will send.
namespace FormatPrewarm {
std::string firstRequestPrompt(const std::string& systemPrompt, const Config& config);
// Returns at once; prepares in the background when the on-device model will format this dictation.
void prepareIfUseful(const Config& config, DictationMode mode, bool serverUsable);
}  // namespace FormatPrewarm

}  // namespace varnoli
