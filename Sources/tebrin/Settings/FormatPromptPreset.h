#pragma once
#include <string>
#include <utility>
#include <vector>

// The shipped formatting prompt presets, and which preset a prompt text is. The names are also the
// values of the "format_prompt_preset" setting.
namespace varnoli::FormatPromptPreset {

// (name, text) of the standard, written and filler-only presets for a language, in this order.
std::vector<std::pair<std::string, std::string>> texts(const std::string& language);
// "standard", "written", "filler_only", or "custom" for any other text (the empty text included).
// Line ends and the surrounding white space do not count; another language's shipped text, or the
// retired Japanese standard text, still names its preset.
std::string resolve(const std::string& body, const std::string& language);

}  // namespace varnoli::FormatPromptPreset
