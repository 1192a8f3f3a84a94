#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// What the two voice keys finish with: the transcript as recognised, or formatted by the model.
enum class DictationFinish { plain, format };

inline constexpr std::array<DictationFinish, 2> allDictationFinishes = {DictationFinish::plain,
                                                                        DictationFinish::format};

std::string_view rawValue(DictationFinish finish);  // "plain", "format"
std::optional<DictationFinish> parseDictationFinish(std::string_view raw);

}  // namespace varnoli
