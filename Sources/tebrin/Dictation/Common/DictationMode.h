#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// The kind of a dictation: the plain transcript, formatted by a language model, or formatted and
// translated into the output language. Which steps really run is the post-processing plan's call.
enum class DictationMode { fast, format, translate };

inline constexpr std::array<DictationMode, 3> allDictationModes = {DictationMode::fast, DictationMode::format,
                                                                   DictationMode::translate};

std::string_view rawValue(DictationMode mode);  // "fast", "format", "translate"
std::optional<DictationMode> parseDictationMode(std::string_view raw);

}  // namespace varnoli
